/** @file
  Requests to the ME through its request flags: a CIRA session, and the ME
  BIOS extension setup, which the administrator password confirms once the
  MEBx can be entered.
**/
#include "RemoteHotkeys.h"
#include "MeSettings.h"
#include "ProtocolNotification.h"

#include <Protocol/MeAnnouncements.h>
#include <Protocol/MeSettingsTable.h>
#include <Protocol/PasswordCheck.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {

VOID
EFIAPI
RequestCira (
  VOID
  )
{
  UpdateMeRequestFlags (QZ_ME_REQUEST_MEBX_CONFIRMED, QZ_ME_REQUEST_CIRA);
}

VOID
EFIAPI
RequestMebx (
  VOID
  )
{
  if (EFI_ERROR (UpdateMeRequestFlags (QZ_ME_REQUEST_MEBX_CONFIRMED | QZ_ME_REQUEST_CIRA, 0))) {
    return;
  }

  EnterMebxWhenReady ();
}

EFI_STATUS
EnterMebxWhenReady (
  VOID
  )
{
  VOID        *Ready  = nullptr;
  EFI_STATUS  Status  = gBS->LocateProtocol (&gQzMebxReadyProtocolGuid, nullptr, &Ready);

  if (!EFI_ERROR (Status)) {
    ConfirmMebxRequest (nullptr, nullptr);
    return Status;
  }

  return NotifyOnProtocolInstall (&gQzMebxReadyProtocolGuid, ConfirmMebxRequest);
}

VOID
EFIAPI
ConfirmMebxRequest (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  //
  // One confirmation per request, however often the MEBx announces itself.
  //
  if (Event != nullptr) {
    gBS->CloseEvent (Event);
  }

  //
  // Let what waits below this level run before the password is asked.
  //
  EFI_TPL  Current = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (Current);
  gBS->RestoreTPL (TPL_APPLICATION);
  gBS->RaiseTPL (Current);

  QZ_PASSWORD_CHECK_PROTOCOL  *Password = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzPasswordCheckProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Password))) ||
      (Password == nullptr) || (Password->PromptAdminPassword == nullptr))
  {
    return;
  }

  if (!EFI_ERROR (Password->PromptAdminPassword ())) {
    UpdateMeRequestFlags (0, QZ_ME_REQUEST_MEBX_CONFIRMED);
  }
}

} // namespace BootPolicy
