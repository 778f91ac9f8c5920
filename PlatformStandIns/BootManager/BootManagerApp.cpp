/** @file
  Stand-in for the platform boot manager's boot device selection: reads back
  the hook record the boot policy driver filled, calls its callbacks in
  the order a boot manager does (console and hot-key arming, remote request
  dispatch, option ROMs, ME status), announces the boot start, shows the boot
  prompt and starts LaunchMenuApp by its firmware file GUID on ESC; then
  boots BootNext, when one is set.

  Scenario variable "BootManagerScenario": prompt=N waits N seconds for a
  key (default 3); roms=0 switches the firmware option ROMs off, and
  storage-roms=N, other-roms=N are the add-in card ROM callback's two
  arguments (default 1 and 0).
**/
extern "C" {
#include <PiDxe.h>
}

#include "BootNextStart.h"
#include "../Include/StandInScenario.h"
#include <Library/CxxSupportLib.h>
#include <Protocol/AmtPlatformPolicy.h>
#include <Protocol/BootPolicy.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/PlatformBootManagerHook.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/GlobalVariable.h>
}

namespace StandIn {
namespace {

// Plays a boot manager against the hook record and writes the outcome of its steps as trace lines.
// BootManagerMain finds the record and the optional policy protocol once and passes them to the
// helpers; no state is kept at file scope. The record is dumped before the first callback runs, so
// the trace shows it as it was found. A missing or unfilled record ends the run early. Otherwise
// the callbacks, the boot start announcement, the key prompt and BootNext follow in that fixed
// order.
VOID
PrintPath (
  IN CONST CHAR16                    *Label,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  if (Path == nullptr) {
    Trace (u"[boot-manager] %s: (none)\n"_s, Label);
    return;
  }

  CHAR16  *Text = ConvertDevicePathToText (Path, FALSE, TRUE);
  Trace (u"[boot-manager] %s: %s (%u bytes)\n"_s, Label, (Text != nullptr) ? Text : u"?"_s, GetDevicePathSize (Path));
  if (Text != nullptr) {
    FreePool (Text);
  }
}

// Both ends are included: From 0xB9 to 0xBF compares seven bytes, and equal ends compare one.
BOOLEAN
BytesAre (
  IN CONST UINT8  *Bytes,
  IN UINTN        From,
  IN UINTN        To,
  IN UINT8        Value
  )
{
  for (UINTN Index = From; Index <= To; ++Index) {
    if (Bytes[Index] != Value) {
      return FALSE;
    }
  }

  return TRUE;
}

// Reads the record both through its named fields and through raw byte offsets, so a change to the
// structure's layout must be matched by the offsets here. It calls none of the callbacks.
VOID
ReadBackHookRecord (
  IN QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook
  )
{
  auto  *Bytes = reinterpret_cast<UINT8 *>(Hook);

  PrintPath (u"hook 0x00"_s, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Hook->UsbKeyboardPath));
  PrintPath (u"hook 0x0F"_s, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Hook->Ps2KeyboardPath));
  PrintPath (u"hook 0x31"_s, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Hook->PanelOutputPath));
  // The offset shown, 0x47, is not a multiple of 4, so the value is read with the unaligned helper
  // and not through a plain UINT32 pointer.
  Trace (u"[boot-manager] hook 0x47 _ADR: 0x%08X\n"_s, ReadUnaligned32 (reinterpret_cast<UINT32 *>(Bytes + QZ_HOOK_PANEL_ADR_OFFSET)));
  // The table has no count: an entry with a null DevicePath ends it. A null table prints nothing.
  // The connect table below follows the same rule.
  for (const QZ_HOOK_CONSOLE_ENTRY *Entry = Hook->ConsoleTable; (Entry != nullptr) && (Entry->DevicePath != nullptr); ++Entry) {
    Trace (u"[boot-manager] console kind %u:"_s, Entry->Kind);
    PrintPath (u"console"_s, Entry->DevicePath);
  }

  for (const QZ_HOOK_CONNECT_ENTRY *Entry = Hook->ConnectTable; (Entry != nullptr) && (Entry->DevicePath != nullptr); ++Entry) {
    Trace (u"[boot-manager] connect value %u:"_s, Entry->Value);
    PrintPath (u"connect"_s, Entry->DevicePath);
  }

  PrintPath (u"hook 0x60"_s, Hook->SataControllerPath);
  PrintPath (u"hook 0x68"_s, Hook->LanControllerPath);
  PrintPath (u"hook 0x70"_s, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Hook->SerialTerminalPath));
  Trace (u"[boot-manager] hook 0xE0 GUID: %g\n"_s, &Hook->HookDataGuid);
  Trace (u"[boot-manager] hook values: %u %u %u\n"_s, Hook->Value100, Hook->Value110, Hook->Value120);

  // Tests that the pointers are set, nothing more; whether the callbacks work shows when
  // BootManagerMain calls them.
  BOOLEAN  CallbacksSet = (Hook->NoRemoteBoot != nullptr) && (Hook->ArmConsoleRedirection != nullptr) &&
                          (Hook->Nothing != nullptr) && (Hook->RemoteRequestDispatch != nullptr) &&
                          (Hook->ArmHotkeys != nullptr) && (Hook->FitConsole != nullptr) &&
                          (Hook->FirmwareOptionRoms != nullptr) && (Hook->AddInCardRoms != nullptr) &&
                          (Hook->SetupEntryTest != nullptr) && (Hook->MeFirmwareStatus != nullptr);
  Trace (u"[boot-manager] hook callbacks: %a\n"_s, CallbacksSet ? "all set" : "MISSING");

  // Checks that the byte ranges between the fields still hold 0x5A. Both ends count, so 0x138 to
  // 0x167 is 48 bytes. ReservedDescriptions is tested for null before its Count is read, and it
  // must still report 2 entries.
  BOOLEAN  Untouched = BytesAre (Bytes, 0x4F, 0x4F, 0x5A) && BytesAre (Bytes, 0xB9, 0xBF, 0x5A) &&
                       BytesAre (Bytes, 0x101, 0x107, 0x5A) && BytesAre (Bytes, 0x111, 0x117, 0x5A) &&
                       BytesAre (Bytes, 0x121, 0x127, 0x5A) && BytesAre (Bytes, 0x138, 0x167, 0x5A) &&
                       (Hook->ReservedDescriptions != nullptr) && (Hook->ReservedDescriptions->Count == 2);
  Trace (u"[boot-manager] hook bytes not ours: %a\n"_s, Untouched ? "intact" : "CHANGED");
}

/// Prints the Secure Boot state and the variables that switch it:
///   [boot-manager] SecureBoot=<n> SecureBootEnable=<n> RestoreBootSettings=<n>
/// (a value is "absent" when its variable cannot be read).
VOID
PrintSecureBootState (
  VOID
  )
{
  static constexpr EFI_GUID  kSecureBootEnableGuid    = { 0xF0A30BC7, 0xAF08, 0x4556, { 0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44 } };
  static constexpr EFI_GUID  kRestoreBootSettingsGuid = { 0x118B3C6F, 0x98D6, 0x4D05, { 0x96, 0xB2, 0x90, 0xE4, 0xCB, 0xB7, 0x40, 0x34 } };
  struct Shown {
    const CHAR16    *Name;
    const EFI_GUID  *Guid;
  };
  // The name and GUID go together, as the same name under another GUID is a different variable.
  const Shown  Variables[] = {
    { u"SecureBoot"_s, &gEfiGlobalVariableGuid },
    { u"SecureBootEnable"_s, &kSecureBootEnableGuid },
    { u"RestoreBootSettings"_s, &kRestoreBootSettingsGuid },
  };

  Trace (u"[boot-manager]"_s);
  for (const Shown &Variable : Variables) {
    // The buffer takes one byte. A variable with more data fails with EFI_BUFFER_TOO_SMALL and is
    // therefore shown as "absent" too.
    UINT8  Value = 0;
    UINTN  Size  = sizeof (Value);
    if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(Variable.Name), const_cast<EFI_GUID *>(Variable.Guid), nullptr, &Size, &Value))) {
      Trace (u" %s=absent"_s, Variable.Name);
    } else {
      Trace (u" %s=%u"_s, Variable.Name, Value);
    }
  }

  Trace (u"\n"_s);
}

/// Waits up to Seconds for a key; TRUE with the key when one came.
BOOLEAN
WaitForKey (
  IN  UINTN          Seconds,
  OUT EFI_INPUT_KEY  *Key
  )
{
  EFI_EVENT  Timer = nullptr;

  // Without a timer the wait would have no end, so a failure here counts as no key pressed.
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    return FALSE;
  }

  // Timer units are 100 ns, so one second is 10,000,000 units and the default of 3 seconds gives
  // 30,000,000.
  gBS->SetTimer (Timer, TimerRelative, Seconds * 10000000ULL);
  // The order matters: index 0 is the key and index 1 the timer, and the loop below goes by that
  // number. Events are checked from the front, so a waiting key wins over a timer that has run
  // out.
  EFI_EVENT  Events[2] = { gST->ConIn->WaitForKey, Timer };
  BOOLEAN    Pressed   = FALSE;
  UINTN      Index     = 0;
  while (!EFI_ERROR (gBS->WaitForEvent (2, Events, &Index)) && (Index == 0)) {
    // The key event can be signalled with no key to read, for instance for a bare shift key. The
    // loop then waits again on the same timer, so the total time does not grow.
    if (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, Key))) {
      Pressed = TRUE;
      break;
    }
  }

  gBS->CloseEvent (Timer);
  return Pressed;
}

// Finds the menu application by file GUID in the firmware volumes, loads it from there and runs
// it. Failure to find or load it comes back as the status, as does the application's own exit
// status.
EFI_STATUS
StartLaunchMenu (
  VOID
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Path   = nullptr;
  EFI_STATUS                Status  = GetFileDevicePathFromAnyFv (&gQzLaunchMenuAppFileGuid, EFI_SECTION_PE32, 0, &Path);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_HANDLE  Image = nullptr;
  Status = gBS->LoadImage (TRUE, gImageHandle, Path, nullptr, 0, &Image);
  // The path was allocated by the search and serves just for the load, so it is released before
  // the load status is tested and is freed on both ways out.
  FreePool (Path);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Returns when the application exits, so the boot manager stands still while the menu is open.
  return gBS->StartImage (Image, nullptr, nullptr);
}

VOID
ShowBootPrompt (
  IN QZ_BOOT_POLICY_PROTOCOL  *Policy,
  IN UINTN                    Seconds
  )
{
  Print (u"Press ESC for Startup Menu\n"_s);
  if (Policy != nullptr) {
    UINTN   Index  = 0;
    CHAR16  *Extra = nullptr;
    // The loop does not advance Index itself; it passes its address and relies on GetPromptString
    // to move it. An error or a null string ends the list.
    while (!EFI_ERROR (Policy->GetPromptString (&Index, &Extra)) && (Extra != nullptr)) {
      Print (u"%s\n"_s, Extra);
    }
  }

  EFI_INPUT_KEY  Key;
  // Key is filled in only when WaitForKey returns TRUE, so it must not be read after a timeout.
  if (!WaitForKey (Seconds, &Key)) {
    return;
  }

  // ESC is handled here and returns, so the policy's hot-key handler does not see it.
  if (Key.ScanCode == SCAN_ESC) {
    Trace (u"[boot-manager] starting the startup menu\n"_s);
    Trace (u"[boot-manager] startup menu returned: %r\n"_s, StartLaunchMenu ());
    return;
  }

  if (Policy != nullptr) {
    // ReadKeyStroke delivers no shift or toggle state, so those fields are zeroed and the handler
    // sees them as not valid.
    EFI_KEY_DATA  KeyData = {};
    KeyData.Key = Key;
    Trace (u"[boot-manager] hot key 0x%x: %r\n"_s, Key.ScanCode, Policy->HandleHotkey (&KeyData));
  }
}

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
BootManagerMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;

  Scenario  Manager;
  // Read first, because the option ROM switches and the prompt time below are taken from it.
  ReadScenario (u"BootManagerScenario"_s, Manager);

  QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzPlatformBootManagerHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hook))) ||
      (Hook == nullptr))
  {
    Trace (u"[boot-manager] no hook record\n"_s);
    return EFI_NOT_FOUND;
  }

  ReadBackHookRecord (Hook);
  PrintSecureBootState ();

  QZ_BOOT_POLICY_PROTOCOL  *Policy = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzBootPolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Policy)))) {
    // The policy protocol is optional: with a null pointer ShowBootPrompt leaves out the extra
    // prompt lines and the hot-key call.
    Policy = nullptr;
  }

  Trace (u"[boot-manager] BootPolicyProtocol: %a\n"_s, (Policy != nullptr) ? "installed" : "missing");

  QZ_AMT_PLATFORM_POLICY_PROTOCOL  *Amt = nullptr;
  if (!EFI_ERROR (gBS->LocateProtocol (&gQzAmtPlatformPolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Amt))) &&
      (Amt != nullptr))
  {
    Trace (u"[boot-manager] AMT policy CIRA byte: 0x%02X\n"_s, Amt->CiraEnabled);
  }

  // A marker protocol says what it has to say by being installed. Only the status is used, since
  // its interface may be null.
  VOID  *Marker = nullptr;
  Trace (
    u"[boot-manager] full boot request: %a\n"_s,
    EFI_ERROR (gBS->LocateProtocol (&gQzFullBootRequestMarkerGuid, nullptr, &Marker)) ? "no" : "yes"
    );

  // The record can exist before its callbacks are filled in. Going on would call through null
  // pointers, so the run stops here.
  if (Hook->NoRemoteBoot == nullptr) {
    Trace (u"[boot-manager] hook record not filled\n"_s);
    return EFI_NOT_READY;
  }

  //
  // Consoles and hot keys first (announcing the connected consoles), then
  // requests, option ROMs and ME status.
  //
  Trace (u"[boot-manager] E: hot keys armed, event %a\n"_s, (Hook->ArmHotkeys () != nullptr) ? "created" : "none");
  Trace (u"[boot-manager] B: console redirection armed: %r\n"_s, Hook->ArmConsoleRedirection ());
  EFI_HANDLE  ConsoleConnect = nullptr;
  // The null handle makes the firmware create a new one. The protocol has no interface; installing
  // it is the message, as it signals the events registered for that GUID.
  gBS->InstallMultipleProtocolInterfaces (&ConsoleConnect, &gQzConsoleConnectAnnouncementProtocolGuid, nullptr, nullptr);
  Hook->FitConsole ();
  Hook->Nothing ();
  Trace (u"[boot-manager] A: no remote boot: %a\n"_s, Hook->NoRemoteBoot () ? "TRUE" : "FALSE");
  Trace (u"[boot-manager] I: setup entry: %a\n"_s, Hook->SetupEntryTest () ? "TRUE" : "FALSE");
  Trace (u"[boot-manager] D: remote request dispatch: %r\n"_s, Hook->RemoteRequestDispatch ());
  // Without a "roms" token the default 1 passes TRUE; "roms=0" passes FALSE.
  Hook->FirmwareOptionRoms (TokenValue (Manager, "roms", 1) != 0);
  // With neither token set the call gets TRUE for storage ROMs and FALSE for the others.
  Hook->AddInCardRoms (TokenValue (Manager, "storage-roms", 1) != 0, TokenValue (Manager, "other-roms", 0) != 0);
  Trace (u"[boot-manager] J: ME status: %r\n"_s, Hook->MeFirmwareStatus ());

  EFI_HANDLE  BootStart = nullptr;
  // Announced after the callbacks and before the prompt, so listeners have been notified by the
  // time a key can start the menu.
  gBS->InstallMultipleProtocolInterfaces (&BootStart, &gQzBootStartAnnouncementProtocolGuid, nullptr, nullptr);

  ShowBootPrompt (Policy, static_cast<UINTN>(TokenValue (Manager, "prompt", 3)));
  Trace (u"[boot-manager] continuing normal boot\n"_s);
  // The option is tried while the arguments are worked out, so this line appears after
  // BootNextOption has returned.
  Trace (u"[boot-manager] BootNext: %r\n"_s, BootNextOption ());
  // The BootNext status goes to the trace alone; the caller gets success whatever became of that
  // option.
  return EFI_SUCCESS;
}
