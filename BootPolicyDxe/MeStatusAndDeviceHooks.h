/** @file
  Console redirection, ASF watchdog, ME firmware status messages and legacy
  option ROMs.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// GetRemoteInfo types 1 (console redirection path) and 3 (redirection device test).
BOOLEAN
GetRedirectionInfo (
  IN     UINTN  Type,
  IN OUT VOID   *Data
  );

/// RemoteAction: watchdog start/stop and the redirection console announcement.
BOOLEAN
CarryOutRemoteAction (
  IN UINTN  Type
  );

/// Notify function armed by callback B.
VOID
EFIAPI
SetUpConsoleRedirection (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

VOID
InstallFirmwareOptionRoms (
  IN BOOLEAN  Enable
  );

VOID
InstallAddInCardRoms (
  IN BOOLEAN  Storage,
  IN BOOLEAN  Other
  );

/// Always EFI_NOT_FOUND.
EFI_STATUS
ShowMeFirmwareStatus (
  VOID
  );

} // namespace BootPolicy
