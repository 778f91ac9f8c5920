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

//
// ---- BootPolicyProtocol slots 12 to 14: the prompt line, the key list and
//      the action on a key.
//

/// Iterates the prompt line: with *Index 0 gives the line and sets *Index
/// to 1; EFI_NOT_FOUND after that or while the hot keys are unavailable.
/// The string is a constant of the driver.
EFI_STATUS
GetHotkeyPromptString (
  IN OUT UINTN  *Index,
  OUT    CHAR16 **String
  );

/// Acts on F6 or F4 (only Key->Key.ScanCode is read); the first key acted
/// on ends hot-key handling for both.
EFI_STATUS
HandleRemoteHotkey (
  IN EFI_KEY_DATA  *Key
  );

/// The two hot keys (F4, F6) in a new pool buffer owned by the caller; the
/// F4 entry stays zero while CIRA is disabled.
EFI_STATUS
GetRemoteHotkeys (
  OUT UINTN         *Count,
  OUT EFI_KEY_DATA  **Keys
  );

//
// ---- Key notifications on the text input devices.
//

/// Notify function armed by the hot-key callback for SimpleTextInputEx installations:
/// registers both hot keys with every new text input device.
VOID
EFIAPI
RegisterHotkeyNotifications (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

/// Key notification function: the hot key goes to HandleHotkey.
EFI_STATUS
EFIAPI
OnHotkeyPressed (
  IN EFI_KEY_DATA  *Key
  );

//
// ---- Requests to the ME (also the startup-menu entries' actions).
//

/// Asks the ME for a CIRA session.
VOID EFIAPI RequestCira (VOID);

/// Asks the ME for its BIOS extension setup; the administrator password
/// confirms the request once the MEBx can be entered.
VOID EFIAPI RequestMebx (VOID);

/// Confirms the MEBx request now when the MEBx readiness interface is
/// installed, otherwise when it gets installed.
EFI_STATUS
EnterMebxWhenReady (
  VOID
  );

/// Asks for the administrator password and, when it is accepted, marks the
/// MEBx request as confirmed. Also the readiness notification's function.
VOID
EFIAPI
ConfirmMebxRequest (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

//
// ---- USB admission: the ME's USB redirection port and USB mass storage.
//

/// Platform controller hub classes; the class names the USB port of the
/// ME's USB redirection device.
inline constexpr UINT8  kPchClass1     = 1;   ///< redirection device on port index 15
inline constexpr UINT8  kPchClass2     = 2;   ///< redirection device on port index 11
inline constexpr UINT8  kPchClassOther = 3;   ///< no redirection port known

/// The controller hub class from the device id of bus 0, device 0x1F,
/// function 0; a class 1 or 2 is kept, class 3 is looked up again.
UINT8
GetPchClass (
  VOID
  );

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
