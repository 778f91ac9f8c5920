/** @file
  Reading whole variables: the data and its size, or nothing with size 0
  and the reason.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

class WholeVariableTest : public BootOptionTest {};

TEST_F (WholeVariableTest, GivesACopyOfTheDataOrNothingWithSizeZero)
{
  Bytes  Data (300);
  for (std::size_t I = 0; I < Data.size (); ++I) {
    Data[I] = static_cast<UINT8>(I * 7);
  }

  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Data);
  UINTN       Size   = 0;
  EFI_STATUS  Status = EFI_ABORTED;
  auto        *Read  = static_cast<UINT8 *>(ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gQzPlatformVariableGuid, &Size, &Status));
  ASSERT_NE (Read, nullptr);
  EXPECT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Size, Data.size ());
  EXPECT_EQ (Bytes (Read, Read + Size), Data);
  EXPECT_EQ (Emu::PoolType (Read), EfiBootServicesData);
  FreePool (Read);

  // The status tells a missing variable from want of memory.
  Size = 99;
  EXPECT_EQ (ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gEfiGlobalVariableGuid, &Size, &Status), nullptr);
  EXPECT_EQ (Size, 0u);
  EXPECT_EQ (Status, EFI_NOT_FOUND);

  Emu::FailAllocation (1);
  Size = 99;
  EXPECT_EQ (ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gQzPlatformVariableGuid, &Size, &Status), nullptr);
  EXPECT_EQ (Size, 0u);
  EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE (Emu::AllocationFailureInjected ());

  // Without the status the answer is the same.
  Size = 99;
  EXPECT_EQ (ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gEfiGlobalVariableGuid, &Size), nullptr);
  EXPECT_EQ (Size, 0u);
}

} // namespace
} // namespace BootOptionTests
