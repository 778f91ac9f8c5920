/** @file
  Fixture of the startup menu tests: the emulated platform with the HII
  database, scripted menu presentation, password check, language select and
  setup string index services, extension entries, a graphics output whose
  mode changes are recorded, and the utility applications in a firmware
  volume whose starts are recorded.
**/
#pragma once

#include <EmulatedPlatform.h>

#include <Protocol/LaunchMenuEntry.h>
#include <Protocol/MenuPresentation.h>
#include <Protocol/PasswordCheck.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

#include <deque>
#include <string>
#include <vector>

extern "C" {
EFI_STATUS EFIAPI LaunchMenuAppEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}

namespace LaunchMenuTests {

using Emu::Bytes;

/// One display of the menu or the language list, as the application passed it.
struct Display {
  std::u16string               Title;
  std::vector<std::u16string>  Lines;     ///< message lines (list only)
  std::vector<std::u16string>  Texts;
  std::vector<UINT64>          Values;
  std::vector<UINT16>          HotKeys;   ///< one per item (menu only)
  bool                         EndsWithNull = false;   ///< slot after the last item is NULL
  UINTN                        SelectionOnEntry = 0;
};

/// Value of an answer that leaves Selection as it is.
inline constexpr UINT64  kKeepSelection = ~0ULL;

/// An answer of the menu: a status and (unless it is EFI_ABORTED or
/// kKeepSelection) the value written to Selection.
struct Answer {
  EFI_STATUS  Status;
  UINT64      Value;
};

/// A started utility application and the load options it received.
struct Start {
  std::string  App;   ///< "setup", "diagnostics", "option-roms", "boot-menu", "bios-update"
  Bytes        Options;
  bool operator== (const Start &) const = default;
};

/// What the scripted services answer and what they saw; reset per test.
struct Services {
  std::deque<Answer>     MenuAnswers;      ///< empty: Continue Boot
  std::deque<Answer>     ListAnswers;      ///< empty: EFI_ABORTED
  std::vector<Display>   Menus;
  std::vector<Display>   Lists;
  EFI_STATUS             CheckAccessAnswer = EFI_SUCCESS;
  EFI_STATUS             PromptAnswer      = EFI_SUCCESS;
  int                    CheckAccessCalls  = 0;
  int                    PromptCalls       = 0;
  UINT8                  CurrentLanguage   = 0;
  EFI_STATUS             SetLanguageAnswer = EFI_SUCCESS;
  std::vector<std::pair<UINT8, BOOLEAN>>  SetLanguageCalls;
  std::vector<UINT32>    SetModes;         ///< graphics output SetMode calls
  int                    EntryInvokes[5]   = {};
  int                    BootMenuNotifications = 0;
  std::vector<std::string>  Events;        ///< ordered log: "check", "prompt", "mode N", "start X", "invoke Fn", "notify"
};

extern Services  gServices;

/// Graphics output modes: 0 is 1024x768, 1 is 1280x1024 (the largest).
inline constexpr UINT32  kMode1024x768 = 0;
inline constexpr UINT32  kModeLargest  = 1;

class LaunchMenuTest : public Emu::PlatformTest {
protected:
  void SetUp () override;
  void TearDown () override;

public:
  /// Installs the interfaces the application needs to show anything.
  void InstallMenuAndPassword ();
  void InstallLanguageSelect ();
  /// Publishes setup string index entries 84..98 (en-US and de-DE texts).
  void InstallStringIndex ();
  /// Installs an extension entry at position F4 + Position with a text of its own package.
  /// An extension record at Position (F4..F8); without a function when !WithInvoke.
  void InstallEntry (UINTN Position, const std::u16string &Text, UINT8 LeaveMenu, bool WithInvoke = true);
  /// QZ_BootOptions byte 0 = 1 and a Boot0001 network option in BootOrder.
  void EnableNetworkBoot ();
  /// QZ_SecurityOptions (15 bytes, non-volatile, boot-services only) with byte Offset set.
  void SetSecurityFlag (UINTN Offset, UINT32 Attributes = Emu::kNvBs);
  void SetPlatformLanguage (const char *Language);

  /// Runs the application's entry as a started image.
  EFI_STATUS RunApp (const Bytes &LoadOptions = {});
  std::vector<Start> Starts () const;
  static std::u16string ConsoleText ();
};

/// The en-US texts of the menu items, in display order.
inline const std::u16string  kContinueBoot      = u"Continue Boot";
inline const std::u16string  kSystemInformation = u"System Information (F1)";
inline const std::u16string  kDiagnostics       = u"System Diagnostics (F2)";
inline const std::u16string  kOptionRoms        = u"3rd Party Option ROM Management (F3)";
inline const std::u16string  kBootMenu          = u"Boot Menu (F9)";
inline const std::u16string  kBiosSetup         = u"BIOS Setup (F10)";
inline const std::u16string  kSystemRestore     = u"System Restore (F11)";
inline const std::u16string  kNetworkBoot       = u"Network (PXE) Boot (F12)";
inline const std::u16string  kSelectLanguage    = u"Select Language";
inline const std::u16string  kUpdateBios        = u"Update System BIOS";

} // namespace LaunchMenuTests
