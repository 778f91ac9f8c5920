/** @file
  Stand-in for the platform's message box and dialog notification: prints
  the box's title and lines and waits until one of its accepted keys is
  pressed; prints each dialog notification with the caller's GUID.
**/
#include <Library/CxxSupportLib.h>
#include <Protocol/DialogNotify.h>
#include <Protocol/MessageBox.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

// A key counts when both fields agree, so an entry for Enter with scan code 0 and carriage return
// isn't matched by a terminal's line feed.
BOOLEAN
Accepted (
  IN CONST EFI_INPUT_KEY  &Key,
  IN CONST EFI_INPUT_KEY  *AcceptedKeys,
  IN UINTN                KeyCount
  )
{
  for (UINTN Index = 0; Index < KeyCount; ++Index) {
    if ((AcceptedKeys[Index].ScanCode == Key.ScanCode) && (AcceptedKeys[Index].UnicodeChar == Key.UnicodeChar)) {
      return TRUE;
    }
  }

  return FALSE;
}

EFI_STATUS
EFIAPI
ShowMessage (
  IN  CONST CHAR16         *Title,
  IN  CONST CHAR16         **Lines,
  IN  UINTN                LineCount,
  IN  CONST EFI_INPUT_KEY  *AcceptedKeys,
  IN  UINTN                KeyCount,
  IN  BOOLEAN              Flag1,
  IN  UINTN                Value,
  OUT UINTN                *Output,
  IN  BOOLEAN              Flag2
  )
{
  Print (u"[message-box] title \"%s\", %u lines\n"_s, (Title != nullptr) ? Title : u""_s, LineCount);
  for (UINTN Index = 0; (Lines != nullptr) && (Index < LineCount); ++Index) {
    Print (u"[message-box] | %s\n"_s, (Lines[Index] != nullptr) ? Lines[Index] : u""_s);
  }

  // Checked after the text is printed, so a box without accepted keys still shows its lines. With
  // no key to match, the loop below could never end.
  if ((AcceptedKeys == nullptr) || (KeyCount == 0) || (gST->ConIn == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  Print (u"[message-box] waiting for a key\n"_s);
  for (;;) {
    UINTN  Index = 0;
    gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
    EFI_INPUT_KEY  Key;
    // Key holds nothing usable unless the read succeeds, so a failed read goes back to waiting
    // before Accepted looks at it.
    if (EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key))) {
      continue;
    }

    // Other keys are swallowed silently and the wait goes on. *Output doesn't tell which key it
    // was; it is set to 0.
    if (Accepted (Key, AcceptedKeys, KeyCount)) {
      Print (u"[message-box] key accepted\n"_s);
      if (Output != nullptr) {
        *Output = 0;
      }

      return EFI_SUCCESS;
    }
  }
}

QZ_MESSAGE_BOX_PROTOCOL  mMessageBox = { ShowMessage };

EFI_STATUS
EFIAPI
DialogStarting (
  IN CONST EFI_GUID  *CallerId
  )
{
  Print (u"[dialog] starting for %g\n"_s, CallerId);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
DialogEnded (
  IN CONST EFI_GUID  *CallerId
  )
{
  Print (u"[dialog] ended for %g\n"_s, CallerId);
  return EFI_SUCCESS;
}

// Member order is the interface: start first, end second. Both print and succeed, keeping no
// record of open dialogs.
QZ_DIALOG_NOTIFY_PROTOCOL  mDialogNotify = { DialogStarting, DialogEnded };

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
MessageBoxStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_HANDLE  Handle = nullptr;
  // A null Handle makes the firmware create one, and both protocols land on it. The call installs
  // both or neither; the closing nullptr ends the list of pairs.
  return gBS->InstallMultipleProtocolInterfaces (
                &Handle,
                &gQzMessageBoxProtocolGuid,
                &StandIn::mMessageBox,
                &gQzDialogNotifyProtocolGuid,
                &StandIn::mDialogNotify,
                nullptr
                );
}
