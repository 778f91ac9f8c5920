/** @file
  The setup pages' message box: a title, lines of text and one button, all
  setup strings, shown through the platform's menu presentation service.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/MenuPresentation.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace SetupPages {
namespace {

// Shows a message box with one button through the menu presentation protocol. ShowSetupMessage
// fetches every text first and calls the protocol only when all are present, so an incomplete box
// never appears. The texts belong to local owners that release them on every return, while the
// line records only borrow the pointers.
constexpr UINTN  kMaxMessageLines = 10;

} // namespace

QZ_MENU_PRESENTATION_PROTOCOL *
MenuPresentation (
  VOID
  )
{
  // A failed lookup is repeated on the next call, as only a found protocol fills the cache.
  if (gModule.MenuPresentation == nullptr) {
    gBS->LocateProtocol (&gQzMenuPresentationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gModule.MenuPresentation));
  }

  return gModule.MenuPresentation;
}

EFI_STATUS
ShowSetupMessage (
  IN SetupStringId                         Title,
  IN SetupStringId                         Button,
  IN std::initializer_list<SetupStringId>  LineIds
  )
{
  if ((LineIds.size () == 0) || (LineIds.size () > kMaxMessageLines)) {
    return EFI_INVALID_PARAMETER;
  }

  Cxx::PoolPtr<CHAR16>  Texts[kMaxMessageLines];
  MenuMessageLine       Lines[kMaxMessageLines]          = {};
  // One element more than the maximum, so that even ten lines leave a null pointer at index 10 to
  // end the list.
  MenuMessageLine       *LinePointers[kMaxMessageLines + 1] = {};
  UINTN                 Count                           = 0;

  for (SetupStringId Id : LineIds) {
    Texts[Count].Reset (FetchSetupString (Id));
    // Texts fetched so far are released by their owners on this early return.
    if (!Texts[Count]) {
      return EFI_NOT_FOUND;
    }

    Lines[Count].Kind = QZ_MENU_LINE_PLAIN;
    Lines[Count].Text = Texts[Count].Get ();
    LinePointers[Count] = &Lines[Count];
    ++Count;
  }

  Cxx::PoolPtr<CHAR16>  TitleText{ FetchSetupString (Title) };
  Cxx::PoolPtr<CHAR16>  ButtonText{ FetchSetupString (Button) };

  if (!TitleText || !ButtonText) {
    return EFI_NOT_FOUND;
  }

  QZ_MENU_PRESENTATION_PROTOCOL  *Menu = MenuPresentation ();

  if (Menu == nullptr) {
    return EFI_NOT_FOUND;
  }

  MenuItem  Item       = { ButtonText.Get (), 0 };
  // Like the lines, the items end with a null pointer.
  MenuItem  *Items[2]  = { &Item, nullptr };
  UINTN     Selection  = 0;

  // The selection is discarded, since there is a single button; only the status goes back.
  return Menu->SelectFromList (TitleText.Get (), nullptr, LinePointers, Items, TRUE, FALSE, 0, &Selection, FALSE, FALSE);
}

} // namespace SetupPages
