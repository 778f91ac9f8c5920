/** @file
  The legacy boot option refresh: one Boot#### per bootable BBS entry, after
  the devices with legacy option ROMs were connected, with stale options
  deleted and moved ones kept.
**/
#include "LegacyBootInternal.h"

extern "C" {
#include <Protocol/PciRootBridgeIo.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

/// Connects every handle of the protocol for which Accept says so.
template <typename Filter>
VOID
ConnectHandlesOf (
  IN EFI_GUID  &Protocol,
  IN Filter    Accept
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Handles = nullptr;
  // On failure there is no handle buffer to free.
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &Protocol, nullptr, &Count, &Handles))) {
    return;
  }

  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Accept (Handles[Index])) {
      // FALSE keeps the connect to this one handle, without recursing into its children. A failure
      // is ignored and the next handle is tried.
      gBS->ConnectController (Handles[Index], nullptr, nullptr, FALSE);
    }
  }

  FreePool (Handles);
}

} // namespace

VOID
RefreshLegacyBootOptions (
  VOID
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios)))) {
    return;
  }

  ConnectHandlesOf (gEfiPciRootBridgeIoProtocolGuid, [](EFI_HANDLE) { return true; });
  ConnectHandlesOf (gEfiPciIoProtocolGuid, [LegacyBios](EFI_HANDLE Handle) {
    UINTN  Flags = 0;
    return !EFI_ERROR (LegacyBios->CheckPciRom (LegacyBios, Handle, nullptr, nullptr, &Flags));
  });

  BBS_TABLE  *Table    = nullptr;
  UINT16     BbsCount  = 0;
  if (EFI_ERROR (GetBbsTable (&LegacyBios, &Table, &BbsCount)) || (BbsCount == 0)) {
    return;
  }

  LoadOption  *Built = static_cast<LoadOption *>(AllocateZeroPool (BbsCount * sizeof (LoadOption)));
  if (Built == nullptr) {
    return;
  }

  // A device whose option memory did not suffice to build would look gone:
  // the refresh then changes nothing.
  UINTN       BuiltCount = 0;
  EFI_STATUS  Status     = EFI_SUCCESS;
  for (UINT16 Index = 0; (Index < BbsCount) && (Status != EFI_OUT_OF_RESOURCES); ++Index) {
    if (!IsUsableBbsEntry (Table[Index])) {
      continue;
    }

    Status = BuildLegacyBootOption (&Built[BuiltCount], &Table[Index], Index);
    if (!EFI_ERROR (Status)) {
      ++BuiltCount;
    }
  }

  if (Status == EFI_OUT_OF_RESOURCES) {
    ReleaseLoadOptionList (Built, BuiltCount);
    return;
  }

  // A moved option whose new index could not be stored stops the refresh
  // (the prune would take it for gone and the add make it anew, out of the
  // legacy order), and so does a BootOrder the prune could not write.
  if (EFI_ERROR (SyncGroupedLegacyOptions (Built, BuiltCount)) ||
      EFI_ERROR (PruneStaleLegacyOptions (Built, BuiltCount)))
  {
    ReleaseLoadOptionList (Built, BuiltCount);
    return;
  }

  // Without the stored options every device would look new.
  UINTN       StoredCount = 0;
  LoadOption  *Stored     = CollectBootOptions (&StoredCount, &Status);
  if (EFI_ERROR (Status)) {
    ReleaseLoadOptionList (Built, BuiltCount);
    return;
  }

  for (UINTN Index = 0; Index < BuiltCount; ++Index) {
    if (FindExistingLegacyOption (&Built[Index], Stored, StoredCount) == kNoLegacyOption) {
      AddLoadOptionVariable (&Built[Index]);
    }
  }

  ReleaseLoadOptionList (Stored, StoredCount);
  ReleaseLoadOptionList (Built, BuiltCount);
}

} // namespace BootOption
