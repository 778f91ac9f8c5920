/** @file
  Pool and page services. Every pool block is its own heap block of exactly
  the requested size, so AddressSanitizer sees overruns of firmware buffers;
  a side table keeps type, owner and allocation index for the leak check and
  for failure injection.
**/
#include "PlatformState.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace Emu::Detail {

namespace {

constexpr UINT8 kFreshPoolFill = 0xAF;  // like a DEBUG pool: never zero by luck

// Refuses the conventional and persistent types, then takes values below EfiMaxMemoryType or from
// 0x70000000 up. The unsigned cast matters for the upper range: 0x80000000 would be negative as a
// signed value, but here it compares as large and passes.
bool ValidType (EFI_MEMORY_TYPE Type)
{
  UINT32 Value = static_cast<UINT32>(Type);
  if (Type == EfiConventionalMemory || Type == EfiPersistentMemory) {
    return false;
  }
  return Value < EfiMaxMemoryType || Value >= 0x70000000U;
}

/// Counts one allocation request; true if it is to fail.
bool NextAllocationFails (State &St)
{
  // Returns before the counter moves, so platform or paused requests neither use up an armed index
  // nor shift the numbering of the requests under test.
  if ((St.PlatformAllocDepth > 0) || (St.FailurePauseDepth > 0)) {
    return false;
  }
  std::size_t Index = ++St.Allocations;
  // FailAt hits a single index, FailAfter every index beyond it. With Allocations at 10,
  // FailAllocation (1) stores 11 and only the next request fails; FailAllocationsAfter (2) stores
  // 12, so requests 11 and 12 pass and 13 onwards fail.
  bool Fail = (St.FailAt != 0 && Index == St.FailAt) || (St.FailAfter && Index > *St.FailAfter);
  if (Fail) {
    St.FailureInjected = true;
  }
  return Fail;
}

} // namespace

// The order of the checks decides what is counted: a bad parameter returns before
// NextAllocationFails and takes no index, while an oversized request has already taken one when it
// is refused.
EFI_STATUS EFIAPI
CoreAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  CheckTplCeiling ("AllocatePool");
  State &St = S ();
  if (Buffer == nullptr || !ValidType (PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (NextAllocationFails (St)) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // No pool is larger than the emulated machine's memory (512 MiB, as the
  // QEMU guests have): a size taken from a medium (a file's length in its
  // directory entry, say) fails as it would there.
  constexpr std::size_t kMachineMemory = std::size_t (512) << 20;
  if (Size > kMachineMemory) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // malloc (0) may return null, which would look like exhaustion, so an empty request gets one
  // byte and thus a unique key for the Pool table. The fill below still uses Size and writes
  // nothing then.
  void *Block = std::malloc (Size == 0 ? 1 : Size);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset (Block, kFreshPoolFill, Size);
  // For a counted request NextAllocationFails has already advanced Allocations, so the stored
  // Sequence is this request's own index, starting at 1.
  St.Pool[Block] = PoolBlock{Size, PoolType, St.PlatformAllocDepth > 0 || St.ResidentDriverDepth > 0, St.Allocations};
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreFreePool (VOID *Buffer)
{
  CheckTplCeiling ("FreePool");
  State &St = S ();
  // The table is consulted before the heap: a pointer into the middle of a block, or one already
  // freed and not handed out again, is not a key and yields an error instead of reaching free ().
  auto It = St.Pool.find (Buffer);
  if (Buffer == nullptr || It == St.Pool.end ()) {
    return EFI_INVALID_PARAMETER;
  }
  St.Pool.erase (It);
  std::free (Buffer);
  return EFI_SUCCESS;
}

void
FreeTrackedPool (void *Buffer)
{
  if (Buffer != nullptr && CoreFreePool (Buffer) != EFI_SUCCESS) {
    ADD_FAILURE () << "platform freed a buffer that is not pool";
  }
}

namespace {

EFI_STATUS EFIAPI
CoreAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN NumberOfPages,
                   EFI_PHYSICAL_ADDRESS *Memory)
{
  CheckTplCeiling ("AllocatePages");
  State &St = S ();
  if (Memory == nullptr || Type >= MaxAllocateType || !ValidType (MemoryType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (NumberOfPages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // 2^36 pages of 4 KiB are 2^48 bytes, so the multiplication below cannot overflow.
  if (NumberOfPages > (UINT64{1} << 36)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Type == AllocateAddress) {
    // Host memory cannot be placed at a chosen physical address.
    return EFI_NOT_FOUND;
  }
  if (NextAllocationFails (St)) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::size_t Bytes = NumberOfPages * EFI_PAGE_SIZE;
  void       *Block = nullptr;
  bool        Mapped = false;
  // Limits from 0x7FFFFFFFFFFF up are met by ordinary user-space addresses on x86-64 Linux, so the
  // heap serves them. A lower limit needs MAP_32BIT, which maps in the low 2 GiB.
  if (Type == AllocateMaxAddress && *Memory < 0x7FFFFFFFFFFFULL) {
    Block = mmap (nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (Block == MAP_FAILED) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Compares the last byte, as the limit is inclusive: two pages at 0x40000000 end at 0x40001FFF
    // and fit that limit, but not 0x40001000. Nothing is recorded yet, so the block must be
    // unmapped here.
    if (reinterpret_cast<UINT64>(Block) + Bytes - 1 > *Memory) {
      munmap (Block, Bytes);
      return EFI_NOT_FOUND;
    }
    Mapped = true;
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment; whole pages satisfy that.
    Block = std::aligned_alloc (EFI_PAGE_SIZE, Bytes);
    if (Block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  std::memset (Block, kFreshPoolFill, Bytes);
  UINT64 Address = reinterpret_cast<UINT64>(Block);
  St.Pages[Address] = PageRange{NumberOfPages, MemoryType, St.PlatformAllocDepth > 0 || St.ResidentDriverDepth > 0,
                                St.Allocations, Mapped};
  *Memory = Address;
  return EFI_SUCCESS;
}

// Frees whole allocations only. Ranges are keyed by their first address, so a later page of a live
// range counts as unknown, and a differing page count fails the test and leaves the range
// allocated.
EFI_STATUS EFIAPI
CoreFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN NumberOfPages)
{
  CheckTplCeiling ("FreePages");
  State &St = S ();
  auto It = St.Pages.find (Memory);
  if (It == St.Pages.end ()) {
    return (Memory & EFI_PAGE_MASK) != 0 ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  if (It->second.Pages != NumberOfPages) {
    ADD_FAILURE () << "FreePages of " << NumberOfPages << " pages at 0x" << std::hex << Memory
                   << ", allocated as " << std::dec << It->second.Pages << " pages";
    return EFI_NOT_FOUND;
  }
  // The Mapped flag picks the release call that matches the allocator; mixing munmap and free
  // would corrupt the heap or leak.
  if (It->second.Mapped) {
    munmap (reinterpret_cast<void *>(Memory), NumberOfPages * EFI_PAGE_SIZE);
  } else {
    std::free (reinterpret_cast<void *>(Memory));
  }
  St.Pages.erase (It);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreGetMemoryMap (UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                  UINTN *DescriptorSize, UINT32 *DescriptorVersion)
{
  CheckTplCeiling ("GetMemoryMap");
  State &St = S ();
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The page allocations, then one conventional range standing for the rest.
  std::size_t Count = St.Pages.size () + 1;
  UINTN Needed = Count * sizeof (EFI_MEMORY_DESCRIPTOR);
  // Filled in before the size check, so a sizing call that ends in EFI_BUFFER_TOO_SMALL still
  // learns the descriptor layout.
  if (DescriptorSize != nullptr) {
    *DescriptorSize = sizeof (EFI_MEMORY_DESCRIPTOR);
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  // Tested before MemoryMap, so the customary first call with size 0 and a null buffer gets the
  // needed size. Three page ranges need room for four descriptors.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::size_t Index = 0;
  for (const auto &[Address, Range] : St.Pages) {
    MemoryMap[Index++] = EFI_MEMORY_DESCRIPTOR{static_cast<UINT32>(Range.Type), Address, 0, Range.Pages,
                                               EFI_MEMORY_WB};
  }
  // Fixed range of 0x8000 pages (128 MiB) from 1 MiB. It goes last whatever its address, so the
  // map as a whole is not sorted.
  MemoryMap[Index] = EFI_MEMORY_DESCRIPTOR{EfiConventionalMemory, 0x100000, 0, 0x8000, EFI_MEMORY_WB};
  *MemoryMapSize = Needed;
  if (MapKey != nullptr) {
    *MapKey = St.Allocations;
  }
  return EFI_SUCCESS;
}

} // namespace

void
InitMemoryServices (State &St)
{
  St.BootServices.AllocatePool  = CoreAllocatePool;
  St.BootServices.FreePool      = CoreFreePool;
  St.BootServices.AllocatePages = CoreAllocatePages;
  St.BootServices.FreePages     = CoreFreePages;
  St.BootServices.GetMemoryMap  = CoreGetMemoryMap;
}

// Frees kept blocks as well. It must run before the State is deleted, since these tables hold the
// only record of what to release and how.
void
ReleaseMemory (State &St)
{
  for (auto &[Block, Info] : St.Pool) {
    std::free (const_cast<void *>(Block));
  }
  St.Pool.clear ();
  for (auto &[Address, Range] : St.Pages) {
    if (Range.Mapped) {
      munmap (reinterpret_cast<void *>(Address), Range.Pages * EFI_PAGE_SIZE);
    } else {
      std::free (reinterpret_cast<void *>(Address));
    }
  }
  St.Pages.clear ();
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

std::size_t
LiveAllocations ()
{
  std::size_t Count = 0;
  for (const auto &[Block, Info] : S ().Pool) {
    Count += Info.Kept ? 0 : 1;
  }
  for (const auto &[Address, Range] : S ().Pages) {
    Count += Range.Kept ? 0 : 1;
  }
  return Count;
}

// Marks what is live now; later allocations are still checked for leaks.
void
KeepAllocations ()
{
  for (auto &[Block, Info] : S ().Pool) {
    Info.Kept = true;
  }
  for (auto &[Address, Range] : S ().Pages) {
    Range.Kept = true;
  }
}

std::size_t
AllocationCount ()
{
  return S ().Allocations;
}

// Turns the relative Nth into an absolute index; 0 disarms.
void
FailAllocation (std::size_t Nth)
{
  S ().FailAt = Nth == 0 ? 0 : S ().Allocations + Nth;
}

// N may be 0, which fails every counted request from the next one on; hence an optional rather
// than 0 as the "off" value.
void
FailAllocationsAfter (std::size_t N)
{
  S ().FailAfter = S ().Allocations + N;
}

// Leaves Allocations alone, so sequence numbers keep rising across runs and leak checks can
// compare against them.
void
ClearAllocationFailures ()
{
  S ().FailAt = 0;
  S ().FailAfter.reset ();
  S ().FailureInjected = false;
}

AllocationFailuresPaused::AllocationFailuresPaused () { ++S ().FailurePauseDepth; }
AllocationFailuresPaused::~AllocationFailuresPaused () { --S ().FailurePauseDepth; }

bool
AllocationFailureInjected ()
{
  return S ().FailureInjected;
}

std::optional<EFI_MEMORY_TYPE>
PoolType (const void *Buffer)
{
  auto It = S ().Pool.find (Buffer);
  if (It == S ().Pool.end ()) {
    return std::nullopt;
  }
  return It->second.Type;
}

namespace {

/// Reports and keeps the allocations made since Sequence that are still live.
std::size_t ReportLeaksSince (std::size_t Sequence, const std::string &What)
{
  std::size_t Leaks = 0;
  for (auto &[Block, Info] : S ().Pool) {
    // Sequence is the counter read before the run, so the first allocation of that run has
    // Sequence + 1 and the strict comparison includes it.
    if (!Info.Kept && Info.Sequence > Sequence) {
      ADD_FAILURE () << What << ": pool block of " << Info.Size << " bytes (type " << Info.Type
                     << ", allocation #" << Info.Sequence << ") was not freed";
      // Marked as kept so that a later check does not report the same leak again.
      Info.Kept = true;
      ++Leaks;
    }
  }
  for (auto &[Address, Range] : S ().Pages) {
    if (!Range.Kept && Range.Sequence > Sequence) {
      ADD_FAILURE () << What << ": " << Range.Pages << " pages (type " << Range.Type
                     << ", allocation #" << Range.Sequence << ") were not freed";
      Range.Kept = true;
      ++Leaks;
    }
  }
  return Leaks;
}

} // namespace

// Runs Body with its first, then second, then third allocation failing, until a run finishes with
// no failure injected. A body with three allocations runs four times, so Limit must exceed the
// number of allocations.
void
FailEachAllocationInTurn (const std::function<void (std::size_t FailingIndex)> &Body, std::size_t Limit)
{
  for (std::size_t Index = 1; Index <= Limit; ++Index) {
    std::size_t Start = S ().Allocations;
    ClearAllocationFailures ();
    FailAllocation (Index);
    Body (Index);
    // Read before the clearing call, which resets the flag.
    bool Injected = S ().FailureInjected;
    ClearAllocationFailures ();
    ReportLeaksSince (Start, "run failing allocation " + std::to_string (Index));
    if (!Injected) {
      return;
    }
  }
  ADD_FAILURE () << "FailEachAllocationInTurn: body still allocating after " << Limit << " runs";
}

void
FailEachVariableWriteInTurn (const std::function<void (std::size_t FailingIndex)> &Body, std::size_t Limit)
{
  // Bound once for all runs, so Body must not recreate the platform.
  State &St = S ();
  for (std::size_t Index = 1; Index <= Limit; ++Index) {
    std::size_t Start = St.Allocations;
    St.WriteFailureInjected = false;
    // WriteAttempts is not reset between runs, so the target is set afresh from its current value
    // each time.
    St.FailWriteAt          = St.WriteAttempts + Index;
    Body (Index);
    bool Injected = St.WriteFailureInjected;
    St.FailWriteAt          = 0;
    St.WriteFailureInjected = false;
    ReportLeaksSince (Start, "run failing variable write " + std::to_string (Index));
    if (!Injected) {
      return;
    }
  }
  ADD_FAILURE () << "FailEachVariableWriteInTurn: body still writing after " << Limit << " runs";
}

// Useful inside Body; the loop above clears the flag after each run.
bool
VariableWriteFailureInjected ()
{
  return S ().WriteFailureInjected;
}

std::size_t
CheckLeaks ()
{
  // Counted indexes start at 1, so 0 covers them all.
  return ReportLeaksSince (0, "leak");
}

namespace Detail {

std::size_t
ReportTestLeaks ()
{
  return CheckLeaks ();
}

} // namespace Detail

} // namespace Emu
