/** @file
  Stand-in for MenuPresentationProtocol on the text console: a menu with
  arrow keys, Enter and hot keys (member 9), a list with message lines
  (member 3) and a text input box (member 4). ESC chooses nothing.
**/
#include <Library/CxxSupportLib.h>
#include <Protocol/MenuPresentation.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

constexpr UINTN  kMaxInput = 256;

EFI_INPUT_KEY
ReadKey (
  VOID
  )
{
  EFI_INPUT_KEY  Key = {};

  for ( ; ; ) {
    UINTN  Index = 0;
    gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
    if (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key))) {
      return Key;
    }
  }
}

UINTN
CountItems (
  IN MenuItem  **Items
  )
{
  UINTN  Count = 0;

  while ((Items != nullptr) && (Items[Count] != nullptr)) {
    ++Count;
  }

  return Count;
}

VOID
ShowLines (
  IN MenuMessageLine  **Lines
  )
{
  for (UINTN Index = 0; (Lines != nullptr) && (Lines[Index] != nullptr); ++Index) {
    CHAR16  *Text = nullptr;
    CopyMem (&Text, &Lines[Index]->Text, sizeof (Text));
    Print (u"  %s\n"_s, (Text != nullptr) ? Text : u""_s);
  }
}

/// Shows the items and lets the user choose; EFI_ABORTED on ESC.
EFI_STATUS
Choose (
  IN  CONST CHAR16     *Title,
  IN  MenuMessageLine  **Lines,
  IN  MenuItem         **Items,
  IN  CONST UINT16     *HotKeys,
  OUT UINTN            *Selection
  )
{
  UINTN  Count = CountItems (Items);

  if ((Count == 0) || (Selection == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN  Current = 0;
  for ( ; ; ) {
    Print (u"\n== %s ==\n"_s, (Title != nullptr) ? Title : u""_s);
    ShowLines (Lines);
    for (UINTN Index = 0; Index < Count; ++Index) {
      Print (u"%s %s\n"_s, (Index == Current) ? u">"_s : u" "_s, (Items[Index]->Text != nullptr) ? Items[Index]->Text : u""_s);
    }

    EFI_INPUT_KEY  Key = ReadKey ();
    if (Key.ScanCode == SCAN_ESC) {
      return EFI_ABORTED;
    }

    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      *Selection = static_cast<UINTN>(Items[Current]->Value);
      return EFI_SUCCESS;
    }

    if (Key.ScanCode == SCAN_UP) {
      Current = (Current == 0) ? Count - 1 : Current - 1;
    } else if (Key.ScanCode == SCAN_DOWN) {
      Current = (Current + 1) % Count;
    } else if ((Key.ScanCode != SCAN_NULL) && (HotKeys != nullptr)) {
      for (UINTN Index = 0; Index < Count; ++Index) {
        if (HotKeys[Index] == Key.ScanCode) {
          *Selection = static_cast<UINTN>(Items[Index]->Value);
          return EFI_SUCCESS;
        }
      }
    }
  }
}

EFI_STATUS
EFIAPI
SelectFromList (
  IN  CHAR16           *Title,
  IN  VOID             *Reserved1,
  IN  MenuMessageLine  **Lines,
  IN  MenuItem         **Items,
  IN  UINT8            Flag1,
  IN  UINT8            Flag2,
  IN  UINT16           Reserved2,
  OUT UINTN            *Selection,
  IN  UINT8            Flag3,
  IN  UINT8            Flag4
  )
{
  return Choose (Title, Lines, Items, nullptr, Selection);
}

EFI_STATUS
EFIAPI
ReadStringInput (
  IN  CHAR16           *Title,
  IN  UINTN            Reserved1,
  IN  MenuMessageLine  **Lines,
  IN  UINTN            Reserved2,
  IN  UINT16           MaxLength,
  OUT UINT16           *Length,
  OUT CHAR16           **Text
  )
{
  if ((Length == nullptr) || (Text == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Length = 0;
  *Text   = nullptr;
  ShowLines (Lines);

  CHAR16  Buffer[kMaxInput + 1];
  UINTN   Limit = (MaxLength < kMaxInput) ? MaxLength : kMaxInput;
  UINTN   Used  = 0;
  for ( ; ; ) {
    EFI_INPUT_KEY  Key = ReadKey ();
    if (Key.ScanCode == SCAN_ESC) {
      Print (u"\n"_s);
      return EFI_ABORTED;
    }

    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      break;
    }

    if ((Key.UnicodeChar == CHAR_BACKSPACE) && (Used > 0)) {
      --Used;
      Print (u"\b \b"_s);
    } else if ((Key.UnicodeChar >= 0x20) && (Used < Limit)) {
      Buffer[Used++] = Key.UnicodeChar;
      Print (u"%c"_s, Key.UnicodeChar);
    }
  }

  Print (u"\n"_s);
  Buffer[Used] = 0;
  *Text        = static_cast<CHAR16 *>(AllocateCopyPool ((Used + 1) * sizeof (CHAR16), Buffer));
  if (*Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  *Length = static_cast<UINT16>(Used);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SelectFromMenu (
  IN  CHAR16    *Title,
  IN  VOID      *Reserved1,
  IN  VOID      *Reserved2,
  IN  MenuItem  **Items,
  IN  UINT16    *HotKeys,
  IN  UINT8     Flag1,
  IN  UINT8     Flag2,
  IN  UINT16    Reserved3,
  OUT UINTN     *Selection,
  IN  UINT8     Flag3,
  IN  UINT8     Flag4
  )
{
  return Choose (Title, nullptr, Items, HotKeys, Selection);
}

EFI_STATUS
EFIAPI
NotProvided (
  VOID
  )
{
  return EFI_UNSUPPORTED;
}

constinit QZ_MENU_PRESENTATION_PROTOCOL  mMenuPresentation = {
  NotProvided, NotProvided, NotProvided, SelectFromList, ReadStringInput,
  NotProvided, NotProvided, NotProvided, NotProvided, SelectFromMenu
};

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
MenuPresentationStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_HANDLE  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzMenuPresentationProtocolGuid, &StandIn::mMenuPresentation, nullptr);
}
