/** @file
  The hot keys F4 and F6 through BootPolicyProtocol: when the prompt is
  offered and which line it shows, the key list, the first key ending the
  handling, the MEBx request confirmed by the administrator password now or
  once the MEBx is ready, and the startup-menu records' actions.
**/
#include "HotkeyFixture.h"

#include "ModuleState.h"
#include "RemoteHotkeys.h"

#include <Guid/MeAmtData.h>
#include <Protocol/LaunchMenuEntry.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Guid/IdleLoopEvent.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicyTests {
namespace {

// Drives the hot keys and menu records and watches the returned status, the ME request flags and
// the number of password questions. Start builds a new platform for each scenario. An F6 request
// has two stages: it clears bits 3 and 11 at once, and sets bit 11 again only after the right
// password, which is asked as soon as the MEBx is ready. Many scenarios therefore begin with flags
// of 0x808, both bits set, so that clearing is as visible as setting.
constexpr UINT32  kCira           = 0x008;
constexpr UINT32  kMebxConfirmed  = 0x800;

// Line is empty wherever Status is an error, because the fixture's Prompt turns a missing text
// into an empty string.
struct PromptCase {
  const char            *Name;
  std::string           Scenario;
  std::optional<UINT8>  CiraFlags;
  EFI_STATUS            Status;
  std::u16string        Line;
};

TEST_F (HotkeyTest, PromptIsOfferedOnlyWhenTheMeCanTakeTheKeys)
{
  // The cases fall into two groups. In the first the prompt is offered, and the MEBx setup byte
  // and bit 12 of the request flags (0x1000) only decide whether F4 is named in it. In the second
  // the ME cannot take the keys, so there is no prompt. Query 12 alone does not suppress it; it
  // takes the mebx-sol setting as well.
  const PromptCase  Cases[] = {
    { "ready, MEBx setup offers F4", "amt-ready", std::nullopt, EFI_SUCCESS, kPromptWithCira },
    { "F4 offered although CIRA is disabled", "amt-ready", 0, EFI_SUCCESS, kPromptWithCira },
    { "request flags bit 12 hides F4", "amt-ready,me-flags=0x1000", std::nullopt, EFI_SUCCESS, kPromptMebxOnly },
    { "MEBx setup byte 13 not 1", "amt-ready,mebx-setup=2", std::nullopt, EFI_SUCCESS, kPromptMebxOnly },
    { "no MEBx setup variable", "me-type=0,policy=1", std::nullopt, EFI_SUCCESS, kPromptMebxOnly },
    { "no ME settings table: the copy is never read", "amt-ready,no-settings", std::nullopt, EFI_SUCCESS, kPromptMebxOnly },
    { "serial-over-LAN query alone", "amt-ready,q12", std::nullopt, EFI_SUCCESS, kPromptWithCira },
    { "serial-over-LAN requested", "amt-ready,q12,mebx-sol", std::nullopt, EFI_NOT_FOUND, u"" },
    { "request query 8", "amt-ready,q8", std::nullopt, EFI_NOT_FOUND, u"" },
    { "policy forbids hot keys", "amt-ready,policy=2", std::nullopt, EFI_NOT_FOUND, u"" },
    { "no policy record", "me-type=0,mebx-setup=1", std::nullopt, EFI_NOT_FOUND, u"" },
    { "no ME platform information (type 3)", "policy=1,mebx-setup=1", std::nullopt, EFI_NOT_FOUND, u"" },
    { "remote management unavailable (type 3)", "amt-ready,me-type=3", std::nullopt, EFI_NOT_FOUND, u"" },
    { "ME not in normal mode", "amt-ready,me-mode=2", std::nullopt, EFI_NOT_FOUND, u"" },
  };

  for (const PromptCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (Case.Scenario, Case.CiraFlags);
    std::u16string  Line;
    EXPECT_EQ (Prompt (Line), Case.Status);
    EXPECT_EQ (Line, Case.Line);
  }
}

TEST_F (HotkeyTest, PromptIteratesOneLine)
{
  Start ("amt-ready");
  UINTN   Index = 0;
  CHAR16  *Text = nullptr;
  ASSERT_EQ (Policy ()->GetPromptString (&Index, &Text), EFI_SUCCESS);
  EXPECT_EQ (Emu::U16 (Text), kPromptWithCira);
  EXPECT_EQ (Index, 1u);
  // One line is all there is: index 0 gives the text and moves to 1, and index 1 ends the
  // iteration. The end clears Text, so no caller shows the old line again, and leaves Index where
  // it was.
  EXPECT_EQ (Policy ()->GetPromptString (&Index, &Text), EFI_NOT_FOUND);
  EXPECT_EQ (Text, nullptr);
  EXPECT_EQ (Index, 1u);

  EXPECT_EQ (Policy ()->GetPromptString (nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Policy ()->GetPromptString (&Index, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HotkeyTest, KeyListHoldsF4AndF6)
{
  struct KeyCase {
    const char            *Name;
    std::optional<UINT8>  CiraFlags;
    Bytes                 Expected;
  };
  // ScanCode, UnicodeChar, KeyShiftState (EFI_SHIFT_STATE_VALID), KeyToggleState, padding.
  const Bytes  F4 = { 0x0E, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0 };
  // Differs from F4 in the scan code alone, 0x10 in place of 0x0E. The 0x80 at offset 7 is the top
  // byte of the little-endian shift state 0x80000000.
  const Bytes  F6 = { 0x10, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0 };
  Bytes        Both (F4);
  Both.insert (Both.end (), F6.begin (), F6.end ());
  // With CIRA disabled the F4 entry is blanked rather than removed, so the count stays 2 and F6
  // remains the second entry.
  Bytes        ZeroThenF6 (12, 0);
  ZeroThenF6.insert (ZeroThenF6.end (), F6.begin (), F6.end ());
  const KeyCase  Cases[] = {
    { "CIRA enabled", std::nullopt, Both },
    { "CIRA disabled: a zero F4 entry, still two", 0, ZeroThenF6 },
  };

  for (const KeyCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start ("amt-ready", Case.CiraFlags);
    UINTN         Count = 0;
    EFI_KEY_DATA  *Keys = nullptr;
    ASSERT_EQ (Policy ()->GetHotkeys (&Count, &Keys), EFI_SUCCESS);
    ASSERT_EQ (Count, 2u);
    ASSERT_NE (Keys, nullptr);
    // Two entries of 12 bytes are compared as raw memory, padding included, so the list has to be
    // cleared before it is filled. The assertions above protect this read from a short or missing
    // list.
    EXPECT_EQ (Bytes (reinterpret_cast<UINT8 *>(Keys), reinterpret_cast<UINT8 *>(Keys) + 24), Case.Expected);
    EXPECT_EQ (Emu::PoolType (Keys), EfiBootServicesData);
    FreePool (Keys);
  }
}

TEST_F (HotkeyTest, KeyListNeedsOnlyAReadyMe)
{
  // The policy record and serial-over-LAN are the handler's concern.
  Start ("me-type=0,q8");
  // The start values are deliberately wrong, so the call has to write the pointer itself; freeing
  // the old value would not be a valid pool release.
  UINTN         Count = 7;
  EFI_KEY_DATA  *Keys = reinterpret_cast<EFI_KEY_DATA *>(this);
  ASSERT_EQ (Policy ()->GetHotkeys (&Count, &Keys), EFI_SUCCESS);
  FreePool (Keys);

  Start ("amt-ready,me-mode=1");
  // Count and Keys still hold the results of the successful call, and Keys points to freed memory.
  // GetHotkeys must therefore reset both on failure, or a caller could use or free the stale list.
  EXPECT_EQ (Policy ()->GetHotkeys (&Count, &Keys), EFI_NOT_FOUND);
  EXPECT_EQ (Count, 0u);
  EXPECT_EQ (Keys, nullptr);
  EXPECT_EQ (Policy ()->GetHotkeys (nullptr, &Keys), EFI_INVALID_PARAMETER);
}

TEST_F (HotkeyTest, KeyListWithoutMemoryHasNoKeys)
{
  Start ("amt-ready");
  UINTN         Count = 0;
  EFI_KEY_DATA  *Keys = nullptr;
  // The first call shows that the list can be had on this platform, so the error below comes from
  // the failed allocation. It also leaves Count at 2, which the failing call has to bring back to
  // 0.
  ASSERT_EQ (Policy ()->GetHotkeys (&Count, &Keys), EFI_SUCCESS);
  FreePool (Keys);

  Emu::FailAllocation (1);
  EXPECT_EQ (Policy ()->GetHotkeys (&Count, &Keys), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Keys, nullptr);
  EXPECT_EQ (Count, 0u) << "a count of keys that are not there";
}

// Keys and Results run in parallel: Results[i] is the status expected for Keys[i], so both need
// the same length.
struct PressCase {
  const char               *Name;
  std::optional<UINT8>     CiraFlags;
  std::vector<UINT16>      Keys;
  std::vector<EFI_STATUS>  Results;
  UINT32                   Flags;     ///< after the keys, starting from 0x808
};

TEST_F (HotkeyTest, FirstKeyActedOnEndsHotkeyHandling)
{
  // From 0x808, F6 clears bits 3 and 11 and leaves 0, while F4 keeps bit 3, drops bit 11 and
  // leaves 0x008. Once a key has acted, later ones return EFI_NOT_FOUND and change nothing. A key
  // that is ignored does not end the handling: with CIRA disabled F4 is refused, and the F6 after
  // it still acts.
  const PressCase  Cases[] = {
    { "F6 then F4: only F6 acts", std::nullopt, { SCAN_F6, SCAN_F4 }, { EFI_SUCCESS, EFI_NOT_FOUND }, 0 },
    { "F4 then F6: only F4 acts", std::nullopt, { SCAN_F4, SCAN_F6 }, { EFI_SUCCESS, EFI_NOT_FOUND }, kCira },
    { "F6 twice", std::nullopt, { SCAN_F6, SCAN_F6 }, { EFI_SUCCESS, EFI_NOT_FOUND }, 0 },
    { "CIRA disabled: F4 ignored, F6 still acts", 0, { SCAN_F4, SCAN_F6, SCAN_F4 }, { EFI_NOT_FOUND, EFI_SUCCESS, EFI_NOT_FOUND }, 0 },
    { "another key ends nothing", std::nullopt, { SCAN_F5, SCAN_ESC, SCAN_F4 }, { EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_SUCCESS }, kCira },
  };

  for (const PressCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // The MEBx is not ready: F6 only clears the flags here.
    Start ("amt-ready,me-flags=0x808", Case.CiraFlags);
    for (std::size_t Index = 0; Index < Case.Keys.size (); ++Index) {
      EXPECT_EQ (Press (Case.Keys[Index]), Case.Results[Index]) << "key " << Index;
    }

    EXPECT_EQ (MeFlags (), Case.Flags);
    EXPECT_EQ (PasswordGate::AdminCalls, 0);
  }
}

TEST_F (HotkeyTest, KeysAreIgnoredWhileTheMeCannotTakeThem)
{
  // Each scenario fails for a different reason: serial-over-LAN is requested, the policy forbids
  // the keys, or the setup that amt-ready provides is absent.
  for (const char *Scenario : { "amt-ready,me-flags=0x808,q12,mebx-sol", "amt-ready,me-flags=0x808,policy=0", "me-flags=0x808" }) {
    SCOPED_TRACE (Scenario);
    Start (Scenario);
    EXPECT_EQ (Press (SCAN_F6), EFI_NOT_FOUND);
    EXPECT_EQ (Press (SCAN_F4), EFI_NOT_FOUND);
    EXPECT_EQ (MeFlags (), 0x808u);
    // A refused key must not count as handled, otherwise the keys would stay dead for the rest of
    // the boot.
    EXPECT_FALSE (BootPolicy::gModule.F4Handled || BootPolicy::gModule.F6Handled);
  }
}

// Flags is the value expected once the password has been answered, whether that happens during the
// key press or later.
struct MebxCase {
  const char  *Name;
  EFI_STATUS  Password;
  UINT32      Flags;
};

const MebxCase  kPasswords[] = {
  { "right administrator password", EFI_SUCCESS, kMebxConfirmed },
  { "wrong administrator password", EFI_ACCESS_DENIED, 0 },
};

TEST_F (HotkeyTest, MebxRequestIsConfirmedByThePasswordWhenTheMebxIsReady)
{
  for (const MebxCase &Case : kPasswords) {
    SCOPED_TRACE (Case.Name);
    Start ("amt-ready,mebx-ready,me-flags=0x808", std::nullopt, Case.Password);
    // The key counts as handled whatever the password answer is: the status is EFI_SUCCESS for a
    // wrong password too, and only the flags tell the cases apart.
    EXPECT_EQ (Press (SCAN_F6), EFI_SUCCESS);
    EXPECT_EQ (PasswordGate::AdminCalls, 1);
    EXPECT_EQ (MeFlags (), Case.Flags);
    // The task priority must be back at its starting level after the password question.
    EXPECT_EQ (Emu::CurrentTpl (), TPL_APPLICATION);
  }
}

TEST_F (HotkeyTest, MebxRequestWaitsForTheMebxReadiness)
{
  for (const MebxCase &Case : kPasswords) {
    SCOPED_TRACE (Case.Name);
    Start ("amt-ready,me-flags=0x808", std::nullopt, Case.Password);
    EXPECT_EQ (Press (SCAN_F6), EFI_SUCCESS);
    EXPECT_EQ (MeFlags (), 0u) << "bits 3 and 11 go at once";
    EXPECT_EQ (PasswordGate::AdminCalls, 0);

    // Installing the protocol signals the waiting notification, which has run by the time the call
    // returns. The password count and the flags can therefore be checked right away.
    Emu::InstallProtocol (gQzMebxReadyProtocolGuid, nullptr);
    EXPECT_EQ (PasswordGate::AdminCalls, 1);
    EXPECT_EQ (PasswordGate::AdminTpl, TPL_CALLBACK) << "the password is asked at the notification's level";
    EXPECT_EQ (MeFlags (), Case.Flags);
    EXPECT_EQ (Emu::CurrentTpl (), TPL_APPLICATION);

    // A second announcement asks nothing more.
    Emu::InstallProtocol (gQzMebxReadyProtocolGuid, nullptr);
    EXPECT_EQ (PasswordGate::AdminCalls, 1);
  }
}

TEST_F (HotkeyTest, LateMebxReadinessOfTheStandInAsksThePassword)
{
  // A wait for an event signals the idle loop group, as the DXE core does.
  auto  Idle = [] () {
                 // Signalling one member of an event group signals the whole group, so this
                 // short-lived event reaches the listeners of the idle loop. Its own notification
                 // does nothing and is there because the event type requires a function.
                 EFI_EVENT  Event = nullptr;
                 ASSERT_EQ (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, [] (EFI_EVENT, VOID *) EFIAPI {}, nullptr,
                                                &gIdleLoopEventGuid, &Event), EFI_SUCCESS);
                 gBS->SignalEvent (Event);
                 gBS->CloseEvent (Event);
               };

  Start ("amt-ready,mebx-late=2,me-flags=0x8");
  EXPECT_EQ (Press (SCAN_F6), EFI_SUCCESS);
  Emu::InstallProtocol (gQzBootStartAnnouncementProtocolGuid, nullptr);
  // The wait is split in two: after 15000000 the MEBx is not yet announced, even at an idle
  // signal. The further 10000000 makes 25000000 in all and passes the delay, but the announcement
  // still waits for the next idle signal.
  Emu::AdvanceTime (15000000);
  Idle ();
  EXPECT_EQ (PasswordGate::AdminCalls, 0);
  Emu::AdvanceTime (10000000);
  EXPECT_EQ (PasswordGate::AdminCalls, 0) << "announced at a wait, not in the timer's notification";
  Idle ();
  EXPECT_EQ (PasswordGate::AdminCalls, 1);
  EXPECT_EQ (MeFlags (), kMebxConfirmed);

  // The stand-in publishes the flags for the shell.
  Emu::AdvanceTime (2000000);
  // The variable holds the flags as a little-endian 32-bit value, so 0x800 appears as 00 08 00 00.
  EXPECT_EQ (Emu::FindVariable (u"MeRequestFlags", gQzStandInScenarioGuid), (Bytes{ 0x00, 0x08, 0x00, 0x00 }));
}

TEST_F (HotkeyTest, F6PressedAgainWhileThePasswordIsAskedActsOnce)
{
  Start ("amt-ready,mebx-ready");
  // Starts as EFI_SUCCESS so that the check below fails if the nested key press never takes place.
  EFI_STATUS  Nested = EFI_SUCCESS;
  // The second F6 arrives while the first is still inside its password question. It is refused
  // only if the handler marks F6 as handled before it asks; marking it afterwards would lead to a
  // second question.
  PasswordGate::WhileAsking = [this, &Nested] () { Nested = Press (SCAN_F6); };
  EXPECT_EQ (Press (SCAN_F6), EFI_SUCCESS);
  EXPECT_EQ (Nested, EFI_NOT_FOUND);
  EXPECT_EQ (PasswordGate::AdminCalls, 1);
}

TEST_F (HotkeyTest, RequestsWithoutTheMeSettingsEntryChangeNothing)
{
  Start ("amt-ready,mebx-ready,no-settings");
  // The key press still succeeds and ends the handling although there is no settings entry to
  // write to. RequestCira is called directly afterwards, because F4 would be refused by then.
  EXPECT_EQ (Press (SCAN_F6), EFI_SUCCESS);
  BootPolicy::RequestCira ();
  EXPECT_EQ (PasswordGate::AdminCalls, 0) << "no password for a request that cannot be made";
}

TEST_F (HotkeyTest, MenuRecordsRequestCiraAndMebx)
{
  Start ("amt-ready,mebx-ready,me-flags=0x800");
  auto  Record = [] (const EFI_GUID &Key) {
                   auto  Handles = Emu::HandlesWith (Key);
                   // An assertion that returns early cannot be used in a lambda with a return
                   // value, so at() stops the test with an exception when there is no handle.
                   EXPECT_EQ (Handles.size (), 1u);
                   return static_cast<LaunchMenuEntry *>(Emu::ProtocolOn (Handles.at (0), Key));
                 };

  // Chosen in the startup menu, before any prompt looked for the ME settings.
  Record (gQzLaunchMenuEntryF4Guid)->Invoke ();
  // Each request replaces the other: F4 turns 0x800 into 0x008, and F6 turns that back into 0x800
  // after the password. The CIRA request asks for no password, so the count at the end is 1.
  EXPECT_EQ (MeFlags (), kCira);
  Record (gQzLaunchMenuEntryF6Guid)->Invoke ();
  EXPECT_EQ (MeFlags (), kMebxConfirmed);
  EXPECT_EQ (PasswordGate::AdminCalls, 1);
}

TEST_F (HotkeyTest, StringPackageNamesEveryLanguage)
{
  // An empty scenario is enough, as the string package does not depend on a ready ME.
  Start ("");
  EFI_HII_HANDLE  *Packages = HiiGetHiiHandles (&gEfiCallerIdGuid);
  ASSERT_NE (Packages, nullptr);
  ASSERT_NE (Packages[0], nullptr);

  CHAR8  *Languages = HiiGetSupportedLanguages (Packages[0]);
  // The comparison covers the order of the languages as well as the set.
  EXPECT_STREQ (Languages, "en-US;zh-TW;zh-CN;sv-SV;pt-PT;no-NO;nl-BE;ja-JA;it-IT;fr-FR;fi-FI;es-ES;de-DE;da-DA");
  FreePool (Languages);

  const std::pair<const char *, std::u16string>  Names[] = {
    { "en-US", u"English" }, { "zh-TW", u"\u7E41\u4F53\u4E2D\u6587" }, { "zh-CN", u"\u7B80\u4F53\u4E2D\u6587" },
    { "sv-SV", u"Svenska" }, { "pt-PT", u"Portugu\u00EAs" }, { "no-NO", u"Norsk" }, { "nl-BE", u"Nederlands" },
    { "ja-JA", u"\u306B\u307B\u3093\u3054" }, { "it-IT", u"Italiano" }, { "fr-FR", u"Fran\u00E7ais" },
    { "fi-FI", u"Suomi" }, { "es-ES", u"Espa\u00F1ol" }, { "de-DE", u"Deutsch" }, { "da-DA", u"Dansk" },
  };
  for (const auto &[Language, Name] : Names) {
    SCOPED_TRACE (Language);
    CHAR16  *Text = HiiGetString (Packages[0], 1, Language);
    EXPECT_EQ (Emu::U16 (Text), Name);
    if (Text != nullptr) {
      FreePool (Text);
    }

    for (EFI_STRING_ID Id : { 2, 3 }) {
      CHAR16  *Entry = HiiGetString (Packages[0], Id, Language);
      // The expectation works in both directions: English must have the menu texts, and every
      // other language must lack them.
      EXPECT_EQ (Entry != nullptr, std::string (Language) == "en-US") << "string " << Id;
      if (Entry != nullptr) {
        FreePool (Entry);
      }
    }
  }

  FreePool (Packages);
}

} // namespace
} // namespace BootPolicyTests
