/** @file
  Remote boot requests and the Secure Boot setting around storage
  redirection boots.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Library/BootOptionLib.h>

namespace BootPolicy {

// -- The request as a whole

/// Carries out the ASF boot request held in the module state; called only
/// with the request interface and the ASF record bound. Returns the status
/// of the legacy BIOS lookup whatever the boots did, EFI_NOT_FOUND without
/// boot options in the record, EFI_UNSUPPORTED for a request it cannot
/// serve.
EFI_STATUS
CarryOutRemoteBootRequest (
  VOID
  );

/// Returned by FindRemoteStorageOption when no option qualifies.
inline constexpr UINTN  kNoRemoteStorageOption = MAX_UINTN;

/// Index of the first storage redirection option ("Intel USBr" USB option)
/// of Options that can boot: a UEFI option below a file system, or (unless
/// UefiOnly) a legacy CD-ROM option; kNoRemoteStorageOption when none.
UINTN
FindRemoteStorageOption (
  IN CONST BootOption::LoadOption  *Options,
  IN UINTN                         Count,
  IN BOOLEAN                       UefiOnly
  );

// -- The special commands: candidates from the platform boot-order lists

VOID
BootNetworkRequest (
  VOID
  );

VOID
BootHardDriveRequest (
  VOID
  );

VOID
BootOpticalRequest (
  VOID
  );

// -- Keyboard controller

/// Puts the make code of the Space key into the 8042's keyboard output
/// buffer, as if the key were pressed. EFI_TIMEOUT when the controller
/// stays busy.
EFI_STATUS
InjectSpaceKey (
  VOID
  );

// -- Secure Boot around storage redirection

/// Turns Secure Boot off before a storage redirection boot and back on
/// afterwards; may reset the system. Run once, when the ASF record is bound.
VOID
ReconcileSecureBoot (
  VOID
  );

} // namespace BootPolicy
