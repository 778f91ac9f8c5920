/** @file
  The startup menu's items, their order and hot keys, and its string package.
**/
#include "LaunchMenuFixture.h"

#include <Library/CxxSupportLib.h>

#include <algorithm>
#include <optional>

extern "C" {
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
// The application is run against the fixture's services, and the first recorded menu is compared
// with the texts, values and hot keys expected for the entries and variables prepared beforehand.
// No menu answers are queued, so the scripted menu replies with Continue Boot and the run ends.
// Everything a test changes must be in place before FirstMenu, which starts the application. The
// last test runs no application: it loads the string package into the HII database and reads it
// language by language.
extern unsigned char  LaunchMenuAppStrings[];
}

namespace LaunchMenuTests {
namespace {

class MenuContents : public LaunchMenuTest {
protected:
  // The language service is left out on purpose of these tests' needs: the Select Language item is
  // expected without it, its text coming from string index entry 84.
  void SetUp () override
  {
    LaunchMenuTest::SetUp ();
    InstallMenuAndPassword ();
    InstallStringIndex ();
  }

  // The result refers into gServices.Menus, so it is valid until that vector is cleared or grows
  // with another run.
  const Display &FirstMenu ()
  {
    EXPECT_EQ (RunApp (), EFI_SUCCESS);
    EXPECT_FALSE (gServices.Menus.empty ());
    // Static, because a reference to it is returned. If no menu was shown, the callers compare
    // against an empty display instead of reading an element that does not exist.
    static const Display  kNone{};
    return gServices.Menus.empty () ? kNone : gServices.Menus[0];
  }
};

TEST_F (MenuContents, AlwaysShownItemsInOrderWithTheirFunctionKeys)
{
  const Display  &Menu = FirstMenu ();

  EXPECT_EQ (Menu.Title, u"Startup Menu");
  EXPECT_EQ (Menu.Texts, (std::vector<std::u16string>{
    kContinueBoot, kSystemInformation, kDiagnostics, kOptionRoms, kBootMenu, kBiosSetup, kSystemRestore, kSelectLanguage, kUpdateBios }));
  // The values spell the function key in hexadecimal digits: 0xF9 for F9, 0x0F10 for F10. The
  // language item, 0x0F14, stands before the update item, 0x0F13, so values do not rise with the
  // display order.
  EXPECT_EQ (Menu.Values, (std::vector<UINT64>{ 0xFFFF, 0xF1, 0xF2, 0xF3, 0xF9, 0x0F10, 0x0F11, 0x0F14, 0x0F13 }));
  // These are UEFI scan codes, which for F1 to F12 are the key number plus 10: F1 is 11 and F11 is
  // 21. Items without a function key have 0.
  EXPECT_EQ (Menu.HotKeys, (std::vector<UINT16>{ 0, 11, 12, 13, 19, 20, 21, 0, 0 }));
  EXPECT_TRUE (Menu.EndsWithNull);
  // No item has this value, so the first display starts without one of them preselected.
  EXPECT_EQ (Menu.SelectionOnEntry, MAX_UINTN);
}

TEST_F (MenuContents, FiveExtensionEntriesAndNetworkBootFillAllFifteenItems)
{
  const char16_t  *kEntryTexts[] = { u"Start Intel® CIRA (F4)", u"Fifth (F5)", u"ME Setup (F6)", u"Seventh (F7)", u"Eighth (F8)" };
  // Nine items are always shown; five entries and the network item bring them to fifteen.
  for (UINTN Position = 0; Position < 5; ++Position) {
    InstallEntry (Position, kEntryTexts[Position], 1);
  }

  EnableNetworkBoot ();
  const Display  &Menu = FirstMenu ();

  EXPECT_EQ (Menu.Texts, (std::vector<std::u16string>{
    kContinueBoot, kSystemInformation, kDiagnostics, kOptionRoms, kEntryTexts[0], kEntryTexts[1], kEntryTexts[2],
    kEntryTexts[3], kEntryTexts[4], kBootMenu, kBiosSetup, kSystemRestore, kNetworkBoot, kSelectLanguage, kUpdateBios }));
  EXPECT_EQ (Menu.Values, (std::vector<UINT64>{
    0xFFFF, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x0F10, 0x0F11, 0x0F12, 0x0F14, 0x0F13 }));
  EXPECT_EQ (Menu.HotKeys, (std::vector<UINT16>{ 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0, 0 }));
  EXPECT_TRUE (Menu.EndsWithNull) << "the 16th pointer stays NULL";
}

TEST_F (MenuContents, HotKeysFollowTheItemsThatAreShown)
{
  //
  // F6, and F5 and F7 whose texts cannot be found: the items after each
  // gap move up with their own keys.
  //
  InstallEntry (2, u"ME Setup (F6)", 1);
  InstallEntry (1, u"Fifth (F5)", 1);
  InstallEntry (3, u"Seventh (F7)", 1);
  LaunchMenuEntry  *F5 = nullptr;
  LaunchMenuEntry  *F7 = nullptr;
  // The installed records themselves are fetched, so the changes below reach the application when
  // it looks up the same interfaces.
  ASSERT_EQ (gBS->LocateProtocol (&gQzLaunchMenuEntryF5Guid, nullptr, reinterpret_cast<VOID **>(&F5)), EFI_SUCCESS);
  ASSERT_EQ (gBS->LocateProtocol (&gQzLaunchMenuEntryF7Guid, nullptr, reinterpret_cast<VOID **>(&F7)), EFI_SUCCESS);
  F5->StringId        = 0x40;       // not in its package
  F7->PackageListGuid = nullptr;    // no package list at all

  const Display  &Menu = FirstMenu ();
  EXPECT_EQ (Menu.Texts, (std::vector<std::u16string>{
    kContinueBoot, kSystemInformation, kDiagnostics, kOptionRoms, u"ME Setup (F6)", kBootMenu, kBiosSetup, kSystemRestore,
    kSelectLanguage, kUpdateBios }));
  // Key 16 comes directly after 13. If keys were assigned by fixed position, F6 would have
  // received 14, the key of F4.
  EXPECT_EQ (Menu.HotKeys, (std::vector<UINT16>{ 0, 11, 12, 13, 16, 19, 20, 21, 0, 0 }));
}

TEST_F (MenuContents, NetworkBootIsShownForAnEnabledNetworkOption)
{
  struct Case {
    const char      *Name;
    UINT8           Enabled;
    std::u16string  Path;
    bool            Shown;
  };
  // Both conditions must hold: the setting is exactly 1, so 2 counts as off, and the path is an IP
  // or legacy network path. A MAC node alone is not enough.
  const Case  kCases[] = {
    { "IPv4 option, enabled", 1, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)", true },
    { "IPv6 option, enabled", 1, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv6(::)", true },
    { "legacy embedded network, enabled", 1, u"BBS(6,Network,0x0)", true },
    { "IPv4 option, disabled", 0, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)", false },
    { "IPv4 option, setting 2", 2, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)", false },
    { "legacy hard disk, enabled", 1, u"BBS(2,Harddisk,0x0)", false },
    { "MAC without IP, enabled", 1, u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)", false },
  };

  for (const Case &Row : kCases) {
    SCOPED_TRACE (Row.Name);
    // Menus keeps growing from run to run, so without this FirstMenu would return the first row's
    // menu for each later row.
    gServices.Menus.clear ();
    // Provides BootOrder with Boot0001 in it. The setting and the option it also writes are
    // replaced by the row's own below, so it has to come first.
    EnableNetworkBoot ();
    Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, { Row.Enabled, 0, 0, 0, 1, 1 });
    Bytes  Path   = Emu::DevicePathBytes (Emu::DevicePathFromText (Row.Path));
    // The high length byte is fixed at 0, which holds for paths shorter than 256 bytes.
    Bytes  Option = { 1, 0, 0, 0, static_cast<UINT8>(Path.size ()), 0 };
    Bytes  Name   = Emu::U16Bytes (u"Network");
    Option.insert (Option.end (), Name.begin (), Name.end ());
    Option.insert (Option.end (), Path.begin (), Path.end ());
    Emu::PutVariable (u"Boot0001", gEfiGlobalVariableGuid, Emu::kNvBsRt, Option);

    const Display  &Menu  = FirstMenu ();
    bool           Found  = std::find (Menu.Texts.begin (), Menu.Texts.end (), kNetworkBoot) != Menu.Texts.end ();
    EXPECT_EQ (Found, Row.Shown);
  }
}

TEST_F (MenuContents, StringPackageHasEveryStringInFourteenLanguages)
{
  const EFI_GUID  kPackages = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 } };
  EFI_HII_HANDLE  Handle    = HiiAddPackages (&kPackages, nullptr, LaunchMenuAppStrings, nullptr);
  ASSERT_NE (Handle, nullptr);

  // The string comes from the pool and is freed by the PoolPtr after being copied. A missing
  // string gives nullopt and not an empty text, which matters for string 13: it must exist and be
  // empty.
  auto  Text = [Handle](EFI_STRING_ID Id, const char *Language) {
    Cxx::PoolPtr<CHAR16>  String{ HiiGetString (Handle, Id, Language) };
    return String ? std::optional<std::u16string>{ Emu::U16 (String.Get ()) } : std::nullopt;
  };

  const std::vector<std::u16string>  kEnglish = {
    u"English", kSystemInformation, u"Startup Menu", kDiagnostics, kOptionRoms, kBootMenu, kBiosSetup, kSystemRestore,
    kNetworkBoot, kUpdateBios, kContinueBoot, u"Keyboard layout will be changed to the selected language's layout", u"" };
  // String IDs start at 1, so string 1 is compared with element 0.
  for (EFI_STRING_ID Id = 1; Id <= 13; ++Id) {
    EXPECT_EQ (Text (Id, "en-US"), kEnglish[Id - 1]) << "string " << Id;
  }

  const std::pair<const char *, std::u16string>  kLanguages[] = {
    { "da-DA", u"Dansk" }, { "de-DE", u"Deutsch" }, { "es-ES", u"Español" }, { "fi-FI", u"Suomi" }, { "fr-FR", u"Français" },
    { "it-IT", u"Italiano" }, { "ja-JA", u"日本語" }, { "nl-BE", u"Nederlands" }, { "no-NO", u"Norsk" },
    { "pt-PT", u"Português" }, { "sv-SV", u"Svenska" }, { "zh-CN", u"简体中文" }, { "zh-TW", u"繁體中文" },
  };
  for (const auto &[Language, Name] : kLanguages) {
    SCOPED_TRACE (Language);
    EXPECT_EQ (Text (1, Language), Name);
    // Strings 2 to 11 must differ from English. String 1 is the language's name, and 12 and 13 are
    // the same in each language, so they are checked separately.
    for (EFI_STRING_ID Id = 2; Id <= 11; ++Id) {
      std::optional<std::u16string>  Translated = Text (Id, Language);
      // Stops here if the string is missing, because the next line dereferences it.
      ASSERT_TRUE (Translated.has_value ()) << "string " << Id;
      EXPECT_NE (*Translated, kEnglish[Id - 1]) << "string " << Id << " is not translated";
    }

    EXPECT_EQ (Text (12, Language), kEnglish[11]);
    EXPECT_EQ (Text (13, Language), u"");
  }

  // Differing from English does not prove a text right, so one translation is compared in full.
  EXPECT_EQ (Text (2, "de-DE"), u"Systeminformationen (F1)");
  HiiRemovePackages (Handle);
}

} // namespace
} // namespace LaunchMenuTests
