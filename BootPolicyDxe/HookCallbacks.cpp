/** @file
  The callbacks of the platform boot manager's hook record.
**/
#include "HookCallbacks.h"
#include "BootOptionRefresh.h"
#include "BootPolicyInterface.h"
#include "LaunchMenuStart.h"
#include "MeStatusAndDeviceHooks.h"
#include "ModuleState.h"
#include "PlatformDevicePaths.h"
#include "ProtocolNotification.h"
#include "RemoteHotkeys.h"

#include <Library/BootOptionLib.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/PasswordCheck.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextInEx.h>
}

namespace BootPolicy {
namespace {

// Creating an event of type EVT_NOTIFY_SIGNAL needs a notification function, even where nobody has
// anything to do in it. FitConsoleToEightyColumns uses this one.
VOID
EFIAPI
EmptyNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
}

/// The remote console asked for setup: the password gate, then the startup menu.
EFI_STATUS
EnterSetupOnRequest (
  VOID
  )
{
  QZ_PASSWORD_CHECK_PROTOCOL  *Password = nullptr;
  EFI_STATUS                  Status    = gBS->LocateProtocol (
                                                 &gQzPasswordCheckProtocolGuid,
                                                 nullptr,
                                                 reinterpret_cast<VOID **>(&Password)
                                                 );
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if ((Password == nullptr) || (Password->CheckAccess == nullptr)) {
    return EFI_NOT_FOUND;
  }

  // A refused or failed check is returned as it is, and the menu is not started.
  Status = Password->CheckAccess ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return StartLaunchMenuApp ();
}

/// Connects the ME storage redirection controller, refreshes the boot
/// options and boots the requested device.
EFI_STATUS
BootOnRemoteRequest (
  IN QZ_BOOT_POLICY_PROTOCOL  *Policy
  )
{
  // A controller that cannot be connected does not end the request: the refresh and the boot
  // attempt below still run, and the caller gets the status of the boot attempt alone.
  EFI_HANDLE  Controller = nullptr;
  EFI_STATUS  Status     = BootOption::ConnectDevicePath (
                                         const_cast<EFI_DEVICE_PATH_PROTOCOL *>(&kStorageRedirectionPath.Root.Header),
                                         &Controller
                                         );
  if (!EFI_ERROR (Status) && (Controller != nullptr)) {
    // TRUE connects the children as well, so that drives behind the controller can appear before
    // the boot options are refreshed. Refreshing first would work from the devices known before
    // the connection.
    gBS->ConnectController (Controller, nullptr, nullptr, TRUE);
  }

  RefreshBootOptions ();
  return Policy->BootRemoteRequest ();
}

} // namespace

BOOLEAN
EFIAPI
NoRemoteBootTest (
  VOID
  )
{
  // Without the policy protocol there can be no remote request to honour, so the answer is TRUE.
  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();

  if (Policy == nullptr) {
    return TRUE;
  }

  return Policy->IsRemoteBootRequested () ? FALSE : TRUE;
}

EFI_STATUS
EFIAPI
ArmConsoleRedirection (
  VOID
  )
{
  // Only arms the notification. The consoles are changed later, in SetUpConsoleRedirection, and
  // the status returned here says nothing about that work.
  return NotifyOnProtocolInstall (&gQzConsoleConnectAnnouncementProtocolGuid, SetUpConsoleRedirection);
}

VOID
EFIAPI
ReservedHook (
  VOID
  )
{
}

EFI_STATUS
EFIAPI
DispatchRemoteRequest (
  VOID
  )
{
  // Serves at most one request per call, in the order pause, setup, remote boot. If pause and
  // remote boot are both requested, the call returns after the key press without starting the
  // remote boot. The protocol is located directly so that a failed lookup can be returned with its
  // own status.
  QZ_BOOT_POLICY_PROTOCOL  *Policy = nullptr;
  EFI_STATUS               Status  = gBS->LocateProtocol (
                                            &gQzBootPolicyProtocolGuid,
                                            nullptr,
                                            reinterpret_cast<VOID **>(&Policy)
                                            );

  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Policy == nullptr) {
    return EFI_NOT_FOUND;
  }

  if (Policy->IsBootPauseRequested ()) {
    //
    // Hold the boot until a key is pressed; the key stays unread.
    //
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn = gModule.SystemTable->ConIn;
    if ((ConIn == nullptr) || (ConIn->WaitForKey == nullptr)) {
      return EFI_NOT_READY;
    }

    UINTN  Index = 0;
    // WaitForEvent works only at TPL_APPLICATION; at a higher level it returns EFI_UNSUPPORTED at
    // once and the boot is not held.
    return gBS->WaitForEvent (1, &ConIn->WaitForKey, &Index);
  }

  if (Policy->IsSetupEntryRequested ()) {
    return EnterSetupOnRequest ();
  }

  if (Policy->IsRemoteBootRequested ()) {
    return BootOnRemoteRequest (Policy);
  }

  return EFI_SUCCESS;
}

EFI_EVENT
EFIAPI
ArmHotkeys (
  VOID
  )
{
  EFI_EVENT  Event = nullptr;

  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RegisterHotkeyNotifications, nullptr, &Event))) {
    return nullptr;
  }

  // The registration value is kept in gModule because RegisterHotkeyNotifications needs it to ask
  // for the handles that are new since its last pass. If registration fails, the event has no
  // further use and is closed.
  if (EFI_ERROR (gBS->RegisterProtocolNotify (&gEfiSimpleTextInputExProtocolGuid, Event, &gModule.TextInputExRegistration))) {
    gBS->CloseEvent (Event);
    return nullptr;
  }

  // Registering does not signal the event for devices that are already present. This first signal
  // makes the callback handle them too; without it their keys would wait for another device to
  // arrive. The event must stay open for later devices.
  gBS->SignalEvent (Event);
  return Event;
}

VOID
EFIAPI
FitConsoleToEightyColumns (
  VOID
  )
{
  EFI_EVENT  Group = nullptr;

  if (!EFI_ERROR (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, EmptyNotify, nullptr, &gQzConsoleFitEventGroupGuid, &Group))) {
    // Signalling one member of an event group signals the whole group, so this short-lived event
    // serves only to reach the others. It happens before the checks below, and therefore also when
    // the console mode is left alone.
    gBS->SignalEvent (Group);
    gBS->CloseEvent (Group);
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *ConOut = gModule.SystemTable->ConOut;
  if (ConOut == nullptr) {
    return;
  }

  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();
  if (Policy == nullptr) {
    return;
  }

  Policy->Initialize (gModule.ImageHandle, gModule.SystemTable);
  if (!Policy->IsSerialRedirectionRequested ()) {
    return;
  }

  UINTN  Mode = 0;
  // SetMode clears the screen, so it is skipped when the chosen mode is already current: with mode
  // 1 chosen, a current mode of 1 returns here and a current mode of 0 goes on to the change. The
  // cast matches the signed type of the console's mode field.
  if (!FindEightyColumnMode (ConOut, &Mode) || (static_cast<INT32>(Mode) == ConOut->Mode->Mode)) {
    return;
  }

  ConOut->SetMode (ConOut, Mode);
}

VOID
EFIAPI
LaunchFirmwareOptionRoms (
  IN BOOLEAN  Enable
  )
{
  // This and the next callback pass their arguments on unchanged; they give the hook record
  // functions with the calling convention it expects.
  InstallFirmwareOptionRoms (Enable);
}

VOID
EFIAPI
LaunchAddInCardRoms (
  IN BOOLEAN  Storage,
  IN BOOLEAN  Other
  )
{
  InstallAddInCardRoms (Storage, Other);
}

BOOLEAN
EFIAPI
SetupEntryTest (
  VOID
  )
{
  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();

  if (Policy == nullptr) {
    return FALSE;
  }

  // The policy is initialized before it is asked.
  Policy->Initialize (gModule.ImageHandle, gModule.SystemTable);
  return Policy->IsSetupEntryRequested ();
}

EFI_STATUS
EFIAPI
ShowMeStatusMessages (
  VOID
  )
{
  ShowMeFirmwareStatus ();
  // The status is fixed and does not tell whether a message was shown.
  return EFI_NOT_FOUND;
}

} // namespace BootPolicy
