/** @file
  Helpers of the remote boot requests: platform lists copied for walking,
  the BBS device type of a legacy option, one boot attempt.
**/
#include "RemoteBootCandidates.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace BootPolicy {
namespace {

// Platform boot-order lists are turned here into value copies, from the cache or from a variable,
// which callers walk while booting options one at a time. Both sources pass through the same
// bounded copy, and the entry count is limited only when it is asked for. The constant is the
// shortest BBS node that still contains a complete device type.
constexpr UINTN  kBbsDeviceTypeEnd = OFFSET_OF (BBS_BBS_DEVICE_PATH, DeviceType) + sizeof (UINT16);

PlatformList
ListFromBytes (
  IN CONST VOID  *Data,
  IN UINTN       Size
  )
{
  PlatformList  List{};

  if (Data != nullptr) {
    // The list starts zeroed, so shorter data leaves the remaining entries 0, and longer data is
    // cut at the structure's size.
    CopyMem (&List.Order, Data, MIN (Size, sizeof (List.Order)));
    List.Present = TRUE;
  }

  return List;
}

} // namespace

BOOLEAN
StartsWithBbsDeviceType (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN UINT16                          Type
  )
{
  // The node length is checked before the device type is read, and the read is unaligned because
  // device path nodes are byte-packed.
  return (BOOLEAN)((Path != nullptr) && (DevicePathType (Path) == BBS_DEVICE_PATH) &&
                   (DevicePathSubType (Path) == BBS_BBS_DP) && (DevicePathNodeLength (Path) >= kBbsDeviceTypeEnd) &&
                   (ReadUnaligned16 (&reinterpret_cast<CONST BBS_BBS_DEVICE_PATH *>(Path)->DeviceType) == Type));
}

VOID
ClearRemoteBootScreen (
  VOID
  )
{
  if ((gST->ConOut != nullptr) && (gST->ConOut->ClearScreen != nullptr)) {
    gST->ConOut->ClearScreen (gST->ConOut);
  }
}

VOID
BootCandidate (
  IN OUT BootOption::LoadOption  &Option
  )
{
  BootOption::BootLoadOption (&Option);
  if (Option.ExitData != nullptr) {
    FreePool (Option.ExitData);
  }

  // Clearing pointer and size after the free keeps a later release or another attempt from using
  // the old buffer.
  Option.ExitData     = nullptr;
  Option.ExitDataSize = 0;
}

PlatformList
CachedPlatformList (
  IN CONST BootOption::PlatformBootOrder  *Cached
  )
{
  return ListFromBytes (Cached, sizeof (*Cached));
}

PlatformList
ReadPlatformList (
  IN CONST CHAR16  *Name
  )
{
  VOID   *Data = nullptr;
  UINTN  Size  = 0;

  if (EFI_ERROR (GetVariable2 (Name, &gQzPlatformVariableGuid, &Data, &Size))) {
    return PlatformList{};
  }

  PlatformList  List = ListFromBytes (Data, Size);
  if (Data != nullptr) {
    FreePool (Data);
  }

  return List;
}

UINTN
ListedEntryCount (
  IN CONST PlatformList  &List
  )
{
  if (!List.Present || (List.Order.ListEnabled == 0)) {
    return 0;
  }

  // The stored count is data, not a guarantee: 40 is cut to the 25 entries that exist, while 3
  // stays 3.
  return MIN (static_cast<UINTN>(List.Order.Count), BootOption::kPlatformBootOrderEntries);
}

} // namespace BootPolicy
