/** @file
  Pool tracking: leaks are found, ASan sees past the end of a pool block,
  and allocation failures can be injected one allocation at a time.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <gtest/gtest-spi.h>

namespace {

// The tests allocate through MemoryAllocationLib or gBS and then check the platform's count of
// live blocks, its leak reports and its injected failures. Problems are provoked on purpose:
// gtest-spi macros catch the recorded failures, and a death test keeps the overrun in a child
// process. FailEachAllocationInTurn calls its body again with an index counting from 1 until a run
// passes with no failure injected, so the body must be repeatable and free what it got.
class MemoryTracking : public Emu::PlatformTest {};

VOID *mPlanted = nullptr;

TEST_F (MemoryTracking, PlantedLeakIsReported)
{
  mPlanted = AllocatePool (24);
  ASSERT_NE (mPlanted, nullptr);
  EXPECT_EQ (Emu::LiveAllocations (), 1u);
  EXPECT_NONFATAL_FAILURE (Emu::CheckLeaks (), "pool block of 24 bytes");
  EXPECT_EQ (Emu::LiveAllocations (), 0u) << "a reported leak is not reported again";
  // The report takes the block off the live count but does not free it, so the test still has to.
  FreePool (mPlanted);
}

void
WritePastPoolBlock ()
{
  // Valid indexes are 0 to 9. The volatile keeps the compiler from dropping a store that nothing
  // reads.
  auto *Block = static_cast<volatile UINT8 *>(AllocatePool (10));
  Block[10] = 1;
}

TEST_F (MemoryTracking, AddressSanitizerSeesPastTheEndOfAPoolBlock)
{
#if defined (__SANITIZE_ADDRESS__)
  // This style runs the test binary anew for the child instead of only forking.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  EXPECT_DEATH (WritePastPoolBlock (), "heap-buffer-overflow");
#else
  GTEST_SKIP () << "built without AddressSanitizer";
#endif
}

TEST_F (MemoryTracking, FreeOfAForeignPointerIsRefused)
{
  UINT8 Local[4];
  EXPECT_EQ (gBS->FreePool (Local), EFI_INVALID_PARAMETER);
  VOID *Block = AllocatePool (8);
  EXPECT_EQ (Emu::PoolType (Block), EfiBootServicesData);
  EXPECT_EQ (gBS->FreePool (Block), EFI_SUCCESS);
  EXPECT_EQ (gBS->FreePool (Block), EFI_INVALID_PARAMETER) << "double free";
}

// Three allocations, each failure path cleaning up what it had.
EFI_STATUS
BuildThree (VOID **Out)
{
  VOID *A = AllocateZeroPool (8);
  if (A == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The 4 bytes are "abc" with its terminator.
  VOID *B = AllocateCopyPool (4, "abc");
  if (B == nullptr) {
    FreePool (A);
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *C = AllocatePages (1);
  if (C == nullptr) {
    FreePool (B);
    FreePool (A);
    return EFI_OUT_OF_RESOURCES;
  }
  // On success A alone survives and passes to the caller through Out; on failure Out is left
  // untouched.
  FreePages (C, 1);
  FreePool (B);
  *Out = A;
  return EFI_SUCCESS;
}

TEST_F (MemoryTracking, EachAllocationFailsInTurn)
{
  std::vector<std::size_t> Runs;
  Emu::FailEachAllocationInTurn ([&] (std::size_t Index) {
    VOID      *Result = nullptr;
    EFI_STATUS Status = BuildThree (&Result);
    Runs.push_back (Index);
    if (Emu::AllocationFailureInjected ()) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES) << "failing allocation " << Index;
    } else {
      EXPECT_EQ (Status, EFI_SUCCESS);
      FreePool (Result);
    }
  });
  // Runs 1 to 3 fail at A, B and C. Run 4 finds no fourth allocation to fail, succeeds and ends
  // the series.
  EXPECT_EQ (Runs, (std::vector<std::size_t>{1, 2, 3, 4}));
}

void
LeakOnSecondFailure ()
{
  Emu::FailEachAllocationInTurn ([] (std::size_t Index) {
    VOID *A = AllocatePool (16);
    VOID *B = AllocatePool (16);
    // In run 2 the second allocation fails while A is live, so 16 bytes stay behind. In run 1 A is
    // null and B is freed normally.
    if (B == nullptr && Index == 2) {
      return;  // forgets A
    }
    if (A != nullptr) {
      FreePool (A);
    }
    if (B != nullptr) {
      FreePool (B);
    }
  });
}

TEST_F (MemoryTracking, LeakOnAFailurePathIsReportedWithItsIndex)
{
  EXPECT_NONFATAL_FAILURE (LeakOnSecondFailure (), "run failing allocation 2");
}

TEST_F (MemoryTracking, FailAllocationsAfterFailsEveryLaterOne)
{
  // The argument is the number of allocations that still succeed.
  Emu::FailAllocationsAfter (1);
  VOID *First = AllocatePool (4);
  EXPECT_NE (First, nullptr);
  EXPECT_EQ (AllocatePool (4), nullptr);
  EXPECT_EQ (AllocatePool (4), nullptr);
  Emu::ClearAllocationFailures ();
  FreePool (First);
}

TEST_F (MemoryTracking, PagesBelowFourGigabytesAreBelowIt)
{
  // Address goes in as the highest usable byte and comes back as the start. Two pages are 0x2000
  // bytes, so the highest start that passes is 0xFFFFE000: adding 0x2000 - 1 gives 0xFFFFFFFF.
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  ASSERT_EQ (gBS->AllocatePages (AllocateMaxAddress, EfiBootServicesData, 2, &Address), EFI_SUCCESS);
  EXPECT_LE (Address + 2 * EFI_PAGE_SIZE - 1, 0xFFFFFFFFULL);
  EXPECT_EQ (Address & EFI_PAGE_MASK, 0u);
  EXPECT_EQ (gBS->FreePages (Address, 2), EFI_SUCCESS);
}

} // namespace
