/** @file
  Key notifications for the hot keys on every text input device, so that F4
  and F6 act whoever reads the keyboard.
**/
#include "RemoteHotkeys.h"
#include "BootPolicyInterface.h"
#include "ModuleState.h"

#include <Protocol/AsfBootOptions.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// TRUE when the ASF interface holds a remote boot request; the hot keys
/// then stay unregistered.
BOOLEAN
AsfBootRequestPending (
  VOID
  )
{
  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *Asf = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzAsfBootOptionsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Asf))) ||
      (Asf == nullptr) || (Asf->GetBootOptions == nullptr))
  {
    return FALSE;
  }

  QZ_ASF_BOOT_OPTIONS  *Record = nullptr;
  return (BOOLEAN)(!EFI_ERROR (Asf->GetBootOptions (Asf, &Record)) && (Record != nullptr) &&
                   (Record->SubCommand == QZ_ASF_BOOT_OPTIONS_PRESENT));
}

} // namespace

VOID
EFIAPI
RegisterHotkeyNotifications (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  if (AsfBootRequestPending ()) {
    return;
  }

  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();
  if (Policy == nullptr) {
    return;
  }

  //
  // The list stays allocated: the text input drivers are handed pointers
  // into it.
  //
  UINTN         Count = 0;
  EFI_KEY_DATA  *Keys = nullptr;
  if (EFI_ERROR (Policy->GetHotkeys (&Count, &Keys))) {
    return;
  }

  for ( ; ; ) {
    EFI_HANDLE  Handle = nullptr;
    UINTN       Size   = sizeof (Handle);
    if (EFI_ERROR (gBS->LocateHandle (ByRegisterNotify, nullptr, gModule.TextInputExRegistration, &Size, &Handle))) {
      break;
    }

    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL  *Input = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&Input))) ||
        (Input == nullptr))
    {
      continue;
    }

    for (UINTN Index = 0; Index < Count; ++Index) {
      VOID  *NotifyHandle = nullptr;
      Input->RegisterKeyNotify (Input, &Keys[Index], OnHotkeyPressed, &NotifyHandle);
    }
  }
}

EFI_STATUS
EFIAPI
OnHotkeyPressed (
  IN EFI_KEY_DATA  *Key
  )
{
  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();

  if (Policy == nullptr) {
    return EFI_NOT_FOUND;
  }

  return Policy->HandleHotkey (Key);
}

} // namespace BootPolicy
