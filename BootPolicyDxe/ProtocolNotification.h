/** @file
  Arming a notification function to run when a protocol is installed.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {

/// Creates a signal event running Notify at TPL_CALLBACK and registers it
/// for each installation of Protocol. Returns the first failure; when only
/// the registration fails the event stays created.
inline EFI_STATUS
NotifyOnProtocolInstall (
  IN EFI_GUID          *Protocol,
  IN EFI_EVENT_NOTIFY  Notify
  )
{
  EFI_EVENT   Event  = nullptr;
  EFI_STATUS  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, nullptr, &Event);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  VOID  *Registration = nullptr;
  return gBS->RegisterProtocolNotify (Protocol, Event, &Registration);
}

} // namespace BootPolicy
