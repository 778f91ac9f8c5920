/** @file
  The pre-boot authentication step: the application found on a FAT stick
  made by mkfs.vfat and mtools, started through a file-launch stand-in that
  records what it was given; the answers and what they lead to, the task
  priority around the application, the platform boolean it runs under, the
  authentication data wiped before it is freed, and the message strings.
**/
#include "BootAttemptFixture.h"
#include "PreBootAuthInternal.h"

#include <Protocol/FileStart.h>
#include <Protocol/PasswordService.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/PiFirmwareFile.h>
extern EFI_GUID  gQzFilterBootOrderVariableGuid;
}

#include <string>
#include <vector>

namespace BootAttemptTest {
namespace {

const EFI_GUID  kFilterGuid       = { 0xAD3DD830, 0x54C9, 0x4335, { 0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13 } };
// Token space and token number together are the key under which the running flag is kept in
// PiPcdBooleans.
const EFI_GUID  kRunningSpace     = { 0x3D91B1E8, 0xAE2D, 0x4EB9, { 0x89, 0xAE, 0x26, 0x89, 0x56, 0x66, 0x45, 0xD1 } };
const EFI_GUID  kLaunchMenuApp    = { 0x9D8243E8, 0x8381, 0x453D, { 0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA } };
constexpr UINTN kRunningToken     = 0x20000022;
// Key in PcdBooleans of the setting that decides whether a message appears when the application
// reports "not found".
constexpr UINTN kMissingMsgToken  = 0x133;

// Compared as a whole with the lines given to the message box, so wording, order and the blank
// line all count.
const std::vector<std::u16string>  kErrorLines = {
  u"An error was reported by the preboot authentication application.",
  u"If it occurs again, please contact an QZ support representative.",
  u"",
  u"Press Enter key to attempt boot without authenticating.",
};
const std::vector<std::u16string>  kMissingLines = {
  u"The preboot authentication application cannot be found.",
  u"",
  u"Press Enter key to attempt boot without authenticating.",
};

/// What the file launch stand-in saw, and what it answers.
struct Launch {
  std::u16string  Path;
  // A copy, because the buffer is wiped and freed after the launch.
  Bytes           Data;
  UINT32          DataSize;
  // Tells a null pointer apart from a buffer of size 0, which Data alone cannot do.
  bool            HadData;
  EFI_TPL         Tpl;
  // Read during the launch, as the step puts the old value back afterwards.
  BOOLEAN         RunningFlag;
};
// These variables outlive a single test, so SetUp resets them.
std::vector<Launch>       mLaunches;
UINTN                     mAnswer = 0;
/// Boot services calls of the task priority, while logging.
std::vector<std::string>  mTplLog;
bool                      mLogTpl = false;
/// The authentication data handed out, and its bytes when it was freed.
VOID                      *mAuthData = nullptr;
// Empty until the buffer is freed, which lets a test tell "not freed" from "freed without being
// wiped".
std::optional<Bytes>      mAuthDataFreed;
// Eleven bytes without a terminator, so the size has to be passed along correctly.
const Bytes               kSecret = { 's', 'e', 'c', 'r', 'e', 't', '-', 'd', 'a', 't', 'a' };

// Stands in for the application: it notes the arguments, the task priority and the running flag at
// the moment of the call, then returns the answer chosen by the test.
UINTN
EFIAPI
LaunchFile (CONST CHAR16 *Path, VOID *Data, UINT32 DataSize, QZ_FILE_START_PROTOCOL *)
{
  const UINT8  *Bytes = static_cast<const UINT8 *>(Data);
  mLaunches.push_back ({ Emu::U16 (Path), (Data != nullptr) ? Emu::Bytes (Bytes, Bytes + DataSize) : Emu::Bytes{},
                         DataSize, Data != nullptr, Emu::CurrentTpl (),
                         PiPcdBooleans ()[{ Emu::GuidText (kRunningSpace), kRunningToken }] });
  if (mLogTpl) {
    mTplLog.push_back ("launch at " + std::to_string (Emu::CurrentTpl ()));
  }

  return mAnswer;
}

QZ_FILE_START_PROTOCOL  mFileStart = { LaunchFile };

// Each call hands out a new pool copy that the step has to free. The address is remembered so that
// WatchingFreePool can recognise it.
EFI_STATUS
EFIAPI
GetPreBootAuthData (VOID **Data, UINTN *Size)
{
  mAuthData = AllocateCopyPool (kSecret.size (), kSecret.data ());
  *Data     = mAuthData;
  *Size     = kSecret.size ();
  return EFI_SUCCESS;
}

// Only this member is set; the others are zero-initialized.
QZ_PASSWORD_SERVICE_PROTOCOL  mPasswordService = { .GetPreBootAuthData = GetPreBootAuthData };

// The services found in the boot services table during SetUp. The wrappers below pass their calls
// on to them.
EFI_RAISE_TPL    mRealRaiseTpl   = nullptr;
EFI_RESTORE_TPL  mRealRestoreTpl = nullptr;
EFI_FREE_POOL    mRealFreePool   = nullptr;

// Logged after the real call, since only that returns the previous level.
EFI_TPL
EFIAPI
LoggingRaiseTpl (EFI_TPL New)
{
  EFI_TPL  Old = mRealRaiseTpl (New);
  if (mLogTpl) {
    mTplLog.push_back ("raise " + std::to_string (New) + " from " + std::to_string (Old));
  }

  return Old;
}

// Logged before the real call, so that entries made while the level drops come after this one.
VOID
EFIAPI
LoggingRestoreTpl (EFI_TPL Old)
{
  if (mLogTpl) {
    mTplLog.push_back ("restore " + std::to_string (Old));
  }

  mRealRestoreTpl (Old);
}

// Looks at the buffer before the real free, the last moment at which its contents can be read.
EFI_STATUS
EFIAPI
WatchingFreePool (VOID *Buffer)
{
  if ((Buffer != nullptr) && (Buffer == mAuthData)) {
    const UINT8  *Bytes = static_cast<const UINT8 *>(Buffer);
    mAuthDataFreed = Emu::Bytes (Bytes, Bytes + kSecret.size ());
    // Forgotten once freed, so a later allocation at the same address is not taken for the
    // authentication data.
    mAuthData      = nullptr;
  }

  return mRealFreePool (Buffer);
}

// Puts logging wrappers into the boot services table around the base fixture. Several tests call
// TearDown and SetUp themselves to start afresh, so the pair has to work more than once within a
// test.
class PreBootAuthentication : public BootAttempt {
protected:
  void
  SetUp () override
  {
    BootAttempt::SetUp ();
    mLaunches.clear ();
    mTplLog.clear ();
    mLogTpl        = false;
    mAnswer        = 0;
    mAuthData      = nullptr;
    mAuthDataFreed.reset ();
    // Saved before the wrappers go in. Saving them afterwards would make each wrapper call itself
    // without end.
    mRealRaiseTpl   = gBS->RaiseTPL;
    mRealRestoreTpl = gBS->RestoreTPL;
    mRealFreePool   = gBS->FreePool;
    gBS->RaiseTPL   = LoggingRaiseTpl;
    gBS->RestoreTPL = LoggingRestoreTpl;
    gBS->FreePool   = WatchingFreePool;
    InstallMessageBox ();
    InstallDialogNotify ();
    // With this variable present the step goes on to look for the application. It is stored
    // directly, so it does not show up in the write log that the first test counts.
    Emu::PutVariable (u"FilterBootOrder", kFilterGuid, Emu::kNvBsRt, Bytes{ 0 });
  }

  // The real services go back before the base fixture cleans up, so its own calls are neither
  // logged nor watched.
  void
  TearDown () override
  {
    gBS->RaiseTPL   = mRealRaiseTpl;
    gBS->RestoreTPL = mRealRestoreTpl;
    gBS->FreePool   = mRealFreePool;
    BootAttempt::TearDown ();
  }

  /// The stick holding EFI\Winmagic\wmsinit64.efi.
  void
  AddApplicationDisk ()
  {
    auto  &Stick = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", ImageFile ("auth.img"), true);
    // Connecting the controller is what brings up the file system on the stick. A failed ASSERT
    // below ends only this helper, and the calling test runs on.
    gBS->ConnectController (Stick.Handle, nullptr, nullptr, TRUE);
    ASSERT_NE (Emu::ProtocolOn (Stick.Handle, gEfiSimpleFileSystemProtocolGuid), nullptr);
  }

  /// The platform with everything the step uses, answering Answer.
  void
  Platform (UINTN Answer)
  {
    AddApplicationDisk ();
    Emu::InstallProtocol (gQzFileStartProtocolGuid, &mFileStart);
    Emu::InstallProtocol (gQzPasswordServiceProtocolGuid, &mPasswordService);
    mAnswer = Answer;
  }

  // Reduces the recorded calls to their text, one entry per message box, so that a test can check
  // number, order and wording in one comparison.
  static std::vector<std::vector<std::u16string>>
  MessageLines ()
  {
    std::vector<std::vector<std::u16string>>  Lines;
    for (const MessageBoxCall &Call : MessageBoxCalls ()) {
      Lines.push_back (Call.Lines);
    }

    return Lines;
  }
};

// Everything needed for a launch is in place except FilterBootOrder, so its absence alone must
// stop the step after the announcement.
TEST_F (PreBootAuthentication, WithoutFilterBootOrderOnlySupportIsAnnounced)
{
  Platform (kSecret.size ());
  Emu::RemoveVariable (u"FilterBootOrder", kFilterGuid);
  BootOption::PreBootAuthenticationStep ();

  // Neither PutVariable nor RemoveVariable is logged, so the one entry is the step's own write.
  ASSERT_EQ (Emu::VariableWrites ().size (), 1u);
  EXPECT_EQ (Emu::VariableWrites ()[0].Name, u"FilterBootOrderSupport");
  UINT32  Attributes = 0;
  EXPECT_EQ (Emu::FindVariable (u"FilterBootOrderSupport", kFilterGuid, &Attributes), Bytes{ 1 });
  // Boot service and runtime access without the non-volatile bit: the announcement does not
  // outlast a reset.
  EXPECT_EQ (Attributes, Emu::kBsRt);
  EXPECT_TRUE (mLaunches.empty ());
  EXPECT_TRUE (PcdCalls ().empty ());
  EXPECT_TRUE (DialogEvents ().empty ());
}

TEST_F (PreBootAuthentication, WithoutApplicationOrLaunchServiceTheStepEndsSilently)
{
  // No disk holds the application.
  Emu::InstallProtocol (gQzFileStartProtocolGuid, &mFileStart);
  Emu::InstallProtocol (gQzPasswordServiceProtocolGuid, &mPasswordService);
  // These devices are there to be searched, so the step has to reject them and not merely find no
  // disk.
  DiskPartition ();
  Stick ();
  BootOption::PreBootAuthenticationStep ();
  EXPECT_TRUE (mLaunches.empty ());
  EXPECT_EQ (mAuthData, nullptr);
  // Support is announced before the search, so the variable exists even though nothing was
  // launched.
  EXPECT_TRUE (Emu::FindVariable (u"FilterBootOrderSupport", kFilterGuid).has_value ());

  // The application is there, the launch service is not.
  TearDown ();
  // A fresh platform, so that the first half's devices, protocols and records do not affect the
  // second.
  SetUp ();
  AddApplicationDisk ();
  Emu::InstallProtocol (gQzPasswordServiceProtocolGuid, &mPasswordService);
  BootOption::PreBootAuthenticationStep ();
  EXPECT_TRUE (mLaunches.empty ());
  EXPECT_EQ (mAuthData, nullptr) << "authentication data taken without a launch";
  EXPECT_TRUE (PcdCalls ().empty ());
}

// The answer is 0, so no message or other boot gets in the way of checking the launch and the
// clean-up.
TEST_F (PreBootAuthentication, TheApplicationGetsThePathAndTheDataWhichIsWipedAfterwards)
{
  Platform (0);
  BootOption::PreBootAuthenticationStep ();
  ASSERT_EQ (mLaunches.size (), 1u);
  EXPECT_EQ (mLaunches[0].Path, u"EFI\\Winmagic\\wmsinit64.efi");
  // This was copied inside the launch, which shows that the data was still intact at that time.
  EXPECT_EQ (mLaunches[0].Data, kSecret);
  EXPECT_EQ (mLaunches[0].DataSize, kSecret.size ());
  ASSERT_TRUE (mAuthDataFreed.has_value ()) << "the authentication data was not freed";
  // The bytes as they were on entry to FreePool: eleven zeros are expected.
  EXPECT_EQ (*mAuthDataFreed, Bytes (kSecret.size (), 0)) << "freed without being wiped";
  // The whole list is compared, so there must be exactly one start and one end, in that order.
  EXPECT_EQ (DialogEvents (), (std::vector<std::string>{ "start:" + Emu::GuidText (kModuleGuid), "end:" + Emu::GuidText (kModuleGuid) }));

  // Without the password service the application gets no data.
  TearDown ();
  SetUp ();
  AddApplicationDisk ();
  Emu::InstallProtocol (gQzFileStartProtocolGuid, &mFileStart);
  // The password service is optional: the launch still takes place, with a null pointer and size
  // 0.
  BootOption::PreBootAuthenticationStep ();
  ASSERT_EQ (mLaunches.size (), 1u);
  EXPECT_FALSE (mLaunches[0].HadData);
  EXPECT_EQ (mLaunches[0].DataSize, 0u);
}

TEST_F (PreBootAuthentication, TheApplicationRunsAtApplicationLevelAndTheCallersLevelComesBack)
{
  Platform (0);
  // Raised before logging starts and restored after it ends, so the test's own calls stay out of
  // the log.
  EFI_TPL  Caller = gBS->RaiseTPL (TPL_CALLBACK);
  mLogTpl = true;
  BootOption::PreBootAuthenticationStep ();
  mLogTpl = false;
  // Checked before the test restores its own level, which would hide a step that came back at the
  // wrong one.
  EXPECT_EQ (Emu::CurrentTpl (), static_cast<EFI_TPL>(TPL_CALLBACK));
  gBS->RestoreTPL (Caller);

  // 4 is TPL_APPLICATION, 8 is TPL_CALLBACK and 31 is TPL_HIGH_LEVEL.
  auto  Launched = std::find (mTplLog.begin (), mTplLog.end (), "launch at 4");
  ASSERT_NE (Launched, mTplLog.end ()) << "the application did not run at TPL_APPLICATION";
  // Searches backwards from the launch for the nearest raise to 31. Raising to the top and
  // restoring at once is the usual way to read the current level, here 8.
  auto  First = std::find (std::make_reverse_iterator (Launched), mTplLog.rend (), "raise 31 from 8");
  ASSERT_NE (First, mTplLog.rend ());
  // The base of a reverse iterator lies one past its element, hence the - 1. The end takes in the
  // launch and the one entry after it.
  std::vector<std::string>  Around (First.base () - 1, Launched + 2);
  // The level is read as 8, lowered to 4 for the launch and raised to 8 again afterwards.
  EXPECT_EQ (Around, (std::vector<std::string>{ "raise 31 from 8", "restore 8", "restore 4", "launch at 4", "raise 8 from 4" }));
}

TEST_F (PreBootAuthentication, ThePlatformBooleanIsSetWhileTheApplicationRunsAndRestored)
{
  // Both start values are needed: with FALSE alone, a step that simply cleared the flag would pass
  // too.
  for (BOOLEAN Before : { FALSE, TRUE }) {
    SCOPED_TRACE (Before ? "TRUE before" : "FALSE before");
    TearDown ();
    SetUp ();
    Platform (0);
    // Set after SetUp and before the step, so this is the value the step has to save and put back.
    PiPcdBooleans ()[{ Emu::GuidText (kRunningSpace), kRunningToken }] = Before;
    BootOption::PreBootAuthenticationStep ();
    ASSERT_EQ (mLaunches.size (), 1u);
    EXPECT_TRUE (mLaunches[0].RunningFlag);
    EXPECT_EQ ((PiPcdBooleans ()[{ Emu::GuidText (kRunningSpace), kRunningToken }]), Before);
  }

  // A platform without the token: no PCD protocol call at all.
  TearDown ();
  SetUp ();
  Platform (0);
  // Token number 0 stands for a platform without the flag. The application must still run, but no
  // PCD call may be made.
  PatchPcdSet32 (PcdQzPreBootAuthRunningTokenNumber, 0);
  BootOption::PreBootAuthenticationStep ();
  EXPECT_EQ (mLaunches.size (), 1u);
  EXPECT_TRUE (PcdCalls ().empty ());
}

TEST_F (PreBootAuthentication, EachAnswerLeadsToItsMessageOrToNothing)
{
  // An answer of the application, the setting for the "not found" message, and the message boxes
  // that must follow.
  struct Case {
    const char                                *Name;
    UINTN                                     Answer;
    BOOLEAN                                   MissingMessage;
    std::vector<std::vector<std::u16string>>  Messages;
  };
  // EFI_NOT_FOUND appears twice, with the setting on and off, to show that the setting decides.
  // The later rows have it on, so their silence is not due to the setting.
  const Case  Cases[] = {
    { "error",                        0xFF0F,                            FALSE, { kErrorLines } },
    { "missing, message asked for",   static_cast<UINTN>(EFI_NOT_FOUND), TRUE,  { kMissingLines } },
    { "missing, no message",          static_cast<UINTN>(EFI_NOT_FOUND), FALSE, {} },
    { "recovery without a partition", 0xFF01,                            TRUE,  {} },
    { "boot menu without its option", 0xFF02,                            TRUE,  {} },
    { "success",                      0,                                 TRUE,  {} },
    { "another value",                0xFF03,                            TRUE,  {} },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    TearDown ();
    SetUp ();
    Platform (C.Answer);
    // Set after the new SetUp and before the step reads it.
    PcdBooleans ()[kMissingMsgToken] = C.MissingMessage;
    BootOption::PreBootAuthenticationStep ();
    EXPECT_EQ (MessageLines (), C.Messages);
    // No row may start an image: the recovery and boot menu answers find neither a partition nor
    // an option here.
    EXPECT_TRUE (Emu::ImageStarts ().empty ());
    for (const MessageBoxCall &Call : MessageBoxCalls ()) {
      EXPECT_EQ (Call.Title, u"");
      // Carriage return is the one key accepted, which matches the "Press Enter key" line of the
      // texts.
      ASSERT_EQ (Call.Keys.size (), 1u);
      EXPECT_EQ (Call.Keys[0].ScanCode, SCAN_NULL);
      EXPECT_EQ (Call.Keys[0].UnicodeChar, CHAR_CARRIAGE_RETURN);
      EXPECT_EQ (Call.Flag1, FALSE);
      EXPECT_EQ (Call.Value, 0u);
      EXPECT_TRUE (Call.HadOutput);
      EXPECT_EQ (Call.Flag2, TRUE);
    }
  }
}

TEST_F (PreBootAuthentication, ARecoveryAnswerBootsTheRecoveryLoaderOnceWithTheDataWiped)
{
  // An application that answers "recovery" every time it runs.
  Platform (0xFF01);
  // Filled in by the loader callback and checked at the end, as the order of wiping and loading
  // can only be seen while the loader runs.
  bool  WipedBeforeTheLoader = false;
  // The callback runs inside the step below, so capturing the local flag by reference is fine.
  // Matching is by image contents, so the loader on the disk must be this same file.
  Emu::RegisterImageBuffer (ImageFile ("recovery-loader.efi"), [&](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    WipedBeforeTheLoader = mAuthDataFreed.has_value () && (*mAuthDataFreed == Bytes (kSecret.size (), 0));
    // An error makes the loader return, so the step comes back and its results can be checked.
    return EFI_LOAD_ERROR;
  });
  auto  &Disk = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", ImageFile ("recovery.img"));
  gBS->ConnectController (Disk.Handle, nullptr, nullptr, TRUE);
  BootOption::PreBootAuthenticationStep ();

  // The loader ran from the recovery partition (it returned, so the boot went on).
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  // The path is checked in two parts: the recovery directory and the loader's file name.
  EXPECT_NE (Emu::ImageStarts ()[0].FilePath.find (u"SystemRecovery"), std::u16string::npos) << Emu::Utf8 (Emu::ImageStarts ()[0].FilePath);
  EXPECT_NE (Emu::ImageStarts ()[0].FilePath.find (u"bootmgfw.efi"),
             std::u16string::npos);
  EXPECT_TRUE (MessageLines ().empty ());
  // The recovery boot's own attempt did not run the application again.
  EXPECT_EQ (mLaunches.size (), 1u);
  EXPECT_TRUE (WipedBeforeTheLoader) << "the recovery loader ran with the authentication data still in memory";
}

TEST_F (PreBootAuthentication, MessagesAreInThePlatformLanguageElseEnglish)
{
  // A platform language and the first line that the error message must show in it.
  struct Case {
    const char      *Language;
    std::u16string  FirstLine;
  };
  // The last row has a language without texts of its own and must fall back to English.
  const Case  Cases[] = {
    { "de-DE", u"Die Preboot-Authentifizierungsanwendung hat einen Fehler gemeldet." },
    { "fr-FR", u"L'application d'authentification de pré-démarrage a signalé une erreur." },
    { "ja-JA", u"プリブート認証アプリケーションがエラーを報告しました。" },
    { "xx-XX", kErrorLines[0] },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Language);
    TearDown ();
    SetUp ();
    std::string  Language (C.Language);
    // Stored after SetUp and before the step, which picks the language when it shows the message.
    Emu::PutVariable (u"PlatformLang", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (Language.begin (), Language.end () + 1));
    Platform (0xFF0F);
    BootOption::PreBootAuthenticationStep ();
    ASSERT_EQ (MessageBoxCalls ().size (), 1u);
    // Four lines with the third one blank: the layout is the same in each language, only the words
    // differ.
    ASSERT_EQ (MessageBoxCalls ()[0].Lines.size (), 4u);
    EXPECT_EQ (MessageBoxCalls ()[0].Lines[0], C.FirstLine);
    EXPECT_EQ (MessageBoxCalls ()[0].Lines[2], u"");
  }
}

TEST_F (PreBootAuthentication, MessagesShowBesideTheModulesOwnStringsAndLeaveNoPackageBehind)
{
  // The module's own strings under its GUID without a device handle, as the
  // boot policy driver registers them.
  UINT8  Package[] = {
    0, 0, 0, 0,                                      // run length (set below)
    0, 0, 0, EFI_HII_PACKAGE_STRINGS,                // package header (length set below)
    0, 0, 0, 0, 0, 0, 0, 0,                          // HdrSize, StringInfoOffset
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // LanguageWindow
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 'e', 'n', '-', 'U', 'S', 0,                // LanguageName, Language
    EFI_HII_SIBT_STRING_UCS2, 'X', 0, 0, 0, EFI_HII_SIBT_END
  };
  // 46 bytes of fixed fields, that is 4 + 4 + 4 + 32 + 2, and 6 for "en-US" with its terminator
  // make 52.
  const UINT32  HeaderSize = 46 + 6;
  // The leading run length is not part of the package: 62 - 4 = 58 bytes.
  const UINT32  PackageSize = sizeof (Package) - 4;
  UINT32  RunLength = sizeof (Package);
  memcpy (Package, &RunLength, 4);
  // Three bytes only, because the package length is a 24-bit field and the fourth byte holds the
  // package type.
  memcpy (Package + 4, &PackageSize, 3);
  // Header size and string offset are both 52, as the string blocks follow directly after the
  // header.
  memcpy (Package + 8, &HeaderSize, 4);
  memcpy (Package + 12, &HeaderSize, 4);
  // The null after the package ends the variable argument list.
  EFI_HII_HANDLE  Own = HiiAddPackages (&gEfiCallerIdGuid, nullptr, Package, nullptr);
  ASSERT_NE (Own, nullptr);

  // Called directly, without the step, so neither the application nor a disk is needed. The two
  // calls in a row also show that the first leaves nothing behind to upset the second.
  BootOption::ShowPreBootAuthMessage (0xFF0F);
  BootOption::ShowPreBootAuthMessage (static_cast<UINTN>(EFI_NOT_FOUND));
  EXPECT_EQ (MessageLines (), (std::vector<std::vector<std::u16string>>{ kErrorLines, kMissingLines }));

  // The list ends with a null handle and belongs to the caller. Own in first place and null in
  // second means that only the module's strings remain.
  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&gEfiCallerIdGuid);
  ASSERT_NE (Handles, nullptr);
  EXPECT_EQ (Handles[0], Own);
  EXPECT_EQ (Handles[1], nullptr) << "the message package stayed registered";
  FreePool (Handles);
  HiiRemovePackages (Own);
}

TEST_F (PreBootAuthentication, AddMessageLineRefusesWhatItCannotHold)
{
  EFI_HII_HANDLE  Strings = BootOption::RegisterPreBootAuthStrings ();
  ASSERT_NE (Strings, nullptr);

  // Room for four lines: the fifth entry has to stay null to mark the end of the list.
  CHAR16  *Lines[5] = {};
  UINTN   Count     = 0;
  EXPECT_EQ (BootOption::AddMessageLine (nullptr, &Count, Strings, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BootOption::AddMessageLine (Lines, nullptr, Strings, 2), EFI_INVALID_PARAMETER);
  // A string that does not exist must leave the count alone. The total of 4 checked below depends
  // on it.
  EXPECT_EQ (BootOption::AddMessageLine (Lines, &Count, Strings, 99), EFI_NOT_FOUND);
  // String 6 follows 3, so entries are filled in the order of the calls and not by string number.
  for (EFI_STRING_ID Id : { 1, 2, 3, 6 }) {
    EXPECT_EQ (BootOption::AddMessageLine (Lines, &Count, Strings, Id), EFI_SUCCESS);
  }

  // The string exists, but storing it would take the entry kept for the ending null.
  EXPECT_EQ (BootOption::AddMessageLine (Lines, &Count, Strings, 5), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ (Count, 4u);
  EXPECT_EQ (Emu::U16 (Lines[0]), u"English");
  EXPECT_EQ (Lines[4], nullptr);
  // Each line is a separate pool allocation that the caller has to free.
  for (UINTN Index = 0; Index < Count; ++Index) {
    FreePool (Lines[Index]);
  }

  HiiRemovePackages (Strings);
}

// Three stored options differ in device or data, and the boot menu answer must pick the one where
// both are right.
TEST_F (PreBootAuthentication, BootMenuAnswerBootsTheStartupMenusBootMenuOption)
{
  const std::u16string  Volume = u"Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)";
  const Bytes           MenuImage{ 'Q', 'Z', ' ', 'm', 'e', 'n', 'u' };
  Emu::Devices::AddFirmwareVolume (Volume, { { kLaunchMenuApp, MenuImage } });
  std::vector<Bytes>  Started;
  // Records the load options of each start. They are copied because the image and its options may
  // be gone once the callback has returned.
  Emu::RegisterImageBuffer (MenuImage, [&Started] (EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
    EFI_LOADED_IMAGE_PROTOCOL  *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Emu::ProtocolOn (Image, gEfiLoadedImageProtocolGuid));
    const UINT8                *Data   = static_cast<const UINT8 *>(Loaded->LoadOptions);
    Started.push_back (Bytes (Data, Data + Loaded->LoadOptionsSize));
    return EFI_SUCCESS;
  });
  const std::u16string  MenuPath = Volume + u"/FvFile(9D8243E8-8381-453D-ACEB-C350EE7757CA)";
  Option  Diagnostics, BootMenu, Elsewhere;
  // The right application, but other optional data, so matching on the path alone would be wrong.
  MakeFromText (Diagnostics, 5, MenuPath, 0, true, LOAD_OPTION_ACTIVE, Bytes{ 0xF2, 0x00 });
  // The right data and file name, but on a disk controller and not in the firmware volume. It
  // comes before the correct option in the boot order, so a match on data and file alone would
  // pick it.
  MakeFromText (Elsewhere, 6, u"PciRoot(0x0)/Pci(0x1F,0x2)/FvFile(9D8243E8-8381-453D-ACEB-C350EE7757CA)", 0, true,
                LOAD_OPTION_ACTIVE, Bytes{ 0xF9, 0x00 });
  MakeFromText (BootMenu, 7, MenuPath, 0, true, LOAD_OPTION_ACTIVE, Bytes{ 0xF9, 0x00 });
  for (Option *Each : { &Diagnostics, &Elsewhere, &BootMenu }) {
    // The step reads options from variables, so the records have to be written out first.
    ASSERT_EQ (BootOption::WriteLoadOptionVariable (&Each->Record), EFI_SUCCESS);
  }

  // Little-endian 16-bit numbers: 0, 5, 6, 7. This test stores no option under number 0, so the
  // search has to get past that entry.
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 5, 0, 6, 0, 7, 0 });
  Platform (0xFF02);
  BootOption::PreBootAuthenticationStep ();
  // Exactly one start, with the data of option 7.
  EXPECT_EQ (Started, (std::vector<Bytes>{ Bytes{ 0xF9, 0x00 } }));
}

// Enters through BootLoadOption and not the step, to show that the error message delays the boot
// but does not cancel it.
TEST_F (PreBootAuthentication, ABootGoesOnAfterTheErrorMessage)
{
  Platform (0xFF0F);
  // The boot target succeeds at once, so the option's final status comes from the target and not
  // from the application's error answer.
  OnDiskImage ([] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; });
  Option  Disk;
  Make (Disk, 0, DiskPartition (), kDiskFile);
  BootOption::BootLoadOption (&Disk.Record);
  EXPECT_EQ (MessageLines (), (std::vector<std::vector<std::u16string>>{ kErrorLines }));
  // One image start and one launch: the application runs a single time for this boot, and the
  // disk's loader still gets its turn.
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
  EXPECT_EQ (mLaunches.size (), 1u);
}

} // namespace
} // namespace BootAttemptTest
