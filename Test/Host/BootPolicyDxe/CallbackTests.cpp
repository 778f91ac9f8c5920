/** @file
  Callbacks of the hook record as the boot manager calls them: without the
  request interface, the startup menu for a remote setup-entry request, the
  console fitted to 80 columns and the watchdog stop at each boot start.
**/
#include "BootPolicyFixture.h"
#include "HookCallbacks.h"

#include <Guid/MeAmtData.h>
#include <Protocol/MeAnnouncements.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Pi/PiFirmwareFile.h>
#include <Protocol/FirmwareVolume2.h>
}

#include <algorithm>
#include <vector>

namespace BootPolicyTests {
namespace {

const EFI_GUID         kLaunchMenuApp = { 0x9D8243E8, 0x8381, 0x453D, { 0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA } };
// Text form of kLaunchMenuApp. The two must name the same file, since ReadSection compares the
// GUID while the tests compare paths such as kOwnVolume + "/" + kMenuFile.
const std::u16string   kMenuFile      = u"FvFile(9D8243E8-8381-453D-ACEB-C350EE7757CA)";
const std::u16string   kOwnVolume     = u"Fv(11111111-2222-3333-4444-555555555555)";
const std::u16string   kOtherVolume   = u"Fv(66666666-7777-8888-9999-AAAAAAAAAAAA)";

class CallbackTest : public BootPolicyTest {};

TEST_F (CallbackTest, WithoutTheRequestInterfaceNothingIsRequested)
{
  SetMeScenario ("no-request,q6,q7,asf=1");
  StartMePlatform ();
  StartHookOwner ();
  // The gate is present and would grant access, so a call count of zero shows that it was not
  // asked, not that it was missing.
  InstallPasswordGate (EFI_SUCCESS);
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);

  QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook = this->Hook ();
  EXPECT_TRUE (Hook->NoRemoteBoot ());
  EXPECT_FALSE (Hook->SetupEntryTest ());
  EXPECT_EQ (Hook->RemoteRequestDispatch (), EFI_SUCCESS);
  EXPECT_EQ (PasswordGate::Calls, 0);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
}

// The scenario carries both requests. Serving the setup entry request would call the gate and load
// an image, so zero calls and no loads show that the pause was taken instead.
TEST_F (CallbackTest, APauseRequestComesBeforeASetupEntryRequest)
{
  SetMeScenario ("q6,q7");
  StartMePlatform ();
  StartHookOwner ();
  InstallPasswordGate (EFI_SUCCESS);
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);

  // The key the pause waits for is there already.
  Emu::PushKey (u'x');
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_SUCCESS);
  EXPECT_EQ (PasswordGate::Calls, 0);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
  EFI_INPUT_KEY  Key{};
  EXPECT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key), EFI_SUCCESS) << "the key is left to be read";
  EXPECT_EQ (Key.UnicodeChar, u'x');
}

/// A keyboard's Simple Text Input Ex: records the keys notifications are asked for.
struct FakeKeyboard {
  // Has to stay the first member: the driver only knows the protocol's address, and
  // RecordKeyNotify casts it back to the whole FakeKeyboard.
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL  Protocol;
  std::vector<UINT16>                Registered;   ///< scan codes
};

EFI_STATUS
EFIAPI
RecordKeyNotify (
  IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL  *This,
  IN EFI_KEY_DATA                       *KeyData,
  IN EFI_KEY_NOTIFY_FUNCTION            KeyNotificationFunction,
  OUT VOID                              **NotifyHandle
  )
{
  // Only the scan code is kept, which is enough to tell the function keys apart.
  reinterpret_cast<FakeKeyboard *>(This)->Registered.push_back (KeyData->Key.ScanCode);
  *NotifyHandle = This;
  return EFI_SUCCESS;
}

TEST_F (CallbackTest, OnlyCallbackEWatchesForKeyboards)
{
  // A platform with remote management (ME platform type 1) and an ME in
  // normal mode: the hot keys are offered.
  Bytes  Info (0x20, 0);
  Info[0x1D] = 0x01;
  Emu::AddGuidHob (gQzMePlatformInfoHobGuid, Info);
  SetMeScenario ("mebx-ready");
  StartMePlatform ();
  StartHookOwner ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  FakeKeyboard  First{};
  FakeKeyboard  Second{};
  First.Protocol.RegisterKeyNotify  = RecordKeyNotify;
  Second.Protocol.RegisterKeyNotify = RecordKeyNotify;

  // The console redirection callback watches for consoles, not keyboards.
  ASSERT_EQ (Hook ()->ArmConsoleRedirection (), EFI_SUCCESS);
  // Installed after the console callback is armed, to show that this one ignores keyboards, and
  // before ArmHotkeys, so that it is also the keyboard already there.
  Emu::InstallProtocol (gEfiSimpleTextInputExProtocolGuid, &First.Protocol);
  EXPECT_TRUE (First.Registered.empty ());

  // The hot-key callback: the keyboard there already and one that arrives afterwards
  // each get F4 and F6, once.
  EXPECT_NE (Hook ()->ArmHotkeys (), nullptr);
  Emu::InstallProtocol (gEfiSimpleTextInputExProtocolGuid, &Second.Protocol);
  for (FakeKeyboard *Keyboard : { &First, &Second }) {
    // Sorting makes the check independent of the order of registration. Comparing the whole list
    // also catches a key registered twice.
    std::sort (Keyboard->Registered.begin (), Keyboard->Registered.end ());
    EXPECT_EQ (Keyboard->Registered, (std::vector<UINT16>{ SCAN_F4, SCAN_F6 }));
  }
  Emu::KeepAllocations ();   // the key list stays with the keyboards' drivers
}

/// A firmware volume that holds exactly one file's PE32 section (or none).
struct FakeVolume {
  // First member for the same reason as in FakeKeyboard: ReadSection casts the protocol pointer
  // back to the volume.
  EFI_FIRMWARE_VOLUME2_PROTOCOL  Protocol;
  bool                           HoldsMenu;
};

EFI_STATUS
EFIAPI
ReadSection (
  IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL  *This,
  IN CONST EFI_GUID                       *NameGuid,
  IN EFI_SECTION_TYPE                     SectionType,
  IN UINTN                                SectionInstance,
  IN OUT VOID                             **Buffer,
  IN OUT UINTN                            *BufferSize,
  OUT UINT32                              *AuthenticationStatus
  )
{
  auto  *Volume = reinterpret_cast<const FakeVolume *>(This);

  // Answers for one file, its first PE32 section, and only while HoldsMenu is set. The flag is
  // read at each call, so a test can change it after the volume is installed.
  if (!Volume->HoldsMenu || !Emu::SameGuid (*NameGuid, kLaunchMenuApp) || (SectionType != EFI_SECTION_PE32) || (SectionInstance != 0)) {
    return EFI_NOT_FOUND;
  }

  *Buffer               = AllocateZeroPool (16);
  *BufferSize           = 16;
  *AuthenticationStatus = 0;
  // The buffer comes from pool and passes to the caller. Its sixteen zero bytes only show that the
  // section exists; they are no runnable image.
  return (*Buffer == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

FakeVolume
MakeVolume (bool HoldsMenu)
{
  FakeVolume  Volume = {};
  Volume.Protocol.ReadSection = ReadSection;
  Volume.HoldsMenu            = HoldsMenu;
  return Volume;
}

// Two volumes that differ only in whether they hold the menu. By default the menu is in the other
// volume, not beside the driver; tests set the flags for other layouts.
class LaunchMenuStartTest : public CallbackTest {
protected:
  FakeVolume  mOwn   = MakeVolume (false);
  FakeVolume  mOther = MakeVolume (true);

  /// The driver's image sits in a volume of its own; another holds the menu.
  void BeforeConstructors () override
  {
    CallbackTest::BeforeConstructors ();
    EFI_HANDLE  Own = Emu::AddDevicePathHandle (kOwnVolume);
    Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &mOwn.Protocol, Own);
    // The loaded image's device handle is what makes this volume the one the driver itself came
    // from, and so the first place to look for the menu.
    Emu::ModuleLoadedImage ()->DeviceHandle = Own;
    EFI_HANDLE  Other = Emu::AddDevicePathHandle (kOtherVolume);
    Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &mOther.Protocol, Other);
  }

  // Brings the driver up with a setup entry request pending and a gate that answers Access. The
  // menu's image function is registered last, before the test calls the dispatch callback.
  void StartRequested (EFI_STATUS Access)
  {
    SetMeScenario ("q6");
    StartMePlatform ();
    StartHookOwner ();
    InstallPasswordGate (Access);
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    Emu::RegisterFvFileImage (kLaunchMenuApp, [] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; });
  }
};

TEST_F (LaunchMenuStartTest, GrantedRequestStartsTheMenuBesideTheDriver)
{
  mOwn.HoldsMenu = true;
  StartRequested (EFI_SUCCESS);
  EXPECT_TRUE (Hook ()->SetupEntryTest ());
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_SUCCESS);
  // One call in total, although two callbacks ran: testing for the request does not ask for the
  // password, only dispatching it does.
  EXPECT_EQ (PasswordGate::Calls, 1);
  ASSERT_EQ (Emu::ImageLoads ().size (), 1u);
  EXPECT_EQ (Emu::ImageLoads ()[0], kOwnVolume + u"/" + kMenuFile);
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].FilePath, kOwnVolume + u"/" + kMenuFile);
}

TEST_F (LaunchMenuStartTest, MenuNotBesideTheDriverIsTakenFromAnotherVolume)
{
  StartRequested (EFI_SUCCESS);
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_SUCCESS);
  // Load attempts are logged even when they fail, so the list shows the order of the search: the
  // driver's own volume first, then the other one.
  EXPECT_EQ (Emu::ImageLoads (), (std::vector<std::u16string> { kOwnVolume + u"/" + kMenuFile, kOtherVolume + u"/" + kMenuFile }));
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].FilePath, kOtherVolume + u"/" + kMenuFile);
}

TEST_F (LaunchMenuStartTest, RefusedImageIsUnloadedAndNotStarted)
{
  // The volume beside the driver holds an image the security policy
  // refuses; the search of every volume finds that same file again.
  mOwn.HoldsMenu   = true;
  // With the menu gone from the other volume, the wider search can only find the refused file
  // again, which is why the same path is expected twice.
  mOther.HoldsMenu = false;
  StartRequested (EFI_SUCCESS);
  Emu::FailImageLoad (kOwnVolume + u"/" + kMenuFile, EFI_SECURITY_VIOLATION);
  // A load that ends in a security violation still leaves an image handle behind, which has to be
  // unloaded. Counting the handles before and after the dispatch reveals a leftover.
  std::size_t  Images = Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size ();
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_SECURITY_VIOLATION);
  EXPECT_EQ (Emu::ImageLoads (), (std::vector<std::u16string> { kOwnVolume + u"/" + kMenuFile, kOwnVolume + u"/" + kMenuFile }));
  EXPECT_TRUE (Emu::ImageStarts ().empty ());
  EXPECT_EQ (Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size (), Images) << "each refused image is unloaded";
}

TEST_F (LaunchMenuStartTest, RefusedAccessStartsNothing)
{
  StartRequested (EFI_ACCESS_DENIED);
  // The gate's status comes back unchanged, and the empty load list shows that access is checked
  // before the menu is looked for.
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_ACCESS_DENIED);
  EXPECT_EQ (PasswordGate::Calls, 1);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
}

// No gate is installed here. Its absence has to count as a refusal and not as permission, so the
// dispatch fails before it loads an image.
TEST_F (LaunchMenuStartTest, WithoutThePasswordGateNothingStarts)
{
  SetMeScenario ("q6");
  StartMePlatform ();
  StartHookOwner ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_NOT_FOUND);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
}

/// A text console with a given list of modes.
struct FakeConsole {
  // Protocol.Mode is set to point at the Mode member of the same object, so a console must not be
  // copied or moved once it is wired up.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL          Protocol;
  EFI_SIMPLE_TEXT_OUTPUT_MODE              Mode;
  std::vector<std::pair<UINTN, UINTN>>     Modes;
  std::vector<UINTN>                       SetModes;
};

// The console functions reach their data through this pointer instead of This. It must be set
// before the driver touches the console and is valid only during a single case.
FakeConsole  *mConsole = nullptr;

EFI_STATUS
EFIAPI
QueryMode (
  IN  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
  IN  UINTN                            ModeNumber,
  OUT UINTN                            *Columns,
  OUT UINTN                            *Rows
  )
{
  if (ModeNumber >= mConsole->Modes.size ()) {
    return EFI_UNSUPPORTED;
  }

  *Columns = mConsole->Modes[ModeNumber].first;
  *Rows    = mConsole->Modes[ModeNumber].second;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SetMode (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
  IN UINTN                            ModeNumber
  )
{
  // Records the request and also updates the current mode, as a real console does, so code that
  // reads the mode afterwards sees the change.
  mConsole->SetModes.push_back (ModeNumber);
  mConsole->Mode.Mode = static_cast<INT32>(ModeNumber);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
OutputString (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This,
  IN CHAR16                           *String
  )
{
  return EFI_SUCCESS;
}

TEST_F (CallbackTest, FitConsoleChoosesAnEightyColumnMode)
{
  // Current is the mode number set before the call. SetModes lists the mode numbers the callback
  // is expected to set, in order; empty means that it leaves the mode alone.
  struct FitCase {
    const char                            *Name;
    std::string                           Scenario;
    std::vector<std::pair<UINTN, UINTN>>  Modes;
    INT32                                 Current;
    std::vector<UINTN>                    SetModes;
  };
  // The cases fix the choice: an 80x24 mode wins wherever it stands, otherwise the last 80-column
  // mode is taken, and nothing is set if that mode is already current. With 80x25, 80x50 and
  // 100x31 and mode 2 current, there is no 80x24, the last 80-column mode is number 1, and so the
  // expected list is { 1 }.
  const FitCase  Cases[] = {
    { "80x25 and 80x24: the 80x24 mode", "q12", { { 80, 25 }, { 80, 24 } }, 0, { 1 } },
    { "80x24 first wins over a later 80x25", "q12", { { 80, 24 }, { 80, 25 } }, 1, { 0 } },
    { "80x25 and 100x31: the 80x25 mode", "q12", { { 80, 25 }, { 100, 31 } }, 1, { 0 } },
    { "80x25 already current", "q12", { { 80, 25 }, { 100, 31 } }, 0, {} },
    { "the last of several 80-column modes", "q12", { { 80, 25 }, { 80, 50 }, { 100, 31 } }, 2, { 1 } },
    { "no 80-column mode", "q12", { { 100, 31 }, { 128, 40 } }, 0, {} },
    { "serial-over-LAN not requested", "", { { 80, 25 }, { 80, 24 } }, 0, {} },
  };

  for (const FitCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    ASSERT_EQ (RunDriverAfresh (Case.Scenario), EFI_SUCCESS);

    FakeConsole  Console = {};
    Console.Protocol.QueryMode    = QueryMode;
    Console.Protocol.SetMode      = SetMode;
    Console.Protocol.OutputString = OutputString;
    Console.Protocol.Mode         = &Console.Mode;
    // Must match the length of Modes, since QueryMode rejects numbers from there on.
    Console.Mode.MaxMode          = static_cast<INT32>(Case.Modes.size ());
    Console.Mode.Mode             = Case.Current;
    Console.Modes                 = Case.Modes;
    mConsole                      = &Console;

    // The fake replaces ConOut only around the callback. It has to be taken out again before the
    // iteration ends, as Console is a local and the system table would keep a dangling pointer.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *Saved = Emu::SystemTable ()->ConOut;
    Emu::SystemTable ()->ConOut = &Console.Protocol;
    std::size_t  Signalled = Emu::EventGroupSignalCount (gQzConsoleFitEventGroupGuid);
    Hook ()->FitConsole ();
    Emu::SystemTable ()->ConOut = Saved;
    mConsole                    = nullptr;

    EXPECT_EQ (Console.SetModes, Case.SetModes);
    // One signal is expected in every case, including those in which no mode is set.
    EXPECT_EQ (Emu::EventGroupSignalCount (gQzConsoleFitEventGroupGuid), Signalled + 1);
  }
}

/// RemoteAction calls seen through a BootPolicyProtocol put in the driver's place.
std::vector<UINTN>  mRemoteActions;

BOOLEAN
EFIAPI
RecordRemoteAction (
  IN UINTN  Type
  )
{
  // The function receives no context pointer, so the calls are gathered in a file-level list,
  // which the test clears before use.
  mRemoteActions.push_back (Type);
  return TRUE;
}

TEST_F (CallbackTest, WatchdogStopsAtEachBootStartAnnouncement)
{
  StartMePlatform ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);

  QZ_BOOT_POLICY_PROTOCOL  *Original = Policy ();
  ASSERT_NE (Original, nullptr);
  // A copy of the driver's interface with one function exchanged, so the others still work. The
  // recorder sees a call only if the driver goes through the installed protocol when an
  // announcement arrives.
  QZ_BOOT_POLICY_PROTOCOL  Spy = *Original;
  Spy.RemoteAction = RecordRemoteAction;
  ASSERT_EQ (gBS->ReinstallProtocolInterface (Emu::ModuleImageHandle (), &gQzBootPolicyProtocolGuid, Original, &Spy), EFI_SUCCESS);
  mRemoteActions.clear ();

  EXPECT_TRUE (mRemoteActions.empty ()) << "no stop before the first announcement";
  for (int Announcement = 1; Announcement <= 3; ++Announcement) {
    Emu::InstallProtocol (gQzBootStartAnnouncementProtocolGuid, nullptr);
    // After the second announcement the list must be exactly two watchdog stops. This shows both
    // that the notification keeps working after the first one and that no other action is sent.
    EXPECT_EQ (mRemoteActions, std::vector<UINTN> (Announcement, QZ_REMOTE_ACTION_STOP_WATCHDOG));
  }

  // Spy is a local, while the installed interface outlives the test body, so the driver's own
  // record is put back.
  ASSERT_EQ (gBS->ReinstallProtocolInterface (Emu::ModuleImageHandle (), &gQzBootPolicyProtocolGuid, &Spy, Original), EFI_SUCCESS);
}

TEST_F (CallbackTest, DriverStaysWhenTheWatchdogStopCannotBeArmed)
{
  // An error from the entry would unload the image while the boot manager
  // holds its callbacks: the entry succeeds without the notification.
  StartMePlatform ();
  StartHookOwner ();
  // The boot service is replaced only while the entry runs and is restored before the checks, so a
  // failed check cannot leave the failing version in place.
  auto  Saved = gBS->RegisterProtocolNotify;
  gBS->RegisterProtocolNotify = [](EFI_GUID *, EFI_EVENT, VOID **) EFIAPI -> EFI_STATUS {
                                  return EFI_OUT_OF_RESOURCES;
                                };
  EFI_STATUS  Status = RunDriver ();
  gBS->RegisterProtocolNotify = Saved;

  EXPECT_EQ (Status, EFI_SUCCESS);
  EXPECT_NE (Policy (), nullptr);
  ASSERT_NE (Hook (), nullptr);
  // Comparing the address shows that the record really holds the driver's callback, not just that
  // a record exists.
  EXPECT_EQ (Hook ()->NoRemoteBoot, &BootPolicy::NoRemoteBootTest);
}

} // namespace
} // namespace BootPolicyTests
