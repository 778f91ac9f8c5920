/** @file
  Stand-in for MenuPresentationProtocol on the text console (the serial
  terminal and the graphics console alike, through ConOut):

    member 9  SelectFromMenu   a full-screen menu: title, items, the
                               highlighted selection (starting on the item
                               whose value *Selection holds), Up/Down/Home/
                               End and Enter, and the hot-key array
                               (HotKeys[n] selects item n)
    member 3  SelectFromList   the same with message lines above the items
    member 4  ReadStringInput  a text input box under its message lines,
                               at most MaxLength characters; a non-zero
                               fourth argument hides what is typed ("*")

  ESC chooses nothing (EFI_ABORTED). As a platform menu service it also
  watches for the boot-menu entry notification (a trace line). Not product
  code.
**/
#include "../Include/StandInScenario.h"
#include <Library/CxxSupportLib.h>
#include <Protocol/MenuPresentation.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

// Caps ReadStringInput whatever MaxLength asks for; it sizes the stack buffer, which has one more
// element for the terminator.
constexpr UINTN  kMaxInput       = 256;
constexpr UINTN  kNormal         = EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK;
constexpr UINTN  kHighlighted    = EFI_BLACK | EFI_BACKGROUND_LIGHTGRAY;
constexpr UINTN  kTitle          = EFI_WHITE | EFI_BACKGROUND_BLUE;
constexpr UINTN  kItemColumn     = 4;
constexpr UINTN  kFirstLineRow   = 2;

// Blocks until a key is read. A signalled WaitForKey doesn't guarantee a keystroke, because
// ReadKeyStroke can still answer EFI_NOT_READY, so an error leads back to the wait.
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

BOOLEAN
IsEnter (
  IN CONST EFI_INPUT_KEY  &Key
  )
{
  return (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) || (Key.UnicodeChar == CHAR_LINEFEED);
}

// The array ends at its first null pointer; a null array counts as empty, which Choose then
// rejects.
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

CONST CHAR16 *
OrEmpty (
  IN CONST CHAR16  *Text
  )
{
  return (Text != nullptr) ? Text : u""_s;
}

// Copies the pointer's bytes, which works at any alignment of Text inside the structure. A null
// text becomes an empty string.
CONST CHAR16 *
LineText (
  IN CONST MenuMessageLine  *Line
  )
{
  CHAR16  *Text = nullptr;

  CopyMem (&Text, &Line->Text, sizeof (Text));
  return OrEmpty (Text);
}

VOID
PrintAt (
  IN UINTN         Column,
  IN UINTN         Row,
  IN UINTN         Attribute,
  IN CONST CHAR16  *Text
  )
{
  gST->ConOut->SetCursorPosition (gST->ConOut, Column, Row);
  gST->ConOut->SetAttribute (gST->ConOut, Attribute);
  gST->ConOut->OutputString (gST->ConOut, const_cast<CHAR16 *>(Text));
  gST->ConOut->SetAttribute (gST->ConOut, kNormal);
}

/// Clears the screen and draws the title bar and the message lines; returns
/// the first row below them.
UINTN
DrawFrame (
  IN CONST CHAR16     *Title,
  IN MenuMessageLine  **Lines
  )
{
  gST->ConOut->SetAttribute (gST->ConOut, kNormal);
  gST->ConOut->ClearScreen (gST->ConOut);
  // The cursor is hidden while a menu is drawn; LeaveScreen turns it back on, so each way out of a
  // screen has to go through it.
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  PrintAt (0, 0, kTitle, u"  "_s);
  PrintAt (2, 0, kTitle, OrEmpty (Title));
  PrintAt (2 + StrLen (OrEmpty (Title)), 0, kTitle, u"  "_s);

  UINTN  Row = kFirstLineRow;
  for (UINTN Index = 0; (Lines != nullptr) && (Lines[Index] != nullptr); ++Index) {
    PrintAt (2, Row++, kNormal, LineText (Lines[Index]));
  }

  // With message lines a blank row separates them from what follows: three lines fill rows 2 to 4
  // and the result is 6. Without them the result is row 2 itself.
  return (Row == kFirstLineRow) ? Row : Row + 1;
}

// Pads the text with a space on both sides. Both states cover the same cells, so redrawing with
// Highlighted FALSE removes the whole bar.
VOID
DrawItem (
  IN MenuItem  **Items,
  IN UINTN     Index,
  IN UINTN     FirstRow,
  IN BOOLEAN   Highlighted
  )
{
  PrintAt (kItemColumn - 1, FirstRow + Index, Highlighted ? kHighlighted : kNormal, u" "_s);
  PrintAt (kItemColumn, FirstRow + Index, Highlighted ? kHighlighted : kNormal, OrEmpty (Items[Index]->Text));
  PrintAt (kItemColumn + StrLen (OrEmpty (Items[Index]->Text)), FirstRow + Index, Highlighted ? kHighlighted : kNormal, u" "_s);
}

VOID
LeaveScreen (
  VOID
  )
{
  gST->ConOut->SetAttribute (gST->ConOut, kNormal);
  gST->ConOut->ClearScreen (gST->ConOut);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
}

/// Shows the items and lets the user choose; EFI_ABORTED on ESC.
EFI_STATUS
Choose (
  IN     CONST CHAR16     *Title,
  IN     MenuMessageLine  **Lines,
  IN     MenuItem         **Items,
  IN     CONST UINT16     *HotKeys,
  IN OUT UINTN            *Selection
  )
{
  UINTN  Count = CountItems (Items);

  if ((Count == 0) || (Selection == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // An item whose value equals *Selection starts highlighted, the first one on duplicates; if none
  // matches, item 0 does. The caller must therefore set *Selection before the call, though the
  // protocol functions mark it OUT.
  UINTN  Current = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Items[Index]->Value == *Selection) {
      Current = Index;
      break;
    }
  }

  UINTN  FirstRow = DrawFrame (Title, Lines);
  for (UINTN Index = 0; Index < Count; ++Index) {
    DrawItem (Items, Index, FirstRow, Index == Current);
  }

  PrintAt (2, FirstRow + Count + 1, kNormal, u"Up/Down/Home/End: move   Enter: choose   Esc: back"_s);

  for ( ; ; ) {
    EFI_INPUT_KEY  Key    = ReadKey ();
    UINTN          Chosen = Count;

    // ESC is tested before the hot keys, so a hot key equal to SCAN_ESC can't select anything.
    // *Selection keeps the caller's value.
    if (Key.ScanCode == SCAN_ESC) {
      LeaveScreen ();
      return EFI_ABORTED;
    }

    if (IsEnter (Key)) {
      Chosen = Current;
    } else if ((Key.ScanCode != SCAN_NULL) && (HotKeys != nullptr)) {
      // HotKeys is matched by scan code and needs at least Count entries. SCAN_NULL is kept out
      // above, so ordinary characters, which carry that scan code, don't match a zero entry.
      for (UINTN Index = 0; Index < Count; ++Index) {
        if (HotKeys[Index] == Key.ScanCode) {
          Chosen = Index;
          break;
        }
      }
    }

    if (Chosen < Count) {
      *Selection = static_cast<UINTN>(Items[Chosen]->Value);
      LeaveScreen ();
      return EFI_SUCCESS;
    }

    UINTN  Next = Current;
    // Movement wraps at both ends. Up at item 0 is handled apart because Current is unsigned and 0
    // - 1 would become a huge index; with five items Down at 4 gives 5 % 5 = 0.
    switch (Key.ScanCode) {
      case SCAN_UP:   Next = (Current == 0) ? Count - 1 : Current - 1; break;
      case SCAN_DOWN: Next = (Current + 1) % Count; break;
      case SCAN_HOME: Next = 0; break;
      case SCAN_END:  Next = Count - 1; break;
      default:        break;
    }

    if (Next != Current) {
      DrawItem (Items, Current, FirstRow, FALSE);
      DrawItem (Items, Next, FirstRow, TRUE);
      Current = Next;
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

// Returns the typed text in pool memory that the caller frees. Enter on an empty line succeeds
// with Length 0 and an allocated empty string; ESC leaves *Text null and *Length 0.
EFI_STATUS
EFIAPI
ReadStringInput (
  IN  CHAR16           *Title,
  IN  UINTN            Reserved1,
  IN  MenuMessageLine  **Lines,
  IN  UINTN            HideTyped,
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
  UINTN  Row = DrawFrame (Title, Lines);
  PrintAt (2, Row, kNormal, u"> "_s);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);

  CHAR16  Buffer[kMaxInput + 1];
  UINTN   Limit = (MaxLength < kMaxInput) ? MaxLength : kMaxInput;
  UINTN   Used  = 0;
  for ( ; ; ) {
    EFI_INPUT_KEY  Key = ReadKey ();
    if (Key.ScanCode == SCAN_ESC) {
      ZeroMem (Buffer, sizeof (Buffer));
      LeaveScreen ();
      return EFI_ABORTED;
    }

    if (IsEnter (Key)) {
      break;
    }

    // Backspace on an empty line falls through to the next test and is dropped there, as its code
    // 8 is below 0x20. The echo steps back, blanks the character and steps back again.
    if ((Key.UnicodeChar == CHAR_BACKSPACE) && (Used > 0)) {
      --Used;
      Print (u"\b \b"_s);
    } else if ((Key.UnicodeChar >= 0x20) && (Used < Limit)) {
      Buffer[Used++] = Key.UnicodeChar;
      Print (u"%c"_s, (HideTyped != 0) ? L'*' : Key.UnicodeChar);
    }
  }

  Buffer[Used] = 0;
  *Text        = static_cast<CHAR16 *>(AllocateCopyPool ((Used + 1) * sizeof (CHAR16), Buffer));
  // The stack copy is wiped before the allocation is checked, so the failing path leaves no typed
  // text in it either.
  ZeroMem (Buffer, sizeof (Buffer));
  LeaveScreen ();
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

// Callers reach these functions by position, counted from 0, so the order is the interface: 3, 4
// and 9 do work and the others answer EFI_UNSUPPORTED.
constinit QZ_MENU_PRESENTATION_PROTOCOL  mMenuPresentation = {
  NotProvided, NotProvided, NotProvided, SelectFromList, ReadStringInput,
  NotProvided, NotProvided, NotProvided, NotProvided, SelectFromMenu
};

constinit VOID  *mBootMenuEntryRegistration = nullptr;

VOID
EFIAPI
NoteBootMenuEntry (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_HANDLE  Handle = nullptr;
  UINTN       Size   = sizeof (Handle);

  // One event can stand for several new handles, so the loop runs until LocateHandle reports no
  // more. Size is reset each time because the call overwrites it with the size it returned.
  while (!EFI_ERROR (gBS->LocateHandle (ByRegisterNotify, nullptr, mBootMenuEntryRegistration, &Size, &Handle))) {
    Trace (u"[menu-standin] boot menu entry notified\n"_s);
    Size = sizeof (Handle);
  }
}

} // namespace
} // namespace StandIn

extern "C" {
extern EFI_GUID  gQzBootMenuEntryNotifyGuid;
}

extern "C" EFI_STATUS EFIAPI
MenuPresentationStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  // EfiCreateProtocolNotifyEvent also signals the event once itself, so entries installed before
  // this driver are traced too.
  EfiCreateProtocolNotifyEvent (&gQzBootMenuEntryNotifyGuid, TPL_CALLBACK, StandIn::NoteBootMenuEntry, nullptr, &StandIn::mBootMenuEntryRegistration);
  EFI_HANDLE  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzMenuPresentationProtocolGuid, &StandIn::mMenuPresentation, nullptr);
}
