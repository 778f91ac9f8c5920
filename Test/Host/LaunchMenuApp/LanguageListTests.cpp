/** @file
  The language list: its lines and items, and the language change with the
  menu rebuilt in the new language.
**/
#include "LaunchMenuFixture.h"
#include "LaunchMenu.h"

#include <Protocol/LanguageSelect.h>

#include <cstring>

extern "C" {
// The language list is driven through LaunchMenu::SelectLanguage directly, and once through the
// whole application, against the scripted services in gServices. Answers are queued there before
// the call; the displays and calls recorded during it are compared afterwards. SetUp installs the
// menu, password, language and string index services, so a test that needs several fresh platforms
// repeats TearDown and SetUp itself. The last test runs a language driver beside the fixture's own
// service and checks what it writes to PlatformLang.
EFI_STATUS EFIAPI LanguageSelectStandInEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}

namespace LaunchMenuTests {
namespace {

class LanguageList : public LaunchMenuTest {
protected:
  void SetUp () override
  {
    LaunchMenuTest::SetUp ();
    InstallMenuAndPassword ();
    InstallLanguageSelect ();
    InstallStringIndex ();
  }

  // Brackets one SelectLanguage call with StartUp and ShutDown. The answer must be queued in
  // ListAnswers beforehand; with none queued the list returns EFI_ABORTED, which yields FALSE.
  BOOLEAN Select ()
  {
    EXPECT_EQ (LaunchMenu::StartUp (Emu::ModuleImageHandle ()), EFI_SUCCESS);
    BOOLEAN  Changed = LaunchMenu::SelectLanguage ();
    LaunchMenu::ShutDown ();
    return Changed;
  }
};

TEST_F (LanguageList, ShowsTheFourteenLanguagesUnderTheKeyboardNote)
{
  EXPECT_FALSE (Select ());
  // An ASSERT, because Lists[0] is read next and must exist.
  ASSERT_EQ (gServices.Lists.size (), 1u);
  const Display  &List = gServices.Lists[0];
  EXPECT_EQ (List.Title, u"Select Language");
  EXPECT_EQ (List.Lines, (std::vector<std::u16string>{ u"Keyboard layout will be changed to the selected language's layout", u"" }));
  EXPECT_EQ (List.Texts, (std::vector<std::u16string>{
    u"English", u"Deutsch", u"Español", u"Italiano", u"Français", u"日本語", u"Português", u"Dansk", u"Svenska",
    u"Nederlands", u"Norsk", u"Suomi", u"简体中文", u"繁體中文" }));
  // The values are zero-based positions in the list and the numbers the language service uses: 1
  // is Deutsch, 13 is the last.
  EXPECT_EQ (List.Values, (std::vector<UINT64>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
  EXPECT_TRUE (List.EndsWithNull);
  EXPECT_EQ (List.SelectionOnEntry, 0u);
}

TEST_F (LanguageList, ChangesOnlyToAnotherLanguageAndOnlyWhenTheChangeSucceeds)
{
  struct Case {
    const char  *Name;
    Answer      Chosen;
    EFI_STATUS  SetAnswer;
    bool        SetCalled;
    BOOLEAN     Changed;
  };
  // In the last row the scripted list still writes 1 to the selection, since just EFI_ABORTED
  // leaves it untouched. The row therefore proves that the status decides, not the changed
  // selection. In the first row the choice equals CurrentLanguage, 3, so no change is requested.
  const Case  kCases[] = {
    { "the current language", { EFI_SUCCESS, 3 }, EFI_SUCCESS, false, FALSE },
    { "another language", { EFI_SUCCESS, 1 }, EFI_SUCCESS, true, TRUE },
    { "the change fails", { EFI_SUCCESS, 1 }, EFI_DEVICE_ERROR, true, FALSE },
    { "nothing chosen", { EFI_ABORTED, 0 }, EFI_SUCCESS, false, FALSE },
    { "a list error", { EFI_INVALID_PARAMETER, 1 }, EFI_SUCCESS, false, FALSE },
  };

  for (const Case &Row : kCases) {
    SCOPED_TRACE (Row.Name);
    // The pair drops the calls recorded by the preceding row and installs the services anew. It
    // has to run before the row's answers are set, because SetUp resets gServices.
    TearDown ();
    SetUp ();
    gServices.CurrentLanguage   = 3;
    gServices.SetLanguageAnswer = Row.SetAnswer;
    gServices.ListAnswers       = { Row.Chosen };
    EXPECT_EQ (Select (), Row.Changed);
    EXPECT_EQ (!gServices.SetLanguageCalls.empty (), Row.SetCalled);
  }
}

TEST_F (LanguageList, WithoutTheLanguageServiceNothingIsShown)
{
  // Uninstalling needs the handle and the very interface pointer that were installed, so both are
  // looked up first.
  ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (Emu::HandlesWith (gQzLanguageSelectProtocolGuid)[0], &gQzLanguageSelectProtocolGuid,
                                                       Emu::ProtocolOn (Emu::HandlesWith (gQzLanguageSelectProtocolGuid)[0], gQzLanguageSelectProtocolGuid), nullptr),
             EFI_SUCCESS);
  EXPECT_FALSE (Select ());
  EXPECT_TRUE (gServices.Lists.empty ());
}

TEST_F (LanguageList, DeutschRebuildsTheWholeMenuInGerman)
{
  // The first menu answer picks the language item, the list answer picks Deutsch, and the second
  // menu answer, 0xFFFF, continues the boot. The menu is thus shown exactly twice, once in each
  // language.
  gServices.MenuAnswers = { { EFI_SUCCESS, 0x0F14 }, { EFI_SUCCESS, 0xFFFF } };
  gServices.ListAnswers = { { EFI_SUCCESS, 1 } };

  EXPECT_EQ (RunApp (), EFI_SUCCESS);
  ASSERT_EQ (gServices.Menus.size (), 2u);
  EXPECT_EQ (gServices.Menus[0].Texts[0], kContinueBoot);
  EXPECT_EQ (gServices.Menus[1].Title, u"Startmenü");
  EXPECT_EQ (gServices.Menus[1].Texts, (std::vector<std::u16string>{
    u"Start fortsetzen", u"Systeminformationen (F1)", u"Systemdiagnose (F2)",
    u"Verwaltung der Options-ROMs von Drittanbietern (F3)", u"Bootmenü (F9)", u"BIOS-Setup (F10)",
    u"Systemwiederherstellung (F11)", u"Sprache auswählen", u"System-BIOS aktualisieren" }));
  EXPECT_EQ (gServices.Menus[1].HotKeys, gServices.Menus[0].HotKeys);
  EXPECT_EQ (gServices.Menus[1].SelectionOnEntry, 0x0F14u) << "the selection is kept across the rebuild";
}

TEST_F (LanguageList, TheStandInChangesPlatformLangAmongTheFourteenLanguages)
{
  ASSERT_EQ (Emu::RunDriverEntry ("LanguageSelectStandIn", LanguageSelectStandInEntry), EFI_SUCCESS);
  std::vector<EFI_HANDLE>      Handles = Emu::HandlesWith (gQzLanguageSelectProtocolGuid);
  ASSERT_EQ (Handles.size (), 2u) << "the fixture's and the stand-in's";
  // The fixture installed its service in SetUp, before the driver ran, so the second handle is
  // taken as the driver's.
  auto  *StandIn = static_cast<QZ_LANGUAGE_SELECT_PROTOCOL *>(Emu::ProtocolOn (Handles[1], gQzLanguageSelectProtocolGuid));
  ASSERT_NE (StandIn, nullptr);

  // A sample of the fourteen, with both ends: 0 is the first index and 13 the last.
  const std::pair<UINT8, const char *>  kLanguages[] = {
    { 0, "en-US" }, { 1, "de-DE" }, { 5, "ja-JA" }, { 7, "da-DA" }, { 9, "nl-BE" }, { 13, "zh-TW" },
  };
  for (const auto &[Index, Code] : kLanguages) {
    SCOPED_TRACE (Code);
    ASSERT_EQ (StandIn->SetLanguageIndex (Index, TRUE), EFI_SUCCESS);
    // The variable holds the terminating zero as well, so "en-US" is stored as six bytes.
    EXPECT_EQ (Emu::FindVariable (u"PlatformLang", gEfiGlobalVariableGuid), Bytes (Code, Code + std::strlen (Code) + 1));
    // Starts outside the index range, so a call that succeeds without writing the index is
    // noticed.
    UINT8  Current = 0xFF;
    EXPECT_EQ (StandIn->GetLanguageIndex (&Current), EFI_SUCCESS);
    EXPECT_EQ (Current, Index);
  }

  EXPECT_EQ (StandIn->SetLanguageIndex (14, TRUE), EFI_INVALID_PARAMETER);
  SetPlatformLanguage ("xx-YY");
  UINT8  Current = 0xFF;
  EXPECT_EQ (StandIn->GetLanguageIndex (&Current), EFI_SUCCESS);
  EXPECT_EQ (Current, 0) << "an unknown language reads as English";
}

} // namespace
} // namespace LaunchMenuTests
