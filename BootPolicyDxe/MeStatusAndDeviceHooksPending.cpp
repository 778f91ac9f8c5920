/** @file
  ME status and device hooks while their implementation is not yet linked
  in: no redirection, no watchdog messages, no option ROMs, no messages.
**/
#include "MeStatusAndDeviceHooks.h"

namespace BootPolicy {

BOOLEAN
GetRedirectionInfo (
  IN     UINTN  Type,
  IN OUT VOID   *Data
  )
{
  return FALSE;
}

BOOLEAN
CarryOutRemoteAction (
  IN UINTN  Type
  )
{
  return FALSE;
}

VOID
EFIAPI
SetUpConsoleRedirection (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
}

VOID
InstallFirmwareOptionRoms (
  IN BOOLEAN  Enable
  )
{
}

VOID
InstallAddInCardRoms (
  IN BOOLEAN  Storage,
  IN BOOLEAN  Other
  )
{
}

EFI_STATUS
ShowMeFirmwareStatus (
  VOID
  )
{
  return EFI_NOT_FOUND;
}

} // namespace BootPolicy
