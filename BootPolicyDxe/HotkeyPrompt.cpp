/** @file
  The hot keys as BootPolicyProtocol offers them to the boot manager: the
  prompt line, the key list and the action on a key.
**/
#include "RemoteHotkeys.h"
#include "MeSettings.h"
#include "ModuleState.h"
#include "RemoteRequests.h"

#include <Library/CxxSupportLib.h>
#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace BootPolicy {
namespace {

constexpr const CHAR16  *kPromptWithCira =
  u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu."_s;
constexpr const CHAR16  *kPromptMebxOnly =
  u"\n\nPress [F6] to enter the MEBx Setup Menu."_s;

/// The key list: F4 then F6, 12 bytes apart.
constexpr UINTN  kHotkeyCount = 2;
constexpr UINTN  kCiraKey     = 0;
constexpr UINTN  kMebxKey     = 1;
static_assert (sizeof (EFI_KEY_DATA) == 12);

/// F4 is offered when the ME settings allow it, whether or not CIRA is
/// enabled.
BOOLEAN
PromptOffersCira (
  VOID
  )
{
  return (BOOLEAN)((gModule.MeSettingsEntry != nullptr) && gModule.MebxSetupRead &&
                   ((gModule.MeSettingsEntry->RequestFlags & QZ_ME_REQUEST_HIDE_F4) == 0) &&
                   (gModule.MebxSetup[kMebxOfferCiraByte] == 1));
}

VOID
SetHotkey (
  OUT EFI_KEY_DATA  &Key,
  IN  UINT16        ScanCode
  )
{
  Key.Key.ScanCode            = ScanCode;
  Key.Key.UnicodeChar         = CHAR_NULL;
  Key.KeyState.KeyShiftState  = EFI_SHIFT_STATE_VALID;
  Key.KeyState.KeyToggleState = 0;
}

} // namespace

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
  RunBindingStep ();
  ReadMebxSetupCopy ();
  if (!HotkeysAvailable () || (*Index != 0)) {
    return EFI_NOT_FOUND;
  }

  *String = const_cast<CHAR16 *>(PromptOffersCira () ? kPromptWithCira : kPromptMebxOnly);
  *Index  = 1;
  return EFI_SUCCESS;
}

EFI_STATUS
HandleRemoteHotkey (
  IN EFI_KEY_DATA  *Key
  )
{
  if (gModule.F6Handled || gModule.F4Handled) {
    return EFI_NOT_FOUND;
  }

  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  RunBindingStep ();
  ReadMebxSetupCopy ();
  if (!HotkeysAvailable ()) {
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Status = EFI_NOT_FOUND;
  //
  // The flag goes up first: the password prompt behind RequestMebx lets
  // other key notifications run, and they must find F6 already taken.
  //
  if (Key->Key.ScanCode == SCAN_F6) {
    gModule.F6Handled = TRUE;
    RequestMebx ();
    Status = EFI_SUCCESS;
  }

  if ((gModule.CiraEnabled != 0) && (Key->Key.ScanCode == SCAN_F4)) {
    gModule.F4Handled = TRUE;
    RequestCira ();
    Status = EFI_SUCCESS;
  }

  return Status;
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

  ReadMebxSetupCopy ();
  *Count = 0;
  *Keys  = nullptr;
  if (!IsMeReady ()) {
    return EFI_NOT_FOUND;
  }

  auto  *List = static_cast<EFI_KEY_DATA *>(AllocateZeroPool (kHotkeyCount * sizeof (EFI_KEY_DATA)));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  SetHotkey (List[kMebxKey], SCAN_F6);
  if (gModule.CiraEnabled != 0) {
    SetHotkey (List[kCiraKey], SCAN_F4);
  }

  *Count = kHotkeyCount;
  *Keys  = List;
  return EFI_SUCCESS;
}

} // namespace BootPolicy
