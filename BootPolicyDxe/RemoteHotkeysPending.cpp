/** @file
  Remote-management hot keys while their implementation is not yet linked
  in: no prompt, no keys, no requests to the ME, USB devices admitted.
**/
#include "RemoteHotkeys.h"

namespace BootPolicy {

EFI_STATUS
GetHotkeyPromptString (
  IN OUT UINTN  *Index,
  OUT    CHAR16 **String
  )
{
  if ((Index == nullptr) || (String == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *String = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS
HandleRemoteHotkey (
  IN EFI_KEY_DATA  *Key
  )
{
  return EFI_NOT_FOUND;
}

EFI_STATUS
GetRemoteHotkeys (
  OUT UINTN         *Count,
  OUT EFI_KEY_DATA  **Keys
  )
{
  if ((Count == nullptr) || (Keys == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Count = 0;
  *Keys  = nullptr;
  return EFI_NOT_FOUND;
}

VOID
EFIAPI
RegisterHotkeyNotifications (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
}

VOID
EFIAPI
RequestCira (
  VOID
  )
{
}

VOID
EFIAPI
RequestMebx (
  VOID
  )
{
}

BOOLEAN
EFIAPI
AdmitUsbInterface (
  IN VOID   *Device,
  IN UINT8  *Descriptor,
  IN VOID   *Controller,
  IN UINT8  Port
  )
{
  return TRUE;
}

} // namespace BootPolicy
