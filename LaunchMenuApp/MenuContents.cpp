/** @file
  The startup menu's contents in display order, with the function key of
  each item.
**/
#include "LaunchMenu.h"
#include "ModuleState.h"

namespace LaunchMenu {
namespace {

// Turns a fixed table of rows into the list of items the menu shows. BuildStartupMenu walks
// kMenuRows from top to bottom, skips the network row while network boot is unavailable, and hands
// the other rows to AddRow, which finds the text according to TextSource. The row's action becomes
// the item's value, which RunMenu passes to DispatchMenuAction once the item is chosen. Items and
// hot keys share one index, so both arrays have to be filled in step.
enum class TextSource : UINT8 {
  AppPackage,       ///< Id is a string of this application's package
  ExtensionEntry,   ///< Id is the position F4 + Id of an extension entry
  StringIndex,      ///< Id is a setup string index entry
};

enum class Shown : UINT8 {
  Always,
  WithNetworkBoot,
};

// Source decides how Id is read: 2 is a string id, an array position or a string index entry
// depending on it.
struct MenuRow {
  TextSource        Source;
  UINT32            Id;
  LaunchMenuAction  Action;
  UINT16            HotKey;
  Shown             Condition;
};

constexpr UINT32 Text (AppString Id) { return static_cast<UINT32>(Id); }

// Row order is display order. SCAN_NULL stands for an item without a function key.
constexpr MenuRow  kMenuRows[] = {
  { TextSource::AppPackage,     Text (AppString::ContinueBoot),        LaunchMenuAction::ContinueBoot,        SCAN_NULL, Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::SystemInformation),   LaunchMenuAction::SystemInformation,   SCAN_F1,   Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::SystemDiagnostics),   LaunchMenuAction::SystemDiagnostics,   SCAN_F2,   Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::OptionRomManagement), LaunchMenuAction::OptionRomManagement, SCAN_F3,   Shown::Always          },
  { TextSource::ExtensionEntry, 0,                                     LaunchMenuAction::ExtensionF4,         SCAN_F4,   Shown::Always          },
  { TextSource::ExtensionEntry, 1,                                     LaunchMenuAction::ExtensionF5,         SCAN_F5,   Shown::Always          },
  { TextSource::ExtensionEntry, 2,                                     LaunchMenuAction::ExtensionF6,         SCAN_F6,   Shown::Always          },
  { TextSource::ExtensionEntry, 3,                                     LaunchMenuAction::ExtensionF7,         SCAN_F7,   Shown::Always          },
  { TextSource::ExtensionEntry, 4,                                     LaunchMenuAction::ExtensionF8,         SCAN_F8,   Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::BootMenu),            LaunchMenuAction::BootMenu,            SCAN_F9,   Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::BiosSetup),           LaunchMenuAction::BiosSetup,           SCAN_F10,  Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::SystemRestore),       LaunchMenuAction::SystemRestore,       SCAN_F11,  Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::NetworkBoot),         LaunchMenuAction::NetworkBoot,         SCAN_F12,  Shown::WithNetworkBoot },
  { TextSource::StringIndex,    kSelectLanguageIndex,                  LaunchMenuAction::SelectLanguage,      SCAN_NULL, Shown::Always          },
  { TextSource::AppPackage,     Text (AppString::UpdateSystemBios),    LaunchMenuAction::UpdateSystemBios,    SCAN_NULL, Shown::Always          },
};

// The 15 rows must match the limit: the add functions refuse items beyond it, and RunMenu frees
// exactly kMenuItemLimit slots.
static_assert (sizeof (kMenuRows) / sizeof (kMenuRows[0]) == kMenuItemLimit);

VOID
AddRow (
  IN OUT MenuItem       **Items,
  IN OUT UINTN          *Count,
  IN     CONST MenuRow  &Row
  )
{
  auto  Value = static_cast<UINT64>(Row.Action);

  switch (Row.Source) {
    case TextSource::AppPackage:
      AddPackageStringItem (Items, Count, &gEfiCallerIdGuid, static_cast<EFI_STRING_ID>(Row.Id), Value);
      break;

    case TextSource::ExtensionEntry: {
      CONST LaunchMenuEntry  *Entry = gModule.ExtensionEntries[Row.Id];
      // An absent entry leaves no gap in the menu, because Count does not move.
      if (Entry != nullptr) {
        AddPackageStringItem (Items, Count, Entry->PackageListGuid, Entry->StringId, Value);
      }

      break;
    }

    case TextSource::StringIndex:
      AddStringIndexItem (Items, Count, Row.Id, Value, kMenuItemLimit);
      break;
  }
}

} // namespace

UINTN
BuildStartupMenu (
  IN OUT MenuItem  **Items,
  IN OUT UINT16    *HotKeys
  )
{
  UINTN  Count = 0;

  for (const MenuRow &Row : kMenuRows) {
    if ((Row.Condition == Shown::WithNetworkBoot) && !IsNetworkBootAvailable ()) {
      continue;
    }

    // The key goes to the slot the item would take. If AddRow adds nothing, Count stays and the
    // next row overwrites the key: with the first five rows added and no F5 entry, HotKeys[5]
    // receives SCAN_F5 and then SCAN_F6, beside the F6 item.
    HotKeys[Count] = Row.HotKey;
    AddRow (Items, &Count, Row);
  }

  return Count;
}

} // namespace LaunchMenu
