/** @file
  Long system information texts split over several lines, and the
  SetupMemFlags bytes that tell the forms how many lines are used.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SystemInfo.h"
#include "TextPieces.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

constexpr const CHAR16  *kMemFlagsName = u"SetupMemFlags"_s;
constexpr UINTN         kLineWidth     = 50;
constexpr UINTN         kMaxLines      = 5;

/// SetupMemFlags with the attributes it has; FALSE when it cannot be read.
BOOLEAN
ReadMemFlags (
  QZ_SETUP_STORE_SetupMemFlags  &Flags,
  UINT32                        &Attributes
  )
{
  // The whole structure is read because a split changes one byte and writes everything back. The
  // attributes are kept too, since SetVariable rejects different ones for an existing variable.
  UINTN  Size = sizeof (Flags);

  return !EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(kMemFlagsName), &gQzPlatformVariableGuid, &Attributes, &Size, &Flags)) &&
         (Size == sizeof (Flags));
}

VOID
WriteMemFlags (
  QZ_SETUP_STORE_SetupMemFlags  &Flags,
  UINT32                        Attributes
  )
{
  gRT->SetVariable (const_cast<CHAR16 *>(kMemFlagsName), &gQzPlatformVariableGuid, Attributes, sizeof (Flags), &Flags);
}

} // namespace

EFI_STATUS
SetStringByIndex (
  IN UINT32        Index,
  IN CONST CHAR16  *Text
  )
{
  EFI_HII_HANDLE  Handle = nullptr;
  EFI_STRING_ID   Id     = 0;
  EFI_STATUS      Status = LookupStringIndex (Index, &Handle, &Id);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // HiiSetString reports failure as string ID 0.
  return (HiiSetString (Handle, Id, const_cast<CHAR16 *>(Text), nullptr) == 0) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

VOID
SplitInTwo (
  IN OUT CHAR16  *Text,
  IN UINT32      First,
  IN UINT32      Second
  )
{
  QZ_SETUP_STORE_SetupMemFlags  Flags;
  UINT32                        Attributes = 0;

  // Without the flags the text stays whole, as the caller stored it.
  if (!ReadMemFlags (Flags, Attributes)) {
    return;
  }

  Flags.AssetTagSecondLine = 0;

  UINTN  Length = StrLen (Text);

  if (Length > kLineWidth) {
    Flags.AssetTagSecondLine = 1;
    UINTN  Half = PieceStart (Length, 2, 1);
    // The tail is stored before the cut, which overwrites its first character. A text of 51
    // characters leaves 26 for First and 25 for Second.
    SetStringByIndex (Second, &Text[Half]);
    Text[Half] = 0;
    SetStringByIndex (First, Text);
  }

  WriteMemFlags (Flags, Attributes);
}

VOID
SplitInFive (
  IN OUT CHAR16  *Text,
  IN UINT32      First
  )
{
  QZ_SETUP_STORE_SetupMemFlags  Flags;
  UINT32                        Attributes = 0;

  if (!ReadMemFlags (Flags, Attributes)) {
    return;
  }

  UINTN  Length = StrLen (Text);
  UINTN  Lines  = PieceCount (Length, kLineWidth);

  // The cap keeps the pieces within First to First + 4: from FeatureByte at 15 the last is 19,
  // just below BuildId at 20. Longer texts get longer pieces.
  if (Lines > kMaxLines) {
    Lines = kMaxLines;
  }

  // One line needs no store here, because the caller has already set the whole text.
  if (Lines < 2) {
    Flags.FeatureByteLines = 1;
  } else {
    Flags.FeatureByteLines = static_cast<UINT8>(Lines);
    // Working from the last piece back, the zero written at each Start ends the piece before it,
    // and no piece loses a character before it is stored.
    for (UINTN Piece = Lines; Piece > 0; --Piece) {
      UINTN  Start = PieceStart (Length, Lines, Piece - 1);
      SetStringByIndex (First + static_cast<UINT32>(Piece - 1), &Text[Start]);
      Text[Start] = 0;
    }
  }

  WriteMemFlags (Flags, Attributes);
}

} // namespace SetupPages
