/** @file
  Every action of the startup menu's dispatcher: what it starts with which
  load options, the password gates, the display modes and whether the menu
  stays, leaves or is rebuilt.
**/
#include "LaunchMenuFixture.h"
#include "LaunchMenu.h"

#include <functional>

extern "C" {
// The vendor GUID under which RecoveryHandle stores its variables.
extern EFI_GUID  gQzPlatformVariableGuid;
}

namespace LaunchMenuTests {
namespace {

using Preparation = std::function<void (LaunchMenuTest &)>;
using Events = std::vector<std::string>;

// The answer for a refused check or prompt.
constexpr EFI_STATUS  kRefused = EFI_ACCESS_DENIED;

class Dispatcher : public LaunchMenuTest {
protected:
  // The services are installed again for each table row too, because the tests call SetUp
  // themselves.
  void SetUp () override
  {
    LaunchMenuTest::SetUp ();
    InstallMenuAndPassword ();
    InstallLanguageSelect ();
    InstallStringIndex ();
  }

  struct Outcome {
    BOOLEAN  LeaveMenu;
    BOOLEAN  Rebuild;
  };

  // Runs one action through a whole start and shutdown of the menu. Whatever a test prepares must
  // be in place before this call, since StartUp may already read it.
  Outcome Dispatch (UINT16 Action)
  {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ (LaunchMenu::StartUp (Emu::ModuleImageHandle ()), EFI_SUCCESS);
    // Drops what StartUp recorded, so the rows list only what the action and the shutdown after it
    // cause. Other records, such as call counts and language changes, are not cleared here and add
    // up over several dispatches.
    gServices.Events.clear ();
    gServices.SetModes.clear ();
    // Starts as stay and no rebuild, so an action that leaves both outputs alone reads as staying
    // in the menu.
    Outcome  Result = { FALSE, FALSE };
    LaunchMenu::DispatchMenuAction (Action, &Result.LeaveMenu, &Result.Rebuild);
    LaunchMenu::ShutDown ();
    return Result;
  }
};

void
RecoveryHandle (const std::u16string &Name, const Bytes &Value)
{
  Emu::PutVariable (Name, gQzPlatformVariableGuid, Emu::kNvBsRt, Value);
}

// One action with its setting and everything it is expected to cause.
struct Row {
  const char          *Name;
  UINT16              Action;
  // Runs after the fixture is fresh and before the menu starts.
  Preparation               Prepare;
  Events              Expected;           ///< checks, prompts, mode changes, starts, invokes, notifications in order
  // The applications started, each with its load options byte for byte; an empty list of bytes
  // means no options.
  std::vector<Start>  Started;
  bool                Leaves;
};

const Preparation  kNothing = [](LaunchMenuTest &) {};

// Takes the member to set, so one helper serves any of the answers. The assignment happens when
// the row's Prepare runs, not while the table is built.
Preparation
Refuse (EFI_STATUS LaunchMenuTests::Services::*Answer)
{
  return [Answer](LaunchMenuTest &) { gServices.*Answer = kRefused; };
}

// The load options expected for the BIOS update: 24 bytes, the first 0x17 and the rest zero. The
// length is compared as well as the content.
const Bytes  kBiosUpdateBlock = [] {
  Bytes  Block (24, 0);
  Block[0] = 0x17;
  return Block;
}();

TEST_F (Dispatcher, EveryActionStartsWhatItsRowSaysAndStaysOrLeaves)
{
  // Security flag 12 guards F9, 13 guards F11 and 14 guards F12, so F9 with only flag 13 starts
  // without a prompt. Flags stored with runtime access count as set whatever they hold: flag 0
  // still makes F9 prompt. F9 notifies before it prompts, so a refusal does not undo the
  // notification. A recovery handle of eight zero bytes counts as none, while 0x80 in the last
  // byte alone is a handle, so all eight bytes matter. F11 leaves the menu even when refused; F9
  // and F12 stay. Unknown codes act like Continue Boot.
  const Row  kRows[] = {
    { "F1 System Information", 0x00F1, kNothing, { "start setup" }, { { "setup", { 0x31 } } }, false },
    { "F2 System Diagnostics", 0x00F2, kNothing, { "mode 1", "start diagnostics", "mode 0" }, { { "diagnostics", {} } }, false },
    { "F201 diagnostics variant", 0xF201, kNothing, { "mode 1", "start diagnostics", "mode 0" }, { { "diagnostics", {} } }, false },
    { "F203 diagnostics variant", 0xF203, kNothing, { "mode 1", "start diagnostics", "mode 0" }, { { "diagnostics", {} } }, false },
    { "F3 granted", 0x00F3, kNothing, { "check", "mode 1", "start option-roms" }, { { "option-roms", {} } }, false },
    { "F3 refused", 0x00F3, Refuse (&Services::CheckAccessAnswer), { "check" }, {}, false },
    { "F4 entry that leaves", 0x00F4, [](LaunchMenuTest &T) { T.InstallEntry (0, u"CIRA", 1); },
      { "invoke F4", "mode 1" }, {}, true },
    { "F4 entry that stays", 0x00F4, [](LaunchMenuTest &T) { T.InstallEntry (0, u"CIRA", 0); },
      { "invoke F4" }, {}, false },
    { "F5 entry that leaves keeps the mode", 0x00F5, [](LaunchMenuTest &T) { T.InstallEntry (1, u"F5", 1); },
      { "invoke F5" }, {}, true },
    { "F6 entry that leaves", 0x00F6, [](LaunchMenuTest &T) { T.InstallEntry (2, u"ME", 1); },
      { "invoke F6" }, {}, true },
    { "F7 entry that stays", 0x00F7, [](LaunchMenuTest &T) { T.InstallEntry (3, u"F7", 0); },
      { "invoke F7" }, {}, false },
    { "F8 entry that leaves", 0x00F8, [](LaunchMenuTest &T) { T.InstallEntry (4, u"F8", 1); },
      { "invoke F8" }, {}, true },
    { "F6 absent", 0x00F6, kNothing, {}, {}, false },
    { "F7 entry without a function", 0x00F7, [](LaunchMenuTest &T) { T.InstallEntry (3, u"F7", 1, false); },
      {}, {}, false },
    { "F9 without a prompt", 0x00F9, kNothing, { "notify", "start boot-menu" }, { { "boot-menu", {} } }, false },
    { "F9 prompt accepted", 0x00F9, [](LaunchMenuTest &T) { T.SetSecurityFlag (12); },
      { "notify", "prompt", "start boot-menu" }, { { "boot-menu", {} } }, false },
    { "F9 prompt refused", 0x00F9, [](LaunchMenuTest &T) { T.SetSecurityFlag (12); gServices.PromptAnswer = kRefused; },
      { "notify", "prompt" }, {}, false },
    { "F9 with only the F11 flag", 0x00F9, [](LaunchMenuTest &T) { T.SetSecurityFlag (13); },
      { "notify", "start boot-menu" }, { { "boot-menu", {} } }, false },
    { "F9 flags the OS could have written still prompt", 0x00F9,
      [](LaunchMenuTest &T) { T.SetSecurityFlag (0, Emu::kNvBsRt); gServices.PromptAnswer = kRefused; },
      { "notify", "prompt" }, {}, false },
    { "F10 granted", 0x0F10, kNothing, { "check", "mode 0", "start setup" }, { { "setup", { 0x32 } } }, false },
    { "F10 refused", 0x0F10, Refuse (&Services::CheckAccessAnswer), { "check" }, {}, false },
    { "F11 without recovery handles", 0x0F11, kNothing, { "mode 1" }, {}, true },
    { "F11 with zero handles", 0x0F11, [](LaunchMenuTest &) { RecoveryHandle (u"Gpt_OS_Recovery_Handle", Bytes (8, 0)); RecoveryHandle (u"Mbr_OS_Recovery_Handle", Bytes (8, 0)); },
      { "mode 1" }, {}, true },
    { "F11 with a GPT handle", 0x0F11, [](LaunchMenuTest &) { RecoveryHandle (u"Gpt_OS_Recovery_Handle", { 0, 0, 0, 0, 0, 0, 0, 0x80 }); },
      { "mode 1", "mode 1" }, {}, true },
    { "F11 with an MBR handle, password refused", 0x0F11,
      [](LaunchMenuTest &T) { RecoveryHandle (u"Mbr_OS_Recovery_Handle", { 1, 0, 0, 0, 0, 0, 0, 0 }); T.SetSecurityFlag (13); gServices.PromptAnswer = kRefused; },
      { "prompt", "mode 1" }, {}, true },
    { "F12 without network boot", 0x0F12, kNothing, { "mode 1" }, {}, true },
    { "F12 with network boot", 0x0F12, [](LaunchMenuTest &T) { T.EnableNetworkBoot (); },
      { "start boot-menu" }, { { "boot-menu", { 0x01 } } }, false },
    { "F12 prompt refused", 0x0F12, [](LaunchMenuTest &T) { T.EnableNetworkBoot (); T.SetSecurityFlag (14); gServices.PromptAnswer = kRefused; },
      { "prompt" }, {}, false },
    { "Update System BIOS granted", 0x0F13, kNothing, { "check", "start bios-update" }, { { "bios-update", kBiosUpdateBlock } }, false },
    { "Update System BIOS refused", 0x0F13, Refuse (&Services::CheckAccessAnswer), { "check" }, {}, false },
    { "Select Language refused", 0x0F14, Refuse (&Services::CheckAccessAnswer), { "check" }, {}, false },
    { "Continue Boot", 0xFFFF, kNothing, { "mode 1" }, {}, true },
    { "an unknown code", 0x1234, kNothing, { "mode 1" }, {}, true },
    { "no such diagnostics variant", 0xF200, kNothing, { "mode 1" }, {}, true },
  };

  for (const Row &Each : kRows) {
    SCOPED_TRACE (Each.Name);
    // GoogleTest has already called SetUp for the test and calls TearDown after it, so tearing
    // down first keeps the pairs balanced while every row gets a fresh platform.
    TearDown ();
    SetUp ();
    Each.Prepare (*this);
    Outcome  Result = Dispatch (Each.Action);
    // The whole list in order: an extra mode change or a prompt that comes too late fails the row.
    EXPECT_EQ (gServices.Events, Each.Expected);
    EXPECT_EQ (Starts (), Each.Started);
    EXPECT_EQ (Result.LeaveMenu != FALSE, Each.Leaves);
    // No row changes the language, and only that asks for a rebuild.
    EXPECT_FALSE (Result.Rebuild);
    // No list may be shown either, which for the refused language row means the password check
    // comes before the selection.
    EXPECT_TRUE (gServices.Lists.empty ());
  }
}

TEST_F (Dispatcher, SystemRestoreStartsTheRecoveryBootOnlyPastItsGates)
{
  //
  // The recovery boot clears the fast boot flag (extended CMOS 0x6B bit 0)
  // first: the flag shows whether it was started.
  //
  struct Case {
    const char  *Name;
    Preparation       Prepare;
    bool        Started;
  };
  // The stored handle differs between the rows: 0x80 in the last byte or 1 in the first, and both
  // count as a recovery partition. Flag 13 adds the password, and only the refused prompt holds
  // the boot back.
  const Case  kCases[] = {
    { "no recovery partition", kNothing, false },
    { "a GPT recovery partition", [](LaunchMenuTest &) { RecoveryHandle (u"Gpt_OS_Recovery_Handle", { 0, 0, 0, 0, 0, 0, 0, 0x80 }); }, true },
    { "password accepted", [](LaunchMenuTest &T) { RecoveryHandle (u"Gpt_OS_Recovery_Handle", { 1, 0, 0, 0, 0, 0, 0, 0 }); T.SetSecurityFlag (13); }, true },
    { "password refused", [](LaunchMenuTest &T) {
        RecoveryHandle (u"Gpt_OS_Recovery_Handle", { 1, 0, 0, 0, 0, 0, 0, 0 });
        T.SetSecurityFlag (13);
        gServices.PromptAnswer = kRefused;
      }, false },
  };

  for (const Case &Row : kCases) {
    SCOPED_TRACE (Row.Name);
    TearDown ();
    SetUp ();
    // Set after SetUp and before the dispatch, so a cleared bit can only come from the action.
    Emu::SetCmosByte (0x6B, 0x01);
    Row.Prepare (*this);
    // Leaving is the same in every case, so it cannot show whether the recovery boot ran; the CMOS
    // bit below does.
    EXPECT_TRUE (Dispatch (0x0F11).LeaveMenu);
    EXPECT_EQ ((Emu::CmosByte (0x6B) & 1) == 0, Row.Started);
  }
}

TEST_F (Dispatcher, BootMenuNotificationIsInstalledAndGoneAgain)
{
  Dispatch (0x00F9);
  // Exactly one notification for the action, although the protocol is removed again afterwards.
  EXPECT_EQ (gServices.BootMenuNotifications, 1);
  // A protocol left installed would make the next F9 install a second one.
  EXPECT_TRUE (Emu::HandlesWith (gQzBootMenuEntryNotifyGuid).empty ());
}

TEST_F (Dispatcher, AMissingPromptRefusesTheGuardedBoots)
{
  // Zeroed, so every function other than CheckAccess is null: the protocol is there but offers no
  // prompt.
  QZ_PASSWORD_CHECK_PROTOCOL  NoPrompt = {};
  NoPrompt.CheckAccess = [](VOID) EFIAPI -> EFI_STATUS { return EFI_SUCCESS; };
  // The fixture's own protocol has to go first, or a lookup could still find the one with a
  // working prompt.
  ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (Emu::HandlesWith (gQzPasswordCheckProtocolGuid)[0], &gQzPasswordCheckProtocolGuid,
                                                       Emu::ProtocolOn (Emu::HandlesWith (gQzPasswordCheckProtocolGuid)[0], gQzPasswordCheckProtocolGuid), nullptr),
             EFI_SUCCESS);
  Emu::InstallProtocol (gQzPasswordCheckProtocolGuid, &NoPrompt);
  // Without flag 12, F9 starts the boot menu with no prompt and the missing function would not be
  // noticed.
  SetSecurityFlag (12);

  Outcome  Result = Dispatch (0x00F9);
  EXPECT_FALSE (Result.LeaveMenu);
  EXPECT_TRUE (Starts ().empty ());
}

TEST_F (Dispatcher, SelectLanguageRebuildsOnlyWhenTheLanguageChanged)
{
  // The list succeeds with entry 0, the language already in use, so nothing is set and the menu is
  // kept.
  gServices.ListAnswers = { { EFI_SUCCESS, 0 } };
  Outcome  Same = Dispatch (0x0F14);
  EXPECT_FALSE (Same.Rebuild);
  EXPECT_FALSE (Same.LeaveMenu);
  EXPECT_TRUE (gServices.SetLanguageCalls.empty ());

  // Entry 1 is another language: it is set once and the menu is rebuilt, but not left.
  gServices.ListAnswers = { { EFI_SUCCESS, 1 } };
  Outcome  Changed = Dispatch (0x0F14);
  EXPECT_TRUE (Changed.Rebuild);
  EXPECT_FALSE (Changed.LeaveMenu);
  EXPECT_EQ (gServices.SetLanguageCalls, (std::vector<std::pair<UINT8, BOOLEAN>>{ { 1, TRUE } }));
  // One check for each of the two dispatches: the password is asked for before the outcome of the
  // selection is known.
  EXPECT_EQ (gServices.CheckAccessCalls, 2);
}

} // namespace
} // namespace LaunchMenuTests
