/** @file
  Menu items and message lines: the records handed to the menu
  presentation interface, with their texts from this application's string
  package, from a driver's package list or from the setup string index.
**/
#include "LaunchMenu.h"
#include "ModuleState.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#if defined (STRING_ARRAY_NAME)
//
// The ids the menu uses must be the ones the string package build assigns.
//
using LaunchMenu::AppString;
// Creates and frees the records that the menu presentation displays. A text is looked up through
// GetHiiText, with the platform language tried before English, and arrives as a pool buffer that
// the new record then owns. The add functions put the record at the current count and advance it
// only on success, so a failed add changes neither array nor count. FreeItems and FreeMessageLines
// undo this, text first and record second. The string index protocol is kept in gModule after its
// first successful lookup.
static_assert (STRING_TOKEN (STR_SYSTEM_INFORMATION) == static_cast<UINT16>(AppString::SystemInformation));
static_assert (STRING_TOKEN (STR_MENU_TITLE) == static_cast<UINT16>(AppString::MenuTitle));
static_assert (STRING_TOKEN (STR_SYSTEM_DIAGNOSTICS) == static_cast<UINT16>(AppString::SystemDiagnostics));
static_assert (STRING_TOKEN (STR_OPTION_ROM_MANAGEMENT) == static_cast<UINT16>(AppString::OptionRomManagement));
static_assert (STRING_TOKEN (STR_BOOT_MENU) == static_cast<UINT16>(AppString::BootMenu));
static_assert (STRING_TOKEN (STR_BIOS_SETUP) == static_cast<UINT16>(AppString::BiosSetup));
static_assert (STRING_TOKEN (STR_SYSTEM_RESTORE) == static_cast<UINT16>(AppString::SystemRestore));
static_assert (STRING_TOKEN (STR_NETWORK_BOOT) == static_cast<UINT16>(AppString::NetworkBoot));
static_assert (STRING_TOKEN (STR_UPDATE_SYSTEM_BIOS) == static_cast<UINT16>(AppString::UpdateSystemBios));
static_assert (STRING_TOKEN (STR_CONTINUE_BOOT) == static_cast<UINT16>(AppString::ContinueBoot));
static_assert (STRING_TOKEN (STR_KEYBOARD_LAYOUT_NOTE) == static_cast<UINT16>(AppString::KeyboardLayoutNote));
static_assert (STRING_TOKEN (STR_EMPTY_LINE) == static_cast<UINT16>(AppString::EmptyLine));
#endif

namespace LaunchMenu {
namespace {

/// A string in the platform language, else in "en-US"; NULL when neither exists.
CHAR16 *
GetHiiText (
  IN EFI_HII_HANDLE  Handle,
  IN EFI_STRING_ID   Id
  )
{
  // The application's own handle is NULL when its string package could not be registered.
  if (Handle == nullptr) {
    return nullptr;
  }

  // A NULL language asks for the current platform language.
  CHAR16  *Text = HiiGetString (Handle, Id, nullptr);
  return (Text != nullptr) ? Text : HiiGetString (Handle, Id, "en-US");
}

/// String Id of the first package list registered under PackageList.
CHAR16 *
GetPackageListText (
  IN CONST EFI_GUID  *PackageList,
  IN EFI_STRING_ID   Id
  )
{
  // HiiGetHiiHandles returns an allocated array, or NULL when nothing is registered under the
  // GUID, so element 0 exists whenever the array does. The PoolPtr frees the array, not the
  // package lists behind the handles.
  Cxx::PoolPtr<EFI_HII_HANDLE>  Handles{ HiiGetHiiHandles (PackageList) };

  return Handles ? GetHiiText (Handles.Get ()[0], Id) : nullptr;
}

/// Adds a new item with Text (owned from now on) at Items[*Count].
EFI_STATUS
AddItem (
  IN OUT MenuItem  **Items,
  IN OUT UINTN     *Count,
  IN     CHAR16    *Text,
  IN     UINT64    Value
  )
{
  // Ownership is taken before anything can fail, so the text is freed when the record cannot be
  // allocated. A NULL Text is the caller's failed lookup and ends here as EFI_NOT_FOUND.
  Cxx::PoolPtr<CHAR16>  Owned{ Text };
  if (!Owned) {
    return EFI_NOT_FOUND;
  }

  auto  *Item = static_cast<MenuItem *>(AllocateZeroPool (sizeof (MenuItem)));
  if (Item == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Release ends the PoolPtr's ownership; from here on FreeItems has to free the text.
  Item->Text      = Owned.Release ();
  Item->Value     = Value;
  Items[(*Count)++] = Item;
  return EFI_SUCCESS;
}

} // namespace

CHAR16 *
GetAppString (
  IN AppString  Id
  )
{
  return GetHiiText (gModule.StringPackage, static_cast<EFI_STRING_ID>(Id));
}

CHAR16 *
GetStringIndexText (
  IN UINT32  Index
  )
{
  if (Index >= kStringIndexEnd) {
    return nullptr;
  }

  // The protocol is searched for until it is found once. A failed search resets the pointer to
  // NULL, so the next call tries again.
  if ((gModule.StringIndex == nullptr) &&
      EFI_ERROR (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gModule.StringIndex))))
  {
    gModule.StringIndex = nullptr;
    return nullptr;
  }

  EFI_HII_HANDLE  Handle = nullptr;
  EFI_STRING_ID   Id     = 0;
  // The lookup translates the index into a package list handle and a string id, so the text need
  // not come from this application's package.
  if (EFI_ERROR (gModule.StringIndex->LookupStringIndex (Index, &Handle, &Id))) {
    return nullptr;
  }

  return GetHiiText (Handle, Id);
}

EFI_STATUS
AddPackageStringItem (
  IN OUT MenuItem        **Items,
  IN OUT UINTN           *Count,
  IN     CONST EFI_GUID  *PackageList,
  IN     EFI_STRING_ID   Id,
  IN     UINT64          Value
  )
{
  if ((Items == nullptr) || (Count == nullptr) || (PackageList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // The limit is checked before the text is fetched, so a full menu costs no allocation.
  if (*Count >= kMenuItemLimit) {
    return EFI_OUT_OF_RESOURCES;
  }

  return AddItem (Items, Count, GetPackageListText (PackageList, Id), Value);
}

EFI_STATUS
AddStringIndexItem (
  IN OUT MenuItem  **Items,
  IN OUT UINTN     *Count,
  IN     UINT32    Index,
  IN     UINT64    Value,
  IN     UINTN     Limit
  )
{
  if ((Items == nullptr) || (Count == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // Here the caller supplies the limit; BuildStartupMenu passes kMenuItemLimit.
  if (*Count >= Limit) {
    return EFI_OUT_OF_RESOURCES;
  }

  return AddItem (Items, Count, GetStringIndexText (Index), Value);
}

EFI_STATUS
AddMessageLine (
  IN OUT MenuMessageLine  **Lines,
  IN OUT UINTN            *Count,
  IN     AppString        Id
  )
{
  if ((Lines == nullptr) || (Count == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (*Count >= kMessageLimit) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The text is fetched before the record is allocated, and the PoolPtr frees it if that
  // allocation fails.
  Cxx::PoolPtr<CHAR16>  Text{ GetAppString (Id) };
  if (!Text) {
    return EFI_NOT_FOUND;
  }

  auto  *Line = static_cast<MenuMessageLine *>(AllocateZeroPool (sizeof (MenuMessageLine)));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  CHAR16  *Owned = Text.Release ();
  // The pointer is copied as bytes, which works whatever the alignment of the Text field in the
  // record. FreeMessageLines reads it back the same way.
  CopyMem (&Line->Text, &Owned, sizeof (Owned));
  Lines[(*Count)++] = Line;
  return EFI_SUCCESS;
}

VOID
FreeItems (
  IN OUT MenuItem  **Items,
  IN     UINTN     Slots
  )
{
  // Slots is the size of the range to clear, not the number of items; empty slots are skipped, so
  // a partly filled menu can be passed with its full limit.
  for (UINTN Index = 0; Index < Slots; ++Index) {
    if (Items[Index] != nullptr) {
      if (Items[Index]->Text != nullptr) {
        // The text has to go first, since its address is lost with the record.
        FreePool (Items[Index]->Text);
      }

      FreePool (Items[Index]);
      // RunMenu fills the same array again after a language change. A stale pointer left in a slot
      // that the new menu does not use would be freed twice.
      Items[Index] = nullptr;
    }
  }
}

VOID
FreeMessageLines (
  IN OUT MenuMessageLine  **Lines,
  IN     UINTN            Slots
  )
{
  for (UINTN Index = 0; Index < Slots; ++Index) {
    if (Lines[Index] != nullptr) {
      CHAR16  *Text = nullptr;
      // Copies the pointer out of the record before freeing it, the reverse of the step in
      // AddMessageLine.
      CopyMem (&Text, &Lines[Index]->Text, sizeof (Text));
      if (Text != nullptr) {
        FreePool (Text);
      }

      FreePool (Lines[Index]);
      Lines[Index] = nullptr;
    }
  }
}

} // namespace LaunchMenu
