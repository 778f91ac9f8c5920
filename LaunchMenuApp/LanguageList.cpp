/** @file
  The language list of the startup menu: the fourteen languages by their
  own names, a note on the keyboard layout above them, and the change of
  the platform language through the language select interface.
**/
#include "LaunchMenu.h"
#include "ModuleState.h"

#include <Library/CxxSupportLib.h>
#include <Protocol/LanguageSelect.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace LaunchMenu {

// Lets the user pick the platform language from a list and tells the caller whether it really
// changed. The menu and language interfaces and both arrays are obtained before any record is
// added, so the early exits have no lines or items to free. A failed selection, a failed change or
// picking the current language all give FALSE.
BOOLEAN
SelectLanguage (
  VOID
  )
{
  QZ_MENU_PRESENTATION_PROTOCOL  *Menu     = nullptr;
  QZ_LANGUAGE_SELECT_PROTOCOL    *Language = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzMenuPresentationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Menu)))) {
    return FALSE;
  }

  // Zero filling leaves a NULL after the last used slot, which ends each list.
  Cxx::PoolPtr<MenuMessageLine *>  Lines{ AllocateZeroPool (kMessageSlots * sizeof (MenuMessageLine *)) };
  Cxx::PoolPtr<MenuItem *>         Items{ AllocateZeroPool (kLanguageSlots * sizeof (MenuItem *)) };
  if (!Lines || !Items ||
      EFI_ERROR (gBS->LocateProtocol (&gQzLanguageSelectProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Language))))
  {
    return FALSE;
  }

  UINTN  LineCount = 0;
  AddMessageLine (Lines.Get (), &LineCount, AppString::KeyboardLayoutNote);
  AddMessageLine (Lines.Get (), &LineCount, AppString::EmptyLine);

  UINTN  ItemCount = 0;
  for (UINT32 Index = 0; Index < QZ_LANGUAGE_SELECT_COUNT; ++Index) {
    // Index 0 takes string entry 85 and index 13 entry 98; the limit of 14 keeps the fifteenth
    // slot NULL.
    AddStringIndexItem (Items.Get (), &ItemCount, kFirstLanguageIndex + Index, Index, kLanguageLimit);
  }

  Cxx::PoolPtr<CHAR16>  Title{ GetStringIndexText (kSelectLanguageIndex) };
  UINTN                 Selection = 0;
  BOOLEAN               Changed   = FALSE;
  EFI_STATUS            Status    = Menu->SelectFromList (Title.Get (), nullptr, Lines.Get (), Items.Get (), TRUE, TRUE, 0, &Selection, FALSE, FALSE);

  if (!EFI_ERROR (Status)) {
    // The query's status is ignored, so if it fails without writing, language 0 counts as current.
    UINT8  Current = 0;
    Language->GetLanguageIndex (&Current);
    auto   Chosen = static_cast<UINT8>(Selection);
    Changed = (Chosen != Current) && (Language->SetLanguageIndex (Chosen, TRUE) == EFI_SUCCESS);
  }

  // The array owners release only the pointer arrays, so the records and their texts must go
  // first, after a failed selection too.
  FreeMessageLines (Lines.Get (), kMessageSlots);
  FreeItems (Items.Get (), kLanguageSlots);
  return Changed;
}

} // namespace LaunchMenu
