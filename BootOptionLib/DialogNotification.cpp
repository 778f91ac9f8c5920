/** @file
  The platform's dialog notification, told before and after this module
  takes the screen for a message box.
**/
#include "BootAttemptInternal.h"

#include <Protocol/DialogNotify.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

VOID
NotifyDialog (
  IN BOOLEAN  Starting
  )
{
  QZ_DIALOG_NOTIFY_PROTOCOL  *Notify = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzDialogNotifyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Notify))) ||
      (Notify == nullptr))
  {
    return;
  }

  QZ_DIALOG_NOTIFY  Member = Starting ? Notify->DialogStarting : Notify->DialogEnded;
  if (Member != nullptr) {
    Member (&gEfiCallerIdGuid);
  }
}

} // namespace BootOption
