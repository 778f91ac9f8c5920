/** @file
  The startup menu's operations: its start and exit, the menu items and
  their texts, the menu contents, the dispatcher of the chosen action, the
  language list and the network boot test.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Guid/LaunchMenuAction.h>
#include <Protocol/MenuPresentation.h>

namespace LaunchMenu {

//
// ---- Start and exit
//

/// Locates the extension entries, hides the boot logo, stops the watchdog,
/// registers the string package, takes the load options as the first
/// action and locates the password check and menu presentation interfaces.
/// EFI_NOT_FOUND when one of those two is missing: nothing is shown then.
EFI_STATUS
StartUp (
  IN EFI_HANDLE  ImageHandle
  );

/// Shows the menu and carries out the choices until one leaves it.
VOID
RunMenu (
  VOID
  );

/// Removes the string package; the application then returns.
VOID
ShutDown (
  VOID
  );

//
// ---- Menu items and their texts
//

/// Slots of an item array: at most kMenuItemLimit used, then a NULL.
inline constexpr UINTN  kMenuSlots      = 16;
inline constexpr UINTN  kMenuItemLimit  = 15;
/// The language list: 14 languages in an array of 15 slots.
inline constexpr UINTN  kLanguageSlots  = 15;
inline constexpr UINTN  kLanguageLimit  = 14;
/// Message lines: at most two, then a NULL.
inline constexpr UINTN  kMessageSlots   = 3;
inline constexpr UINTN  kMessageLimit   = 2;
/// Setup string index entries from this one on are refused unasked.
inline constexpr UINT32 kStringIndexEnd = 109;

/// String ids of this application's package.
enum class AppString : EFI_STRING_ID {
  LanguageName          = 1,
  SystemInformation     = 2,
  MenuTitle             = 3,
  SystemDiagnostics     = 4,
  OptionRomManagement   = 5,
  BootMenu              = 6,
  BiosSetup             = 7,
  SystemRestore         = 8,
  NetworkBoot           = 9,
  UpdateSystemBios      = 10,
  ContinueBoot          = 11,
  KeyboardLayoutNote    = 12,
  EmptyLine             = 13,
};

/// Setup string index entries the menu shows.
inline constexpr UINT32  kSelectLanguageIndex = 84;
inline constexpr UINT32  kFirstLanguageIndex  = 85;

/// A string of this application's package in the platform language, else
/// in "en-US"; NULL when neither exists. The caller frees it.
CHAR16 *
GetAppString (
  IN AppString  Id
  );

/// Adds an item whose text is string Id of the package list PackageList.
EFI_STATUS
AddPackageStringItem (
  IN OUT MenuItem        **Items,
  IN OUT UINTN           *Count,
  IN     CONST EFI_GUID  *PackageList,
  IN     EFI_STRING_ID   Id,
  IN     UINT64          Value
  );

/// Adds an item whose text is setup string index entry Index; Limit items at most.
EFI_STATUS
AddStringIndexItem (
  IN OUT MenuItem  **Items,
  IN OUT UINTN     *Count,
  IN     UINT32    Index,
  IN     UINT64    Value,
  IN     UINTN     Limit
  );

/// Adds a message line whose text is string Id of this application's package.
EFI_STATUS
AddMessageLine (
  IN OUT MenuMessageLine  **Lines,
  IN OUT UINTN            *Count,
  IN     AppString        Id
  );

/// The text of setup string index entry Index (caller frees), or NULL.
CHAR16 *
GetStringIndexText (
  IN UINT32  Index
  );

/// Frees the items of the first Slots slots (text, then record) and clears them.
VOID
FreeItems (
  IN OUT MenuItem  **Items,
  IN     UINTN     Slots
  );

/// Frees the lines of the first Slots slots (text, then record) and clears them.
VOID
FreeMessageLines (
  IN OUT MenuMessageLine  **Lines,
  IN     UINTN            Slots
  );

//
// ---- Menu contents
//

/// Fills the item array (kMenuSlots, zero-filled) and the hot-key array in
/// display order; an item without text is left out and the items after it
/// move up with their own hot keys. Returns the number of items.
UINTN
BuildStartupMenu (
  IN OUT MenuItem  **Items,
  IN OUT UINT16    *HotKeys
  );

//
// ---- Dispatcher
//

/// Carries out one action. The caller clears both flags first; LeaveMenu is
/// only ever set (to TRUE, or an extension entry's choice), Rebuild only
/// for a changed language.
VOID
DispatchMenuAction (
  IN     UINT16   Action,
  IN OUT BOOLEAN  *LeaveMenu,
  IN OUT BOOLEAN  *Rebuild
  );

//
// ---- Language list
//

/// Shows the language list; TRUE when the platform language was changed.
BOOLEAN
SelectLanguage (
  VOID
  );

//
// ---- Network boot
//

/// TRUE when network boot is enabled and a boot option is a network option.
BOOLEAN
IsNetworkBootAvailable (
  VOID
  );

} // namespace LaunchMenu
