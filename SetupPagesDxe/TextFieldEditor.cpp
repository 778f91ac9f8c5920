/** @file
  The text input dialog of the machine data editors: the field's current
  value, long values on indented lines, and an input box for the field's
  length less its terminator.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "TextPieces.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;
using Id   = SetupStringId;

constexpr UINTN   kMaxLines        = 9;
constexpr UINTN   kLineWidth       = 90;    ///< a current-setting line longer than this is split
constexpr UINTN   kPieceChars      = 95;
constexpr UINTN   kCurrentPadding  = 20;
constexpr CHAR16  kIndent[]        = { ' ', ' ', ' ', ' ', 0 };

/// The dialog page: up to kMaxLines lines, each owning its text.
class DialogPage {
public:
  BOOLEAN Add (CHAR16 *Owned, UINT8 Kind = QZ_MENU_LINE_PLAIN)
  {
    Text  Line{ Owned };

    if (!Line || (mCount == kMaxLines)) {
      return FALSE;
    }

    mLines[mCount].Kind = Kind;
    mLines[mCount].Text = Line.Get ();
    mPointers[mCount]   = &mLines[mCount];
    mTexts[mCount++]    = static_cast<Text &&>(Line);
    return TRUE;
  }

  BOOLEAN Add (SetupStringId String, UINT8 Kind = QZ_MENU_LINE_PLAIN) { return Add (FetchSetupString (String), Kind); }

  MenuMessageLine **Lines () { return mPointers; }

private:
  Text             mTexts[kMaxLines];
  MenuMessageLine  mLines[kMaxLines] = {};
  MenuMessageLine  *mPointers[kMaxLines + 1] = {};
  UINTN            mCount = 0;
};

CHAR16 *
NewText (
  UINTN  Chars
  )
{
  return static_cast<CHAR16 *>(AllocateZeroPool (Chars * sizeof (CHAR16)));
}

/// The characters of Field the current-setting line shows.
UINTN
ShownLength (
  const CHAR16  *Field,
  UINT16        Length
  )
{
  UINTN  Chars = StrnLenS (Field, Length);

  if (Chars >= Length) {
    return Length - 1u;
  }

  for (UINTN Index = 0; Index < Chars; ++Index) {
    if (Field[Index] != L' ') {
      return Chars;
    }
  }

  return 0;
}

/// The current-setting line, and the value on indented lines when it is long.
BOOLEAN
AddCurrentSetting (
  DialogPage    &Page,
  const CHAR16  *Field,
  UINT16        Length
  )
{
  Text    Label{ FetchSetupString (Id::CurrentSetting) };
  UINTN   Shown = ShownLength (Field, Length);
  UINTN   Chars = Length + kCurrentPadding;
  CHAR16  *Line = NewText (Chars);

  if (!Label || (Line == nullptr)) {
    FreePool (Line);
    return FALSE;
  }

  StrnCatS (Line, Chars, Label.Get (), Chars - 2);
  StrCatS (Line, Chars, u" "_s);

  UINTN  LabelChars = StrLen (Line);

  if (LabelChars + Shown < kLineWidth + 1) {
    StrnCatS (Line, Chars, Field, (Shown < Chars - LabelChars) ? Shown : Chars - LabelChars - 1);
    return Page.Add (Line);
  }

  if (!Page.Add (Line)) {
    return FALSE;
  }

  UINTN  Pieces = PieceCount (Shown, kLineWidth);

  for (UINTN Piece = 0; Piece < Pieces; ++Piece) {
    UINTN   Start  = PieceStart (Shown, Pieces, Piece);
    UINTN   End    = PieceStart (Shown, Pieces, Piece + 1);
    CHAR16  *Value = NewText (kPieceChars);
    if (Value != nullptr) {
      StrCpyS (Value, kPieceChars, kIndent);
      StrnCatS (Value, kPieceChars, &Field[Start], End - Start);
    }

    if (!Page.Add (Value)) {
      return FALSE;
    }
  }

  return TRUE;
}

} // namespace

EFI_STATUS
EditTextField (
  IN OUT CHAR16  *Field,
  IN UINT16      Length,
  IN CHAR16      *Title,
  IN BOOLEAN     AllowClear
  )
{
  if ((Title == nullptr) || (Field == nullptr) || (Length < 2)) {
    return EFI_BAD_BUFFER_SIZE;
  }

  QZ_MENU_PRESENTATION_PROTOCOL  *Menu = MenuPresentation ();

  if (Menu == nullptr) {
    return EFI_NOT_FOUND;
  }

  DialogPage  Page;
  Text        BoxTitle{ FetchSetupString (Id::Empty) };
  CHAR16      *TitleCopy = static_cast<CHAR16 *>(AllocateCopyPool (StrSize (Title), Title));

  if (!BoxTitle || !Page.Add (TitleCopy) || !Page.Add (Id::Empty) || !AddCurrentSetting (Page, Field, Length) || !Page.Add (Id::Empty) ||
      !(AllowClear ? Page.Add (Id::ClearSettingHint, QZ_MENU_LINE_PROMPT) : Page.Add (Id::Empty)))
  {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT16      Count  = 0;
  CHAR16      *Typed = nullptr;
  EFI_STATUS  Status = Menu->ReadStringInput (BoxTitle.Get (), 0, Page.Lines (), 0, static_cast<UINT16>(Length - 1), &Count, &Typed);
  Text        Owner{ Typed };

  if (EFI_ERROR (Status) || (Count == 0) || (Typed == nullptr)) {
    return Status;
  }

  ZeroMem (Field, Length * sizeof (CHAR16));
  if ((Count == 1) && (Typed[0] == L' ')) {
    return Status;   // a lone space clears the field
  }

  CopyMem (Field, Typed, ((Count < Length - 1u) ? Count : Length - 1u) * sizeof (CHAR16));
  return Status;
}

} // namespace SetupPages
