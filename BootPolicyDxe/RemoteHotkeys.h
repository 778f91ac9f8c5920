/** @file
  Remote-management hot keys F4 (CIRA) and F6 (MEBx setup), the startup-menu
  actions behind them and the USB admission callback.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/SimpleTextInEx.h>
}

namespace BootPolicy {

EFI_STATUS
GetHotkeyPromptString (
  IN OUT UINTN  *Index,
  OUT    CHAR16 **String
  );

EFI_STATUS
HandleRemoteHotkey (
  IN EFI_KEY_DATA  *Key
  );

EFI_STATUS
GetRemoteHotkeys (
  OUT UINTN         *Count,
  OUT EFI_KEY_DATA  **Keys
  );

/// Notify function: registers the hot keys with every text input device.
VOID
EFIAPI
RegisterHotkeyNotifications (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

/// Startup-menu actions of the CIRA (F4) and ME setup (F6) entries.
VOID EFIAPI RequestCira (VOID);
VOID EFIAPI RequestMebx (VOID);

/// USB device policy callback: TRUE admits the interface.
BOOLEAN
EFIAPI
AdmitUsbInterface (
  IN VOID   *Device,
  IN UINT8  *Descriptor,
  IN VOID   *Controller,
  IN UINT8  Port
  );

} // namespace BootPolicy
