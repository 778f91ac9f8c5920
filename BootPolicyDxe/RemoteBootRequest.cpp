/** @file
  Carrying out the ASF boot request: a storage redirection boot of the
  "Intel USBr" option, or the boot that the record's special command names.
**/
#include "RemoteBootRequests.h"
#include "RemoteBootCandidates.h"
#include "RemoteRequests.h"
#include "ModuleState.h"

#include <Protocol/AsfBootOptions.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// Boots the storage redirection options: the UEFI one, then the one a
/// legacy BIOS may boot (the same option again when it is the UEFI one).
VOID
BootStorageRedirection (
  IN BootOption::LoadOption  *Options,
  IN UINTN                   UefiIndex,
  IN UINTN                   AnyIndex
  )
{
  InjectSpaceKey ();
  if (UefiIndex != kNoRemoteStorageOption) {
    BootCandidate (Options[UefiIndex]);
  }

  if (AnyIndex != kNoRemoteStorageOption) {
    BootCandidate (Options[AnyIndex]);
  }
}

} // namespace

EFI_STATUS
CarryOutRemoteBootRequest (
  VOID
  )
{
  VOID        *LegacyBios   = nullptr;
  EFI_STATUS  LegacyStatus  = gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, &LegacyBios);
  BOOLEAN     LegacyPresent = (BOOLEAN)!EFI_ERROR (LegacyStatus);

  if (!RemoteBootPending ()) {
    return EFI_NOT_FOUND;
  }

  //
  // Asked once: the options collected for a storage redirection boot are
  // released on the same answer.
  //
  BOOLEAN  StorageRedirection = QueryRemoteRequest (QzRemoteRequestQuery::StorageRedirectionBoot);
  if (StorageRedirection) {
    UINTN                   Count    = 0;
    BootOption::LoadOption  *Options = BootOption::CollectBootOptions (&Count);
    if (Options == nullptr) {
      return EFI_UNSUPPORTED;
    }

    UINTN  UefiIndex = FindRemoteStorageOption (Options, Count, TRUE);
    UINTN  AnyIndex  = LegacyPresent ? FindRemoteStorageOption (Options, Count, FALSE) : kNoRemoteStorageOption;
    if ((UefiIndex == kNoRemoteStorageOption) && (AnyIndex == kNoRemoteStorageOption)) {
      BootOption::ReleaseLoadOptionList (Options, Count);
      return EFI_UNSUPPORTED;
    }

    ClearRemoteBootScreen ();
    BootStorageRedirection (Options, UefiIndex, AnyIndex);
    BootOption::ReleaseLoadOptionList (Options, Count);
    return LegacyStatus;
  }

  ClearRemoteBootScreen ();
  switch (gModule.AsfRecord->SpecialCommand) {
    case QZ_ASF_SPECIAL_NETWORK_BOOT:
      BootNetworkRequest ();
      break;
    case QZ_ASF_SPECIAL_HARD_DRIVE_BOOT:
    case QZ_ASF_SPECIAL_HARD_DRIVE_SAFE:
      BootHardDriveRequest ();
      break;
    case QZ_ASF_SPECIAL_CD_DVD_BOOT:
      BootOpticalRequest ();
      break;
    default:
      return EFI_UNSUPPORTED;
  }

  return LegacyStatus;
}

} // namespace BootPolicy
