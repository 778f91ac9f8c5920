/** @file
  The password actions of the Security form set over the password service
  and dialog stand-ins: create, change, clear, the policy message, the clear
  password jumper, the administrator check before security defaults, staged
  changes committed or dropped, and entered passwords wiped before free.
**/

#include "SetupPagesFixture.h"
#include "DialogStandIns.h"
#include "forms/SetupQuestionIds.h"

#include <algorithm>

namespace SetupPagesTests {
namespace {

using DialogStandIns::Entry;

const std::u16string  kAdminTitle   = u"BIOS Administrator Password";
const std::u16string  kAdminPrompt  = u"Enter BIOS Administrator Password";
const std::u16string  kConfirm      = u"Please re-enter your password to confirm";

Entry Typed (const std::u16string &Text) { return Entry{ EFI_SUCCESS, Text }; }
// Enter on an empty box: the prompt succeeds but yields no text. This differs from an escape,
// which fails the prompt itself, and the dialogs treat the two differently.
Entry Nothing () { return Entry{ EFI_SUCCESS, std::nullopt }; }
Entry Escaped () { return Entry{ EFI_ABORTED, std::nullopt }; }

// Scripts what the user types and records what the dialogs show, stage and free. The checks in
// TearDown apply to every test built on this fixture, so a new test gets the wipe and leftover
// checks without asking for them.
class PasswordDialogs : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    DialogStandIns::Reset ();
    DialogStandIns::InstallPasswordService ();
    DialogStandIns::InstallPasswordDialog ();
    DialogStandIns::InstallPasswordChangeNotify ();
    DialogStandIns::InstallAudioAlert ();
    DialogStandIns::InstallMenuPresentation ();
    // The browser's copy of the security options: jumper honoured.
    QZ_SETUP_STORE_QZ_SecurityOptions  Options{};
    // These values go into the browser's copy only. SetSecurityOptions writes the stored variable
    // instead, and the two are read for different purposes: the jumper setting comes from the
    // browser copy, the policy lines from the variable.
    Options.MinPasswordLength   = 8;
    Options.ClearPasswordJumper = 1;
    SetupStandIns::Get ().BrowserData[u"QZ_SecurityOptions"] = Emu::Bytes (reinterpret_cast<UINT8 *>(&Options), reinterpret_cast<UINT8 *>(&Options + 1));
  }

  void SetUp () override
  {
    SetupPagesTest::SetUp ();
    ASSERT_EQ (RunEntry (), EFI_SUCCESS);
    // The watch starts after the entry point, so buffers the driver frees while starting stay out
    // of the record.
    DialogStandIns::WatchFreedBuffers ();
  }

  void TearDown () override
  {
    // Every password handed out was freed, and wiped first.
    DialogStandIns::State  &State = DialogStandIns::Get ();
    EXPECT_TRUE (State.HandedOut.empty ()) << State.HandedOut.size () << " entered texts were never freed";
    for (const Emu::Bytes &Freed : State.FreedContents) {
      // A buffer holding "Secret-1" and its terminator has 18 bytes, of which the first 16 must be
      // zero. The subtraction is unsigned, so each recorded buffer has to hold at least one
      // CHAR16.
      std::size_t  Text = Freed.size () - sizeof (CHAR16);   // the terminator is not the password
      EXPECT_TRUE (std::all_of (Freed.begin (), Freed.begin () + Text, [](UINT8 Byte) { return Byte == 0; }))
        << "an entered password was freed without being wiped";
    }

    // Leftover answers mean that a dialog asked less often than the test expected, for instance by
    // stopping after the first prompt.
    EXPECT_TRUE (State.Entries.empty ()) << "scripted entries left unused";
    SetupPagesTest::TearDown ();
  }

  // Assigning drops whatever an earlier script left, so the leftover check in TearDown sees only
  // the last script of a test.
  void Script (std::initializer_list<Entry> Entries) { DialogStandIns::Get ().Entries.assign (Entries); }

  DialogStandIns::State &Dialogs () { return DialogStandIns::Get (); }

  /// The only message shown: title, one line, the OK button.
  void ExpectOneMessage (const std::u16string &Title, const std::u16string &Line, const std::u16string &Button = u"OK")
  {
    // Messages pile up over a test, so a second use has to clear them first. The ASSERT also keeps
    // the lines below from indexing an empty list.
    ASSERT_EQ (Dialogs ().Messages.size (), 1u);
    EXPECT_EQ (Dialogs ().Messages[0].Title, Title);
    EXPECT_EQ (Dialogs ().Messages[0].Lines, std::vector<std::u16string>{ Line });
    EXPECT_EQ (Dialogs ().Messages[0].Buttons, std::vector<std::u16string>{ Button });
  }

  // Stores the options as a variable with attributes 7: non-volatile, boot-service and runtime
  // access. Fields not passed in, such as ClearPasswordJumper, are zero. The browser's copy is
  // left as it was, so the two can disagree, and some tests rely on that.
  void SetSecurityOptions (UINT16 MinLength, UINT8 Symbol, UINT8 Number, UINT8 Upper, UINT8 Lower, UINT8 Spaces)
  {
    QZ_SETUP_STORE_QZ_SecurityOptions  Options{};
    Options.MinPasswordLength = MinLength;
    Options.SymbolRequired    = Symbol;
    Options.NumberRequired    = Number;
    Options.UpperCaseRequired = Upper;
    Options.LowerCaseRequired = Lower;
    Options.SpacesAllowed     = Spaces;
    Emu::PutVariable (u"QZ_SecurityOptions", kVendorGuid, 7, Emu::Bytes (reinterpret_cast<UINT8 *>(&Options), reinterpret_cast<UINT8 *>(&Options + 1)));
  }
};

// A successful create asks twice, stages the password, marks a security change as pending and
// announces it with "true" for a password that is now set. Nothing reaches the committed set
// before a save.
TEST_F (PasswordDialogs, CreateStagesThePasswordAndNotifiesTheChange)
{
  Script ({ Typed (u"Secret-1"), Typed (u"Secret-1") });

  EXPECT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SUCCESS);
  EXPECT_EQ (Dialogs ().Prompts, (std::vector<std::u16string>{ kAdminTitle + u"|" + kAdminPrompt, kAdminTitle + u"|" + kConfirm }));
  EXPECT_EQ (Dialogs ().Staged.at (u"AdminPW"), u"Secret-1");
  EXPECT_TRUE (Dialogs ().Committed.empty ()) << "staged only until the browser saves";
  EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange);
  EXPECT_EQ (Dialogs ().Notifications, (std::vector<std::pair<std::u16string, bool>>{ { u"AdminPW", true } }));
  EXPECT_TRUE (Dialogs ().Messages.empty ());
  // Both the first entry and its confirmation are separate buffers, and each must be freed.
  EXPECT_EQ (Dialogs ().FreedContents.size (), 2u);
}

TEST_F (PasswordDialogs, CreatePowerOnPasswordAsksWithItsOwnTexts)
{
  Script ({ Typed (u"Boot-123"), Typed (u"Boot-123") });

  EXPECT_EQ (Press (QZ_QID_CREATE_POWER_ON_PASSWORD), EFI_SUCCESS);
  EXPECT_EQ (Dialogs ().Prompts[0], u"POST Power-On Password|Enter POST Power-On Password");
  EXPECT_EQ (Dialogs ().Staged.at (u"PowerOnPW"), u"Boot-123");
}

TEST_F (PasswordDialogs, CreateRefusesEmptyAndDifferingEntriesWithTheirMessages)
{
  // One row per way the two entries can fail to match. A single empty entry gives the "must
  // contain characters" message rather than the "not the same" one. In the last row "Secret-12"
  // begins with all of "Secret-1", so a comparison that stops at the end of the shorter text would
  // wrongly accept it.
  struct Case {
    Entry           First;
    Entry           Second;
    std::u16string  Message;
  };
  const Case  kCases[] = {
    { Nothing (), Nothing (), u"Passwords must contain characters.  Please try again." },
    { Typed (u"Secret-1"), Nothing (), u"Passwords must contain characters.  Please try again." },
    { Typed (u"Secret-1"), Typed (u"Secret-2"), u"Passwords are not the same, Please try again" },
    { Typed (u"Secret-1"), Typed (u"Secret-12"), u"Passwords are not the same, Please try again" },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (Emu::Utf8 (C.Message));
    Dialogs ().Messages.clear ();
    Script ({ C.First, C.Second });
    // The refusal is told to the user by a message, while the browser still gets EFI_SUCCESS. The
    // status alone therefore does not show whether a password was staged.
    EXPECT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SUCCESS);
    ExpectOneMessage (kAdminTitle, C.Message);
    EXPECT_TRUE (Dialogs ().Staged.empty ());
    EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
  }
}

TEST_F (PasswordDialogs, CreateOfAnExistingPasswordOrWithoutAReadyServiceAsksNothing)
{
  Dialogs ().Committed[u"AdminPW"] = u"Old-pass";
  // No script is set up to here: an existing password and an unready service are both found before
  // the first prompt.
  EXPECT_EQ (SetupPages::CreatePasswordDialog (u"AdminPW"_s), EFI_ALREADY_STARTED);

  Dialogs ().ReadyStatus = EFI_NOT_READY;
  EXPECT_EQ (SetupPages::CreatePasswordDialog (u"PowerOnPW"_s), EFI_WRITE_PROTECTED);
  // AdminPW does exist here, so the change is turned away for the service's state and not for want
  // of a password.
  EXPECT_EQ (SetupPages::ChangePasswordDialog (u"AdminPW"_s), EFI_WRITE_PROTECTED);

  Dialogs ().ReadyStatus = EFI_ALREADY_STARTED;   // usable too
  // The escape proves that the dialog really opened: EFI_ABORTED comes from the first prompt,
  // where a refusal by the readiness check would give EFI_WRITE_PROTECTED.
  Script ({ Escaped () });
  EXPECT_EQ (SetupPages::CreatePasswordDialog (u"PowerOnPW"_s), EFI_ABORTED);
  EXPECT_TRUE (Dialogs ().Messages.empty ());
}

TEST_F (PasswordDialogs, EscapingTheConfirmationWipesTheFirstEntry)
{
  Script ({ Typed (u"Secret-1"), Escaped () });

  EXPECT_EQ (SetupPages::CreatePasswordDialog (u"AdminPW"_s), EFI_ABORTED);
  EXPECT_TRUE (Dialogs ().Messages.empty ());
  // An escaped prompt yields no text, so the first entry is the only buffer to free. TearDown then
  // checks that it was wiped, which is easy to miss on this early way out.
  EXPECT_EQ (Dialogs ().FreedContents.size (), 1u);
}

TEST_F (PasswordDialogs, APolicyViolationShowsThePolicyLinesOfTheSecurityOptions)
{
  // Symbol and upper case are required, number and lower case are not, and spaces are forbidden.
  // The message lists a rule only when it is in force, so two opening lines, the length, two rules
  // and the spaces line make six.
  SetSecurityOptions (8, 1, 0, 1, 0, 0);
  // The verdict is set here by hand; the options above decide only which lines are shown.
  Dialogs ().PolicyStatus = EFI_SECURITY_VIOLATION;
  Script ({ Typed (u"short"), Typed (u"short") });

  EXPECT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SECURITY_VIOLATION);
  ASSERT_EQ (Dialogs ().Messages.size (), 1u);
  EXPECT_EQ (Dialogs ().Messages[0].Title, u"Password Policies");
  EXPECT_EQ (Dialogs ().Messages[0].Buttons, std::vector<std::u16string>{ u"OK" });
  EXPECT_EQ (Dialogs ().Messages[0].Lines, (std::vector<std::u16string>{
    u"Error : Doesn't meet the Password Policy requirements ",
    u"Please select another password that meets all of the following criteria ",
    u"Password Minimum Length  : 8 characters",
    u"At least one symbol is required in Administrator and User passwords",
    u"At least one upper case character is required in Administrator and User passwords",
    u"Spaces are NOT allowed.                  ",
  }));
  EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
}

// Calls the message directly, without a password action. Two opening lines, the length and four
// rules make seven; the spaces line is missing because it appears only when spaces are forbidden.
TEST_F (PasswordDialogs, PolicyWithEveryRuleAndSpacesAllowed)
{
  SetSecurityOptions (12, 1, 1, 1, 1, 1);
  SetupPages::ShowPasswordPolicy ();

  ASSERT_EQ (Dialogs ().Messages.size (), 1u);
  const std::vector<std::u16string>  &Lines = Dialogs ().Messages[0].Lines;
  ASSERT_EQ (Lines.size (), 7u);
  EXPECT_EQ (Lines[2], u"Password Minimum Length  : 12 characters");
  EXPECT_EQ (Lines[4], u"At least one number is required in Administrator and User passwords");
  EXPECT_EQ (Lines[6], u"At least one lower case character is required in Administrator and User passwords");
}

// The jumper is checked before any prompt, and it stops a create only while the browser's copy of
// ClearPasswordJumper says so. That field is byte 11 of the copy, which is cleared further down. A
// setting changed in the browser therefore counts at once, before it is saved.
TEST_F (PasswordDialogs, TheClearPasswordJumperStopsBothCreatesWhenHonoured)
{
  SetupStandIns::Get ().PlatformQueryAnswer[1] = 1;   // jumper removed

  EXPECT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Press (QZ_QID_CREATE_POWER_ON_PASSWORD), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Dialogs ().Prompts.empty ());
  ASSERT_EQ (Dialogs ().Messages.size (), 2u);
  EXPECT_EQ (Dialogs ().Messages[0].Title, u"Clear Password Jumper Error");
  EXPECT_EQ (Dialogs ().Messages[0].Lines, (std::vector<std::u16string>{
    u"  Clear Password Jumper has been removed.", u"     Replace jumper to set a password.", u"" }));
  EXPECT_EQ (Dialogs ().Messages[0].Buttons, std::vector<std::u16string>{ u"Confirm" });

  // "Ignore": the create goes on.
  SetupStandIns::Get ().BrowserData[u"QZ_SecurityOptions"][11] = 0;
  // The jumper still reads as removed at this point; only the setting has changed.
  Script ({ Typed (u"Secret-1"), Typed (u"Secret-1") });
  EXPECT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SUCCESS);
  EXPECT_EQ (Dialogs ().Staged.at (u"AdminPW"), u"Secret-1");

  // Without a browser copy of the options the create does not open.
  SetupStandIns::Get ().BrowserData.erase (u"QZ_SecurityOptions");
  // With no options to consult, the create is refused with the same status as for a removed jumper
  // instead of assuming that the jumper may be ignored.
  EXPECT_EQ (Press (QZ_QID_CREATE_POWER_ON_PASSWORD), EFI_INVALID_PARAMETER);
}

// The old password is checked first, then the new one is asked for twice. The new password is only
// staged, as with a create. Three prompts hand out three buffers, and all of them must come back,
// the old password's included.
TEST_F (PasswordDialogs, ChangeNeedsTheOldPasswordAndStagesTheNewOne)
{
  Dialogs ().Committed[u"AdminPW"] = u"Old-pass";
  Script ({ Typed (u"Old-pass"), Typed (u"New-pass"), Typed (u"New-pass") });

  EXPECT_EQ (Press (QZ_QID_CHANGE_ADMIN_PASSWORD), EFI_SUCCESS);
  EXPECT_EQ (Dialogs ().Prompts, (std::vector<std::u16string>{
    u"Change BIOS Administrator Password|Please type in your old password",
    u"Change BIOS Administrator Password|Please type in your new password",
    u"Change BIOS Administrator Password|" + kConfirm }));
  EXPECT_EQ (Dialogs ().Staged.at (u"AdminPW"), u"New-pass");
  EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange);
  EXPECT_EQ (Dialogs ().FreedContents.size (), 3u);
}

TEST_F (PasswordDialogs, ChangeWithAWrongOldPasswordShowsInvalidPassword)
{
  // No password to change: the service's answer is returned.
  Script ({ Typed (u"anything") });
  // The old password is asked for even though none is set, and the service's own status then goes
  // back to the browser without a message.
  EXPECT_EQ (Press (QZ_QID_CHANGE_POWER_ON_PASSWORD), EFI_NOT_FOUND);
  EXPECT_TRUE (Dialogs ().Messages.empty ());

  Dialogs ().Committed[u"PowerOnPW"] = u"Boot-123";
  // Differs from the stored password in its last character only, so the whole text has to be
  // compared. A wrong password is reported by a message and EFI_SUCCESS, unlike the missing
  // password above.
  Script ({ Typed (u"Boot-124") });
  EXPECT_EQ (Press (QZ_QID_CHANGE_POWER_ON_PASSWORD), EFI_SUCCESS);
  ExpectOneMessage (u"Change POST Power-On Password", u"Invalid Password");
  EXPECT_TRUE (Dialogs ().Staged.empty ());
  EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
}

// For a change, an empty new password is a request to clear it, where a create would refuse it.
// The confirmation must be empty too: nothing followed by "x" counts as a mismatch, so one slip
// cannot remove the password.
TEST_F (PasswordDialogs, ChangeToNothingClearsThePasswordOnlyWhenBothEntriesAreEmpty)
{
  Dialogs ().Committed[u"AdminPW"] = u"Old-pass";
  Script ({ Typed (u"Old-pass"), Nothing (), Typed (u"x") });
  EXPECT_EQ (Press (QZ_QID_CHANGE_ADMIN_PASSWORD), EFI_SUCCESS);
  ExpectOneMessage (u"Change BIOS Administrator Password", u"Passwords are not the same, Please try again");
  EXPECT_TRUE (Dialogs ().Staged.empty ());

  Dialogs ().Messages.clear ();
  Script ({ Typed (u"Old-pass"), Nothing (), Nothing () });
  EXPECT_EQ (Press (QZ_QID_CHANGE_ADMIN_PASSWORD), EFI_SUCCESS);
  EXPECT_TRUE (Dialogs ().Messages.empty ());
  EXPECT_FALSE (DialogStandIns::Password (u"AdminPW").has_value ()) << "clear staged";
  // The flag is false because the password is being removed; a create reports true. The mismatch
  // before it sent no notification, so this is the only one in the list.
  EXPECT_EQ (Dialogs ().Notifications, (std::vector<std::pair<std::u16string, bool>>{ { u"AdminPW", false } }));
  EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange);
}

TEST_F (PasswordDialogs, ChangeRejectedByThePolicyShowsThePolicy)
{
  SetSecurityOptions (8, 0, 0, 0, 0, 1);
  Dialogs ().Committed[u"AdminPW"] = u"Old-pass";
  Dialogs ().PolicyStatus = EFI_SECURITY_VIOLATION;
  // The old password is right, so the refusal concerns the new one. The policy is consulted only
  // after both new entries agree.
  Script ({ Typed (u"Old-pass"), Typed (u"new"), Typed (u"new") });

  EXPECT_EQ (Press (QZ_QID_CHANGE_ADMIN_PASSWORD), EFI_SECURITY_VIOLATION);
  ASSERT_EQ (Dialogs ().Messages.size (), 1u);
  EXPECT_EQ (Dialogs ().Messages[0].Title, u"Password Policies");
  // With no character rule in force, only the two opening lines and the minimum length remain.
  EXPECT_EQ (Dialogs ().Messages[0].Lines.size (), 3u) << "spaces allowed: no spaces line";
  EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
}

TEST_F (PasswordDialogs, StagedChangesAreCommittedBySavingAndDroppedByIgnoreChanges)
{
  Script ({ Typed (u"Secret-1"), Typed (u"Secret-1") });
  ASSERT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_IGNORE_CHANGES_AND_EXIT), EFI_SUCCESS);
  // "Commit 0" is the service being told to drop what is staged. This must happen on the way out,
  // before the reset is asked for, or a password the user chose to ignore would stay staged.
  EXPECT_EQ (Dialogs ().ServiceCalls.back (), "Commit 0");
  EXPECT_FALSE (DialogStandIns::Password (u"AdminPW").has_value ());
  EXPECT_EQ (ColdResets (), 1u);

  Script ({ Typed (u"Secret-1"), Typed (u"Secret-1") });
  ASSERT_EQ (Press (QZ_QID_CREATE_ADMIN_PASSWORD), EFI_SUCCESS);
  // TRUE keeps the staged changes: the password moves to the committed set.
  SetupPages::CommitSecurityChanges (TRUE);
  EXPECT_EQ (Dialogs ().Committed.at (u"AdminPW"), u"Secret-1");
}

TEST_F (PasswordDialogs, ACommitThatDropsTheSecurityStateShowsTheStoredOptionsInTheBrowser)
{
  SetSecurityOptions (10, 1, 1, 0, 0, 0);
  SetupStandIns::Get ().SecurityState = 1;
  // Lets the security state fall from 1 to 0 while the commit is running, which is the change
  // CommitSecurityChanges has to notice by comparing the state before and after.
  Dialogs ().OnCommit = [](bool) { SetupStandIns::Get ().SecurityState = 0; };

  SetupPages::CommitSecurityChanges (TRUE);

  Emu::Bytes  Browser = SetupStandIns::Get ().BrowserData.at (u"QZ_SecurityOptions");
  // The browser's copy began with a minimum length of 8 and the stored variable has 10, so
  // equality shows that the whole variable was copied over the browser's values.
  EXPECT_EQ (Browser, Emu::FindVariable (u"QZ_SecurityOptions", kVendorGuid).value ());

  // Without the drop the browser copy stays.
  SetupStandIns::Get ().BrowserWrites.clear ();
  // The state is already 0 when this commit begins, so there is no drop and no refresh. A needless
  // write here would overwrite options the user is still editing.
  SetupPages::CommitSecurityChanges (TRUE);
  EXPECT_TRUE (SetupStandIns::Get ().BrowserWrites.empty ());
}

class AdministratorCheck : public PasswordDialogs {
protected:
  /// "Restore Security Settings to Factory Defaults": TRUE when it went on.
  bool Restore ()
  {
    // The press answers EFI_SUCCESS whether the administrator check passed or not, so the status
    // cannot tell the two apart. The defaults calls add up over a test, hence the comparison with
    // the count before.
    std::size_t  Before = SetupStandIns::Get ().DefaultsCalls.size ();
    EXPECT_EQ (Press (QZ_QID_RESTORE_SECURITY_DEFAULTS), EFI_SUCCESS);
    return SetupStandIns::Get ().DefaultsCalls.size () > Before;
  }
};

TEST_F (AdministratorCheck, WithoutAnAdministratorPasswordTheRestoreGoesOnWithoutAPrompt)
{
  EXPECT_TRUE (Restore ());
  EXPECT_TRUE (Dialogs ().Prompts.empty ());
  EXPECT_EQ (Dialogs ().ServiceCalls.back (), "Commit 0") << "staged changes are dropped first";
}

TEST_F (AdministratorCheck, TheAdministratorPasswordIsAskedAndAWrongOneRefused)
{
  Dialogs ().Committed[u"AdminPW"] = u"Secret-1";
  // Both bytes are 1, which turns the sounds on. They are recorded for the check at the end of the
  // test.
  Emu::PutVariable (u"QZ_AudioAlert", kVendorGuid, 7, Emu::Bytes{ 1, 1 });

  Script ({ Typed (u"Secret-2") });
  EXPECT_FALSE (Restore ());
  EXPECT_EQ (Dialogs ().Prompts, std::vector<std::u16string>{ kAdminTitle + u"|" + kAdminPrompt });
  ExpectOneMessage (kAdminTitle, u"Invalid Password");
  EXPECT_EQ (ColdResets (), 0u);

  Script ({ Escaped () });
  EXPECT_FALSE (Restore ());
  EXPECT_EQ (Dialogs ().Messages.size (), 1u) << "escape refuses silently";

  // An empty entry is refused as well: it is not mistaken for "no password set", the case in which
  // the restore goes on without asking.
  Script ({ Nothing () });
  EXPECT_FALSE (Restore ());

  Script ({ Typed (u"Secret-1") });
  EXPECT_TRUE (Restore ());
  EXPECT_EQ (ColdResets (), 1u);
  // The list covers the whole test: four attempts leave three sounds, so one of the refusals plays
  // nothing.
  EXPECT_EQ (Dialogs ().Sounds, (std::vector<std::string>{ "failure", "failure", "success" }));
}

TEST_F (AdministratorCheck, AudioAlertsNeedBothSettingBytes)
{
  Dialogs ().Committed[u"AdminPW"] = u"Secret-1";
  // The second byte is 0, so nothing is played, although the password is right and the restore
  // goes on.
  Emu::PutVariable (u"QZ_AudioAlert", kVendorGuid, 7, Emu::Bytes{ 1, 0 });
  Script ({ Typed (u"Secret-1") });

  EXPECT_TRUE (Restore ());
  EXPECT_TRUE (Dialogs ().Sounds.empty ());
}

// The command skips the prompt only if the variable holds 1 and lacks runtime access. The
// attributes matter as much as the value, because an operating system could create a runtime
// variable of the same name to get past the password.
TEST_F (AdministratorCheck, ASystemManagementCommandPassesOnlyWhenTheOsCouldNotHaveSetIt)
{
  Dialogs ().Committed[u"AdminPW"] = u"Secret-1";

  // Written with runtime access, as the operating system can: still asked.
  Emu::PutVariable (u"SmcInProgress", kVendorGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Emu::Bytes{ 1 });
  Script ({ Escaped () });
  EXPECT_FALSE (Restore ());
  EXPECT_EQ (Dialogs ().Prompts.size (), 1u);

  // Boot-service access only, as only the firmware can write it: no prompt.
  Emu::PutVariable (u"SmcInProgress", kVendorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Emu::Bytes{ 1 });
  EXPECT_TRUE (Restore ());
  // The count is still 1 from the first attempt, so this restore went through unasked.
  EXPECT_EQ (Dialogs ().Prompts.size (), 1u);

  Emu::PutVariable (u"SmcInProgress", kVendorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Emu::Bytes{ 0 });
  // A value of 0 brings the prompt back even with the right attributes. The scripted escape must
  // be used up, or TearDown reports it as left over.
  Script ({ Escaped () });
  EXPECT_FALSE (Restore ());
}

// Builds on the plain fixture and not on PasswordDialogs, so the password service and its dialog
// are absent. The menu protocol is installed, so a message would be recorded if one were shown.
class NoPasswordServices : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    DialogStandIns::Reset ();
    DialogStandIns::InstallMenuPresentation ();
  }
};

TEST_F (NoPasswordServices, CreateAndChangeAnswerTheLookupFailureAndTheCheckPasses)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  EXPECT_EQ (SetupPages::CreatePasswordDialog (u"AdminPW"_s), EFI_NOT_FOUND);
  EXPECT_EQ (SetupPages::ChangePasswordDialog (u"AdminPW"_s), EFI_NOT_FOUND);
  // Without a password service there is no administrator password to ask for, so the check passes
  // instead of locking the user out.
  EXPECT_TRUE (SetupPages::AuthorizeAdministrator ());
  // Has no result to compare; it must simply return without a service to call.
  SetupPages::CommitSecurityChanges (TRUE);
  EXPECT_TRUE (DialogStandIns::Get ().Messages.empty ());
}

} // namespace
} // namespace SetupPagesTests
