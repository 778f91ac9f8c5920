/** @file
  Console variables, the console input lock, serial-over-LAN redirection,
  ASF watchdog messages, ME firmware status texts and legacy option ROMs.
**/
#include "BootPolicyFixture.h"
#include "HookCallbacks.h"
#include "MeSettings.h"
#include "ModuleState.h"
#include "MeStatusAndDeviceHooks.h"

#include <BootDevices.h>
#include <Guid/MeAmtData.h>
#include <Guid/QzBootSettings.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/MeMessage.h>
#include <Protocol/MeSettingsTable.h>
#include <Protocol/SecurityState.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Pi/PiFirmwareFile.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LegacyBios.h>
}

#include <cstring>
#include <map>
#include <vector>

namespace BootPolicyTests {
namespace {

using BootPolicy::UpdateConsoleVariable;

// The two terminal paths name the same UART on PCI device 0x16 function 3 and differ in the last
// node alone, so swapping one for the other tests that whole instances are compared, not just the
// device in front.
const std::u16string  kVt100PlusTerminal = u"PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenVt100Plus()";
const std::u16string  kPcAnsiTerminal    = u"PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenPcAnsi()";
const std::u16string  kComPort           = u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x0)/Uart(115200,8,N,1)/VenPcAnsi()";
const std::u16string  kKeyboard          = u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0)";
// Vendor GUID under which the lock keeps its two variables, ConInModify (the mark that a lock is
// applied) and ConInBackup (the ConIn value to bring back). ConIn itself stays under the global
// variable GUID.
const EFI_GUID        kConsoleLockVendor = { 0xD9AAF1E5, 0xCD14, 0x4312, { 0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8 } };

// Attributes expected on ConIn, ConOut and ErrOut, which persist over a reset. The matching Dev
// variables are volatile and use kBsRt.
constexpr UINT32  kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32  kBsRt   = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// The text the platform's converter gives for a path text.
std::u16string
Canon (const std::u16string &Text)
{
  // The round trip through the binary path brings hand-written texts into the spelling the
  // converter prints. Without it a test could fail on a mere difference in notation, because
  // StoredInstances returns converter output.
  return Emu::DevicePathText (Emu::DevicePathFromText (Text));
}

std::vector<std::u16string>
CanonAll (const std::vector<std::u16string> &Texts)
{
  std::vector<std::u16string>  Result;
  for (const auto &Text : Texts) {
    Result.push_back (Canon (Text));
  }

  return Result;
}

/// A multi-instance path from instance texts ("" = none).
Bytes
MultiPath (const std::vector<std::u16string> &Instances)
{
  Bytes  Result;
  for (const auto &Text : Instances) {
    Bytes  One = Emu::DevicePathBytes (Emu::DevicePathFromText (Text));
    if (!Result.empty ()) {
      // Each single path ends with the 4-byte node type, subtype, length low, length high, so size
      // - 3 is the subtype byte. Rewriting it before the next path is appended turns "end of
      // everything" into "end of this instance". The last path keeps its entire-path end, and an
      // empty list gives an empty buffer.
      Result[Result.size () - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;   // end-instance node
    }

    Result.insert (Result.end (), One.begin (), One.end ());
  }

  return Result;
}

/// Instance texts of a stored console variable; empty when it is absent.
std::vector<std::u16string>
StoredInstances (const std::u16string &Name, UINT32 *Attributes = nullptr)
{
  std::optional<Bytes>  Data = Emu::FindVariable (Name, gEfiGlobalVariableGuid, Attributes);
  std::vector<std::u16string>  Texts;
  if (!Data) {
    return Texts;
  }

  // The cursor points into Data's own buffer, so Data has to stay alive and unchanged until the
  // loop ends. GetNextDevicePathInstance moves the cursor on and sets it to null after the last
  // instance, which ends the loop.
  EFI_DEVICE_PATH_PROTOCOL  *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Data->data ());
  UINTN                     Size;
  while (Cursor != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL  *One = GetNextDevicePathInstance (&Cursor, &Size);
    // A null result while the cursor is still set means that the rest is no valid path or that no
    // memory was left. The texts read so far are returned, so a damaged variable shows up as a
    // shorter list.
    if (One == nullptr) {
      break;
    }

    Texts.push_back (Emu::DevicePathText (One));
    // Each instance comes back as a pool copy that belongs to the caller.
    FreePool (One);
  }

  return Texts;
}

void
PutConsole (const std::u16string &Name, const std::vector<std::u16string> &Instances)
{
  Emu::PutVariable (Name, gEfiGlobalVariableGuid, kNvBsRt, MultiPath (Instances));
}

class ConsoleVariableTest : public BootPolicyTest {};

// Every row starts from a known ConOut and checks the returned status as well as the order of the
// instances left. Order matters because an added instance must go to the end, while the remaining
// ones keep their relative places.
TEST_F (ConsoleVariableTest, InstancesAreAddedOnceAtTheEndAndRemovedWhereverTheyStand)
{
  struct Case {
    const char                   *What;
    std::vector<std::u16string>  Before;     ///< empty: no variable
    const char16_t               *Add;
    const char16_t               *Remove;
    EFI_STATUS                   Status;
    std::vector<std::u16string>  After;      ///< empty: no variable
  };
  // In the swap row { PcAnsi, ComPort } loses its first instance and gains the new one at the end,
  // giving { ComPort, Vt100Plus }; the new terminal does not take the old one's place. A duplicate
  // is removed in both places, but an add leaves it alone, since the path is already present. The
  // last two rows ask for no meaningful edit and must return EFI_UNSUPPORTED with the variable
  // untouched.
  const Case  kCases[] = {
    { "added to a missing variable",          {},                                  kVt100PlusTerminal.c_str (), nullptr, EFI_SUCCESS, { kVt100PlusTerminal } },
    { "added after the others",               { kComPort, kKeyboard },             kVt100PlusTerminal.c_str (), nullptr, EFI_SUCCESS, { kComPort, kKeyboard, kVt100PlusTerminal } },
    { "present already: nothing added",       { kVt100PlusTerminal, kComPort },    kVt100PlusTerminal.c_str (), nullptr, EFI_SUCCESS, { kVt100PlusTerminal, kComPort } },
    { "removed from the middle",              { kComPort, kVt100PlusTerminal, kKeyboard }, nullptr, kVt100PlusTerminal.c_str (), EFI_SUCCESS, { kComPort, kKeyboard } },
    { "the only instance: variable deleted",  { kVt100PlusTerminal },              nullptr, kVt100PlusTerminal.c_str (), EFI_SUCCESS, {} },
    { "removing what is not there",           { kComPort },                        nullptr, kVt100PlusTerminal.c_str (), EFI_SUCCESS, { kComPort } },
    { "a duplicated instance: both removed",  { kVt100PlusTerminal, kComPort, kVt100PlusTerminal }, nullptr, kVt100PlusTerminal.c_str (), EFI_SUCCESS, { kComPort } },
    { "a duplicated instance: kept as it is", { kVt100PlusTerminal, kComPort, kVt100PlusTerminal }, kVt100PlusTerminal.c_str (), nullptr, EFI_SUCCESS, { kVt100PlusTerminal, kComPort, kVt100PlusTerminal } },
    { "swap one terminal type for the other", { kPcAnsiTerminal, kComPort },       kVt100PlusTerminal.c_str (), kPcAnsiTerminal.c_str (), EFI_SUCCESS, { kComPort, kVt100PlusTerminal } },
    { "the same path both ways",              { kComPort },                        kComPort.c_str (), kComPort.c_str (), EFI_UNSUPPORTED, { kComPort } },
    { "neither path",                         { kComPort },                        nullptr, nullptr, EFI_UNSUPPORTED, { kComPort } },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    // Clears what the previous row left, so that an empty Before really means a missing variable.
    Emu::RemoveVariable (u"ConOut", gEfiGlobalVariableGuid);
    if (!C.Before.empty ()) {
      PutConsole (u"ConOut", C.Before);
    }

    // Index 1 selects ConOut. A null path means that this half of the edit is not wanted.
    EXPECT_EQ (UpdateConsoleVariable (1, C.Add ? Emu::DevicePathFromText (C.Add) : nullptr,
                                      C.Remove ? Emu::DevicePathFromText (C.Remove) : nullptr), C.Status);
    EXPECT_EQ (StoredInstances (u"ConOut"), CanonAll (C.After));
  }
}

TEST_F (ConsoleVariableTest, IndexesChooseTheVariableAndItsAttributes)
{
  // 6 is one past the last valid index.
  EXPECT_EQ (UpdateConsoleVariable (6, Emu::DevicePathFromText (kComPort), nullptr), EFI_INVALID_PARAMETER);

  // The order of these names is the index contract of UpdateConsoleVariable: 0 to 2 are the active
  // consoles, 3 to 5 the lists of possible devices.
  const char16_t  *kNames[] = { u"ConIn", u"ConOut", u"ErrOut", u"ConInDev", u"ConOutDev", u"ErrOutDev" };
  for (UINTN Index = 0; Index < 6; ++Index) {
    SCOPED_TRACE (Emu::Utf8 (kNames[Index]));
    ASSERT_EQ (UpdateConsoleVariable (Index, Emu::DevicePathFromText (kComPort), nullptr), EFI_SUCCESS);
    UINT32  Attributes = 0;
    EXPECT_EQ (StoredInstances (kNames[Index], &Attributes), CanonAll ({ kComPort }));
    // The variables do not exist before the call, so these are the attributes
    // UpdateConsoleVariable chooses itself when it creates one. Indexes 0 to 2 must be
    // non-volatile and 3 to 5 must not be.
    EXPECT_EQ (Attributes, (Index < 3) ? kNvBsRt : kBsRt);
  }
}

TEST_F (ConsoleVariableTest, AValueThatIsNoMultiInstancePathIsReplaced)
{
  // The variable has runtime access: whatever the operating system left
  // there, an edit ends with a value that holds the added instance.
  Bytes  Com = MultiPath ({ kComPort });
  // Cuts off the closing 4-byte end node, so that a walk over the nodes finds no end within the
  // value.
  Com.resize (Com.size () - END_DEVICE_PATH_LENGTH);
  Bytes  LongInstanceEnd = Com;
  // This instance end states a length of 6 and carries two extra bytes, where a regular one has 4.
  // What follows is a well-formed ComPort path with a proper end, so the odd node in the middle is
  // the sole defect.
  LongInstanceEnd.insert (LongInstanceEnd.end (), { END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 0x06, 0x00, 0, 0 });
  LongInstanceEnd.insert (LongInstanceEnd.end (), Com.begin (), Com.end ());
  LongInstanceEnd.insert (LongInstanceEnd.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 0x04, 0x00 });
  struct Case {
    const char  *What;
    Bytes       Value;
  };
  const Case  kCases[] = {
    { "no end node",                           Com             },
    { "an instance end longer than 4 bytes",   LongInstanceEnd },
  };
  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    Emu::PutVariable (u"ConOut", gEfiGlobalVariableGuid, kNvBsRt, C.Value);
    EXPECT_EQ (UpdateConsoleVariable (1, Emu::DevicePathFromText (kVt100PlusTerminal), nullptr), EFI_SUCCESS);
    // The old ComPort instance is gone too: a damaged value is replaced as a whole and not
    // salvaged in part.
    EXPECT_EQ (StoredInstances (u"ConOut"), CanonAll ({ kVt100PlusTerminal }));
  }
}

TEST_F (ConsoleVariableTest, AnUnchangedVariableIsNotWrittenAndAFailedBuildWritesNothing)
{
  PutConsole (u"ConOut", { kComPort, kVt100PlusTerminal, kKeyboard });
  // Forgets the write made by PutConsole, so that the count below covers the call under test
  // alone.
  Emu::ClearVariableWrites ();
  EXPECT_EQ (UpdateConsoleVariable (1, Emu::DevicePathFromText (kVt100PlusTerminal), nullptr), EFI_SUCCESS);
  EXPECT_EQ (Emu::VariableWriteCount (u"ConOut", gEfiGlobalVariableGuid), 0u);

  //
  // Every allocation failure either leaves ConOut as it was or completes the
  // edit (the paths are made before, the result compared as bytes).
  //
  const Bytes                Before  = MultiPath ({ kComPort, kVt100PlusTerminal, kKeyboard });
  const Bytes                Removed = MultiPath ({ kComPort, kKeyboard });
  // Made outside the lambda so that its own allocations are not among those made to fail.
  // MultiPath and the text converter are kept out of the loop for the same reason.
  EFI_DEVICE_PATH_PROTOCOL   *Remove = Emu::DevicePathFromText (kVt100PlusTerminal);
  std::size_t                Failed  = 0;
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    Emu::PutVariable (u"ConOut", gEfiGlobalVariableGuid, kNvBsRt, Before);
    EFI_STATUS  Status = UpdateConsoleVariable (1, nullptr, Remove);
    Failed += EFI_ERROR (Status) ? 1 : 0;
    // The status and the stored bytes must agree: an error goes with the old value and success
    // with the finished edit. A half-edited ConOut, or a success reported without the edit, fails
    // here.
    EXPECT_EQ (Emu::FindVariable (u"ConOut", gEfiGlobalVariableGuid), EFI_ERROR (Status) ? Before : Removed);
  });
  // Without at least one reported failure the loop would have proved nothing about the error path.
  EXPECT_GT (Failed, 0u);

  // The same for the lock: a failed read changes nothing.
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    // Sets up an applied lock by hand: ConIn holds one value, the backup another, and the mark is
    // present. Before and Removed serve here just as two values that are easy to tell apart.
    Emu::PutVariable (u"ConIn", gEfiGlobalVariableGuid, kNvBsRt, Before);
    Emu::PutVariable (u"ConInModify", kConsoleLockVendor, kNvBsRt, { 1 });
    Emu::PutVariable (u"ConInBackup", kConsoleLockVendor, kNvBsRt, Removed);
    BootPolicy::LockOrUnlockConsoleInput (nullptr);
    // The unlock's result is not looked at here, so the mark tells which way it went. If the mark
    // is still there, ConIn and the backup must be unchanged; if it is gone, ConIn must hold the
    // backup's value and the backup must be deleted. A mix of the two would lose the user's ConIn
    // or leave a stale lock.
    auto  Mark = Emu::FindVariable (u"ConInModify", kConsoleLockVendor);
    EXPECT_EQ (Emu::FindVariable (u"ConIn", gEfiGlobalVariableGuid), Mark ? Before : Removed);
    EXPECT_EQ (Emu::FindVariable (u"ConInBackup", kConsoleLockVendor), Mark ? std::optional<Bytes>(Removed) : std::nullopt);
  });
}

// -- Console redirection and the lock through the notify function

class RedirectionTest : public BootPolicyTest {
protected:
  /// One boot: the driver with the ME stand-in's Scenario, then the console
  /// connect announcement that runs the redirection set-up.
  void Boot (const std::string &Scenario)
  {
    // The order counts: the scenario is chosen before the platform starts, and the redirection is
    // armed before the announcement is installed, because that installation is what triggers the
    // set-up. Variables a test wants the driver to see must be written before Boot is called.
    SetMeScenario (Scenario);
    StartMePlatform ();
    StartHookOwner ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    ASSERT_EQ (Hook ()->ArmConsoleRedirection (), EFI_SUCCESS);
    Emu::InstallProtocol (gQzConsoleConnectAnnouncementProtocolGuid, &mAnnouncement);
  }

  // Just its address is used here, as the interface pointer of the announcement protocol.
  UINT8  mAnnouncement = 0;
};

// Each row is a complete boot, written out in the same steps as Boot. ConOut starts with an
// instance of its own while ConIn and ErrOut do not exist, so the test covers both appending to a
// list and creating one.
TEST_F (RedirectionTest, SerialOverLanAddsTheTerminalOnceToEachConsoleAndAnnouncesItEachTime)
{
  struct Case {
    const char      *What;
    Bytes           MeOptions;      ///< empty: no variable
    std::u16string  Terminal;
  };
  const Case  kCases[] = {
    { "VT100+ when MeOptions byte 1 is set", [] { Bytes B (42, 0); B[1] = 1; return B; } (), kVt100PlusTerminal },
    { "PC-ANSI when it is 0",                Bytes (42, 0),                                  kPcAnsiTerminal    },
    { "PC-ANSI without MeOptions",           {},                                             kPcAnsiTerminal    },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    // Gives each row a fresh environment inside one test. Everything the row needs has to be set
    // after SetUp, and the final TearDown comes from the test framework.
    TearDown ();
    SetUp ();
    PutConsole (u"ConOut", { kComPort });
    if (!C.MeOptions.empty ()) {
      Emu::PutVariable (u"MeOptions", gQzPlatformVariableGuid, kNvBsRt, C.MeOptions);
    }

    SetMeScenario ("q12");
    StartMePlatform ();
    StartHookOwner ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    ASSERT_EQ (Hook ()->ArmConsoleRedirection (), EFI_SUCCESS);
    Emu::InstallProtocol (gQzConsoleConnectAnnouncementProtocolGuid, &mAnnouncement);

    EXPECT_EQ (StoredInstances (u"ConIn"), CanonAll ({ C.Terminal }));
    EXPECT_EQ (StoredInstances (u"ConOut"), CanonAll ({ kComPort, C.Terminal }));
    EXPECT_EQ (StoredInstances (u"ErrOut"), CanonAll ({ C.Terminal }));
    // One marker handle stands for the whole set-up, not one for each of the three consoles
    // changed.
    EXPECT_EQ (HandleCount (gQzRedirectionConsoleMarkerGuid), 1u);

    // A second announcement adds no instance but one more marker handle.
    Emu::InstallProtocol (gQzConsoleConnectAnnouncementProtocolGuid, &mAnnouncement);
    EXPECT_EQ (StoredInstances (u"ConOut"), CanonAll ({ kComPort, C.Terminal }));
    EXPECT_EQ (HandleCount (gQzRedirectionConsoleMarkerGuid), 2u);
  }
}

// Uses the same scenario that yields a terminal in the test before. With the setup bit clear, the
// terminal left from an earlier boot must leave ConOut and no marker may be announced, while the
// unrelated ComPort instance stays.
TEST_F (RedirectionTest, WithoutSerialOverLanALeftoverTerminalIsRemoved)
{
  // MeBiosExtensionSetup byte 10 bit 0 clear: the request alone is not enough.
  Bytes  Setup (26, 0);
  PutConsole (u"ConOut", { kComPort, kPcAnsiTerminal });
  Emu::PutVariable (u"MeBiosExtensionSetup", gQzMeBiosExtensionSetupVariableGuid, kNvBsRt, Setup);
  Boot ("q12");

  EXPECT_EQ (StoredInstances (u"ConOut"), CanonAll ({ kComPort }));
  EXPECT_EQ (HandleCount (gQzRedirectionConsoleMarkerGuid), 0u);
}

TEST_F (RedirectionTest, ABootWithoutTheLockRequestEndsAnAppliedLock)
{
  // The mark and the backup together are the state an earlier, locked boot leaves behind. ConIn is
  // absent, so the value checked below can only come from the backup.
  Emu::PutVariable (u"ConInModify", kConsoleLockVendor, kNvBsRt, { 1 });
  Emu::PutVariable (u"ConInBackup", kConsoleLockVendor, kNvBsRt, MultiPath ({ kKeyboard }));
  Boot ("");
  EXPECT_EQ (StoredInstances (u"ConIn"), CanonAll ({ kKeyboard }));
  EXPECT_FALSE (Emu::FindVariable (u"ConInModify", kConsoleLockVendor));
  EXPECT_FALSE (Emu::FindVariable (u"ConInBackup", kConsoleLockVendor));
}

// Calls the lock function directly, each call standing for one boot. A callback argument asks for
// the lock, and null asks for its end.
TEST_F (ConsoleVariableTest, ALockSurvivesBootsUntilABootWithoutItRestoresConIn)
{
  using BootPolicy::LockOrUnlockConsoleInput;

  PutConsole (u"ConIn", { kKeyboard });
  LockOrUnlockConsoleInput (BootPolicy::EmptyConsoleInput);

  // The next boot: the platform put a ConIn back meanwhile; the lock holds
  // and the first boot's backup stays.
  PutConsole (u"ConIn", { kComPort });
  // The lock is applied already, so no second backup may be taken. Otherwise ConInBackup would
  // become { ComPort }, and the keyboard path saved by the first boot would be lost for good. The
  // ConIn value put back in between stays as it is.
  LockOrUnlockConsoleInput (BootPolicy::EmptyConsoleInput);
  EXPECT_EQ (Emu::FindVariable (u"ConInBackup", kConsoleLockVendor), MultiPath ({ kKeyboard }));
  EXPECT_EQ (StoredInstances (u"ConIn"), CanonAll ({ kComPort }));

  // The first boot without the request brings the first boot's ConIn back.
  LockOrUnlockConsoleInput (nullptr);
  UINT32  Attributes = 0;
  EXPECT_EQ (StoredInstances (u"ConIn", &Attributes), CanonAll ({ kKeyboard }));
  // The restored ConIn must be non-volatile again, or it would be lost at the next reset.
  EXPECT_EQ (Attributes, kNvBsRt);
  EXPECT_FALSE (Emu::FindVariable (u"ConInBackup", kConsoleLockVendor));
  EXPECT_FALSE (Emu::FindVariable (u"ConInModify", kConsoleLockVendor));

  // Without a lock applied, unlocking changes nothing.
  Emu::ClearVariableWrites ();
  LockOrUnlockConsoleInput (nullptr);
  // Covers writes to all variables, not just ConIn: with no mark present, not even a redundant
  // delete may reach the store.
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
}

// Fixes the order of an unlock: ConIn is written first, and the backup and the mark go away only
// once that write has succeeded. Deleting either earlier would leave nothing to retry with after a
// failed write.
TEST_F (ConsoleVariableTest, AFailedRestoreKeepsTheLockAndItsBackupForTheNextBoot)
{
  Emu::PutVariable (u"ConInModify", kConsoleLockVendor, kNvBsRt, { 1 });
  Emu::PutVariable (u"ConInBackup", kConsoleLockVendor, kNvBsRt, MultiPath ({ kKeyboard }));
  Emu::FailVariableWrites (u"ConIn", EFI_OUT_OF_RESOURCES);
  BootPolicy::LockOrUnlockConsoleInput (nullptr);
  EXPECT_EQ (Emu::FindVariable (u"ConInBackup", kConsoleLockVendor), MultiPath ({ kKeyboard }));
  EXPECT_EQ (Emu::FindVariable (u"ConInModify", kConsoleLockVendor), Bytes{ 1 });

  // With writes working again, the second call stands for the next boot. It finds the mark still
  // set and completes the restore.
  Emu::ClearVariableWriteFailures ();
  BootPolicy::LockOrUnlockConsoleInput (nullptr);
  EXPECT_EQ (StoredInstances (u"ConIn"), CanonAll ({ kKeyboard }));
  EXPECT_FALSE (Emu::FindVariable (u"ConInModify", kConsoleLockVendor));
}

TEST_F (RedirectionTest, TheRedirectionDeviceIsPciDevice0x16Function3)
{
  ASSERT_EQ (RunDriverAfresh (""), EFI_SUCCESS);
  QZ_BOOT_POLICY_PROTOCOL  *Policy = this->Policy ();
  EFI_HANDLE  Redirection = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x16,0x3)", 0x07, 0x00, 0x02).Handle;
  EFI_HANDLE  Host        = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x16,0x0)", 0x07, 0x80, 0x00).Handle;
  // This path runs through the right PCI function but ends in a UART node behind it. It must
  // answer 0, since a path below the device is not the device itself.
  EFI_HANDLE  Plain       = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)");

  for (auto [Handle, Expected] : { std::pair{ Redirection, 1u }, std::pair{ Host, 0u }, std::pair{ Plain, 0u } }) {
    // Data is used both ways: the handle goes in as an integer and the answer, 1 or 0, comes back
    // in its place. GetRemoteInfo returns TRUE for a device that is not the redirection one as
    // well, so callers have to read Data rather than the return value.
    UINTN  Data = reinterpret_cast<UINTN>(Handle);
    EXPECT_TRUE (Policy->GetRemoteInfo (QZ_REMOTE_INFO_IS_REDIRECTION_SIO, &Data));
    EXPECT_EQ (Data, Expected);
  }

  const EFI_DEVICE_PATH_PROTOCOL  *Path = nullptr;
  EXPECT_TRUE (Policy->GetRemoteInfo (QZ_REMOTE_INFO_CONSOLE_PATH, &Path));
  EXPECT_EQ (Emu::DevicePathBytes (Path), Emu::DevicePathBytes (Emu::DevicePathFromText (kPcAnsiTerminal)));
  // 12 bytes for PciRoot, 6 for Pci, 19 for Uart, 20 for the terminal type's vendor node and 4 for
  // the end node make 61.
  EXPECT_EQ (Emu::DevicePathBytes (Path).size (), 61u);
}

// -- ASF watchdog

/// ME message interface that records what it is sent.
struct MeMessages {
  // The protocol functions receive no context pointer, so what they record and answer lives in
  // static members. These outlive a single test, which is why WatchdogTest::TearDown resets them.
  static inline std::vector<Bytes>  Sent;
  static inline UINT32              Mode   = 0;
  static inline UINT32              Status = 0;
  static inline EFI_STATUS          ModeStatus = EFI_SUCCESS;

  static EFI_STATUS EFIAPI Unused () { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI Send (UINT32 Flags, VOID *Message, UINT32 Length, UINT8 Host, UINT8 Me)
  {
    EXPECT_EQ (Flags, 0u);
    EXPECT_EQ (Host, 1);
    EXPECT_EQ (Me, 2);
    // Stores a copy of the bytes, as the sender's buffer need not outlive the call.
    Sent.emplace_back (static_cast<UINT8 *>(Message), static_cast<UINT8 *>(Message) + Length);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetStatus (UINT32 *Word) { *Word = Status; return EFI_SUCCESS; }
  // Writes the mode even when it reports an error. In the "ME mode unreadable" row the word is
  // therefore 0, the allowed value, and a caller that ignored the status would wrongly send.
  static EFI_STATUS EFIAPI GetMode (UINT32 *Word) { *Word = Mode; return ModeStatus; }
};

// Filled by position, so the order has to follow the protocol's declaration: Send is the third
// slot, GetStatus the eighth and GetMode the ninth.
QZ_ME_MESSAGE_PROTOCOL  mMeMessages = {
  MeMessages::Unused, MeMessages::Unused, MeMessages::Send, MeMessages::Unused, MeMessages::Unused,
  MeMessages::Unused, MeMessages::Unused, MeMessages::GetStatus, MeMessages::GetMode,
};

/// A settings table of one other entry and the ME settings entry.
Bytes
SettingsTable (UINT32 RequestFlags)
{
  // A 0x24-byte header is followed by an entry of 0x18 bytes at 0x24 and the ME settings entry of
  // 0x20 bytes at 0x3C, which makes 0x5C bytes in total. Finding the second entry requires
  // stepping over the first by its stated length.
  Bytes  Table (0x24 + 0x18 + 0x20, 0);
  auto   Put16 = [&](std::size_t At, UINT16 V) { Table[At] = V & 0xFF; Table[At + 1] = V >> 8; };
  Put16 (2, static_cast<UINT16>(Table.size ()));
  // Number of entries; the total table length was stored at offset 2 just before.
  Put16 (0x1E, 2);
  Put16 (0x24 + 2, 0x18);                       // an entry of another kind
  Put16 (0x24 + 0x18 + 2, 0x20);
  std::memcpy (&Table[0x24 + 0x18 + 8], &gQzMeSettingsEntryGuid, sizeof (EFI_GUID));
  // Relative to the entry's start, the GUID is at 8 and the flags are at 0x1C, the last four bytes
  // of the entry (0x58 to 0x5B of the table).
  std::memcpy (&Table[0x24 + 0x18 + 0x1C], &RequestFlags, sizeof (RequestFlags));
  return Table;
}

/// Policy record data: byte 0x1C flags, 0x20 OS timeout, 0x22 BIOS timeout.
Bytes
PolicyRecord (UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout)
{
  Bytes  Data (0x28, 0);
  Data[0x1C] = Flags;
  // Both timeouts are stored low byte first: 0x1234 becomes 0x34 at 0x22 and 0x12 at 0x23.
  Data[0x20] = OsTimeout & 0xFF;
  Data[0x21] = OsTimeout >> 8;
  Data[0x22] = BiosTimeout & 0xFF;
  Data[0x23] = BiosTimeout >> 8;
  return Data;
}

class WatchdogTest : public BootPolicyTest {
protected:
  // The recorder's static state goes first, so neither the next test nor the next row of a loop,
  // which also calls this, sees old messages or settings.
  void TearDown () override
  {
    MeMessages::Sent.clear ();
    MeMessages::Mode       = 0;
    MeMessages::Status     = 0;
    MeMessages::ModeStatus = EFI_SUCCESS;
    BootPolicyTest::TearDown ();
  }
};

const Bytes  kStopMessage      = { 0x02, 0x02, 0x14, 0x10 };
// Bytes 4 and 5 carry the timeout from the policy record, low byte first: 0x1234 here and 0x5678
// in the OS message. The two must be changed together with the timeouts that
// MessagesGoOnlyWhenPolicyFlagsAndTheMeAllowThem passes in. The start messages also differ in
// bytes 9 and 16.
const Bytes  kBiosStartMessage = { 0x02, 0x12, 0x13, 0x10, 0x34, 0x12, 0x23, 0x6F, 0x00, 0x00,
                                   0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00 };
const Bytes  kOsStartMessage   = { 0x02, 0x12, 0x13, 0x10, 0x78, 0x56, 0x23, 0x6F, 0x00, 0x48,
                                   0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0x00 };

TEST_F (WatchdogTest, MessagesGoOnlyWhenPolicyFlagsAndTheMeAllowThem)
{
  struct Case {
    const char  *What;
    bool        Policy;          ///< the policy record exists
    UINT8       PolicyFlags;
    UINT16      BiosTimeout;
    bool        Table;           ///< the ME settings table exists
    UINT32      RequestFlags;
    UINT32      MeMode;
    UINT32      MeStatus;
    EFI_STATUS  ModeStatus;
    std::vector<Bytes>  Sent;    ///< BIOS start, OS start, stop in that order
  };
  // The first row meets every condition, and the blocking rows each break one of them. Policy
  // flags 0x06 set bits 1 and 2, so 0x04 and 0x02 each drop one. Request flags 0x10 set bit 4,
  // while 0x08 sets just bit 3. Status 0x180 is bits 7 and 8 and passes, but 0x40, bit 6, blocks.
  // A BIOS timeout of 0 holds back only the BIOS start message.
  const Case  kCases[] = {
    { "allowed",                           true,  0x06, 0x1234, true,  0x10, 0, 0,     EFI_SUCCESS, { kBiosStartMessage, kOsStartMessage, kStopMessage } },
    { "status bits 7 and 8 are ignored",   true,  0x06, 0x1234, true,  0x10, 0, 0x180, EFI_SUCCESS, { kBiosStartMessage, kOsStartMessage, kStopMessage } },
    { "a BIOS timeout of 0",               true,  0x06, 0,      true,  0x10, 0, 0,     EFI_SUCCESS, { kOsStartMessage, kStopMessage } },
    { "watchdog not active (bit 1)",       true,  0x04, 0x1234, true,  0x10, 0, 0,     EFI_SUCCESS, {} },
    { "policy bit 2 clear",                true,  0x02, 0x1234, true,  0x10, 0, 0,     EFI_SUCCESS, {} },
    { "request flags bit 4 clear",         true,  0x06, 0x1234, true,  0x08, 0, 0,     EFI_SUCCESS, {} },
    { "no policy record",                  false, 0x06, 0x1234, true,  0x10, 0, 0,     EFI_SUCCESS, {} },
    { "no ME settings table",              true,  0x06, 0x1234, false, 0x10, 0, 0,     EFI_SUCCESS, {} },
    { "ME not in normal mode",             true,  0x06, 0x1234, true,  0x10, 1, 0,     EFI_SUCCESS, {} },
    { "ME mode unreadable",                true,  0x06, 0x1234, true,  0x10, 0, 0,     EFI_DEVICE_ERROR, {} },
    { "another ME status bit",             true,  0x06, 0x1234, true,  0x10, 0, 0x40,  EFI_SUCCESS, {} },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    TearDown ();
    SetUp ();
    if (C.Policy) {
      Emu::AddGuidHob (gQzRemoteManagementPolicyHobGuid, PolicyRecord (C.PolicyFlags, 0x5678, C.BiosTimeout));
    }

    Bytes  Table = SettingsTable (C.RequestFlags);
    if (C.Table) {
      Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, Table.data ());
    }

    MeMessages::Mode       = C.MeMode;
    MeMessages::Status     = C.MeStatus;
    MeMessages::ModeStatus = C.ModeStatus;
    Emu::InstallProtocol (gQzMeMessageProtocolGuid, &mMeMessages);
    SetMeScenario ("no-settings");
    StartHookOwner ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);

    QZ_BOOT_POLICY_PROTOCOL  *Policy = this->Policy ();
    // A known action returns TRUE even in the rows where nothing may be sent, so the return value
    // says that the action number was understood, not that a message went out. The recorded
    // messages alone show the decision.
    EXPECT_TRUE (Policy->RemoteAction (QZ_REMOTE_ACTION_START_BIOS_WATCHDOG));
    EXPECT_TRUE (Policy->RemoteAction (QZ_REMOTE_ACTION_START_OS_WATCHDOG));
    EXPECT_TRUE (Policy->RemoteAction (QZ_REMOTE_ACTION_STOP_WATCHDOG));
    EXPECT_FALSE (Policy->RemoteAction (5));
    EXPECT_FALSE (Policy->RemoteAction (0));
    EXPECT_EQ (MeMessages::Sent, C.Sent);
  }
}

TEST_F (WatchdogTest, ALyingSettingsTableFindsNoEntry)
{
  struct Case {
    const char                           *What;
    std::function<void (Bytes &)>        Break;
  };
  auto  Put16 = [](Bytes &T, std::size_t At, UINT16 V) { T[At] = V & 0xFF; T[At + 1] = V >> 8; };
  // A zero length would keep a walk on the same entry for ever. A length of 0x40 ends at 0x3C +
  // 0x40 = 0x7C, past the 0x5C bytes there are. The cut table ends at 0x4C, in the middle of the
  // GUID that starts at 0x44. For the count of 200 the GUID is also damaged, so the walk has to
  // stop at the table's end and not at the count. A stated length of 0x10 does not even cover the
  // header.
  const Case  kCases[] = {
    { "a zero-length entry",               [&](Bytes &T) { Put16 (T, 0x24 + 2, 0); } },
    { "an entry longer than the table",    [&](Bytes &T) { Put16 (T, 0x24 + 0x18 + 2, 0x40); } },
    { "a table length that cuts an entry", [&](Bytes &T) { Put16 (T, 2, 0x24 + 0x18 + 0x10); } },
    { "a count beyond the entries",        [&](Bytes &T) { Put16 (T, 0x1E, 200); Put16 (T, 0x24 + 0x18 + 8, 0); } },
    { "a table shorter than its header",   [&](Bytes &T) { Put16 (T, 2, 0x10); } },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    Bytes  Table = SettingsTable (0x10);
    C.Break (Table);
    // Allocated to its stated length at most, so ASan sees any read past it.
    UINTN   Stated = std::min<std::size_t>(Table[2] | (Table[3] << 8), Table.size ());
    // At least the 0x24 header bytes are allocated, so the row with a stated length of 0x10 can
    // still have its header fields read within the buffer.
    UINT8   *Copy  = static_cast<UINT8 *>(AllocateCopyPool (std::max<UINTN>(Stated, 0x24), Table.data ()));
    EFI_HANDLE  Handle = Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, Copy);
    // Cleared for each row, so that an entry found earlier cannot be mistaken for a result of this
    // call.
    BootPolicy::gModule.MeSettingsEntry = nullptr;
    EXPECT_EQ (BootPolicy::LocateMeSettingsEntry (), EFI_NOT_FOUND);
    EXPECT_EQ (BootPolicy::gModule.MeSettingsEntry, nullptr);
    // Removed before its memory is freed, and before the next row installs its own table, so that
    // each lookup meets one table.
    gBS->UninstallProtocolInterface (Handle, &gQzMeSettingsTableProtocolGuid, Copy);
    FreePool (Copy);
  }
}

// -- ME firmware status messages

/// The ME firmware status word as the ME drivers' HOB carries it (the host
/// interface at 00:16.0 reads as absent on the host platform).
class MeStatusTest : public BootPolicyTest {
protected:
  void BeforeConstructors () override
  {
    BootPolicyTest::BeforeConstructors ();
    // No function at 00:16.0: its configuration space reads all ones.
    Emu::AllowUnmappedIo (true);
    // Tests for presence, not for the value: a status word of 0 still produces a HOB, which is a
    // different case from having none. As the HOB is added in this hook, a test has to set mWord
    // first and then run TearDown and SetUp again.
    if (mWord) {
      UINT32  W = *mWord;
      Emu::AddGuidHob (gQzMeFirmwareStatusHobGuid, Bytes (reinterpret_cast<UINT8 *>(&W), reinterpret_cast<UINT8 *>(&W) + 4));
    }
  }

  std::optional<UINT32>  mWord;
};

struct SecurityState {
  // Static and not reset between tests, so it must be set before the protocol is installed.
  static inline UINT8  Answer = 0;
  static UINT8 EFIAPI Get () { return Answer; }
};
QZ_SECURITY_STATE_PROTOCOL  mSecurityState = { SecurityState::Get };

constexpr UINT32
StatusWord (UINT32 State, bool Bit4, UINT32 Error, UINT32 Mode)
{
  // The arguments are not masked and must fit their fields; an error code above 15 would spill
  // into the mode. For example, StatusWord (4, true, 2, 2) is 0x4 | 0x10 | 0x2000 | 0x20000 =
  // 0x22014.
  return State | (Bit4 ? BIT4 : 0) | (Error << 12) | (Mode << 16);
}

TEST_F (MeStatusTest, EachStatusWordPrintsExactlyItsTexts)
{
  const std::u16string  kWarning = u"WARNING!! - Machine is not in committed state!\r";
  const std::u16string  kSoft    = u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r";
  const std::u16string  kHmrfpo  = u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r";
  const std::u16string  kAsserted = u"Asserted HDA_SDO.\r";
  const std::u16string  kHdaSdo  = u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r";
  const std::u16string  kForbidden = u"ME Unlock is forbidden in production mode.\r";

  struct Case {
    const char             *What;
    std::optional<UINT32>  Word;
    std::optional<UINT8>   Security;     ///< the security state service's answer, or none
    std::u16string         Output;
    bool                   PowerOff;
  };
  // Bit 4 normally brings the warning, and 0x22014 is excused while 0x22013, with state 3, is not.
  // The warning comes before the text for mode 3. In mode 4, bit 4 gives no warning but picks
  // between the two HDA_SDO texts, provided the security service answers 1. An answer of 0 or a
  // missing service forbids the unlock and powers the machine off.
  const Case  kCases[] = {
    { "no status HOB",                         std::nullopt,                     1, u"", false },
    { "a zero word",                           0,                                1, u"", false },
    { "committed, normal mode",                StatusWord (5, false, 0, 0),      1, u"", false },
    { "not committed",                         StatusWord (5, true, 0, 0),       1, kWarning, false },
    { "state 4, error 2, mode 2 excuses it",   StatusWord (4, true, 2, 2),       1, u"", false },
    { "state 4, error 2, mode 2, committed",   StatusWord (4, false, 2, 2),      1, u"", false },
    { "state 3, error 2, mode 2",              StatusWord (3, true, 2, 2),       1, kWarning, false },
    { "soft temporary disable",                StatusWord (5, false, 0, 3),      1, kSoft, false },
    { "soft temporary disable, uncommitted",   StatusWord (5, true, 0, 3),       1, kWarning + kSoft, false },
    { "HMRFPO",                                StatusWord (5, false, 0, 5),      1, kHmrfpo, false },
    { "unlock allowed, bit 4 set",             StatusWord (5, true, 0, 4),       1, kAsserted, false },
    { "unlock allowed, bit 4 clear",           StatusWord (5, false, 0, 4),      1, kHdaSdo, false },
    { "unlock forbidden",                      StatusWord (5, true, 0, 4),       0, kForbidden, true },
    { "unlock without the security service",   StatusWord (5, false, 0, 4),      std::nullopt, kForbidden, true },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    mWord = C.Word;
    TearDown ();
    SetUp ();
    // Checks that an answer is given at all, so an answer of 0 still installs the service.
    if (C.Security) {
      SecurityState::Answer = *C.Security;
      Emu::InstallProtocol (gQzSecurityStateProtocolGuid, &mSecurityState);
    }

    StartHookOwner ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    // Drops whatever the driver printed while starting, because the comparison below is exact.
    Emu::ClearConsoleOutput ();
    UINT64  Stalled = Emu::StalledMicroseconds ();
    // The status is EFI_NOT_FOUND in every row, whether or not a text was printed, so it does not
    // tell if a message was shown.
    EXPECT_EQ (Hook ()->MeFirmwareStatus (), EFI_NOT_FOUND);
    EXPECT_EQ (Emu::ConsoleOutput (), C.Output);
    if (C.PowerOff) {
      ASSERT_EQ (Emu::Resets ().size (), 1u);
      EXPECT_EQ (Emu::Resets ()[0].Type, EfiResetShutdown);
      EXPECT_EQ (Emu::Resets ()[0].Status, EFI_SUCCESS);
      // The forbidden case must stall for five seconds in total. The difference to the earlier
      // reading leaves out any stalls made during start-up.
      EXPECT_EQ (Emu::StalledMicroseconds () - Stalled, 5000000u);
    } else {
      EXPECT_TRUE (Emu::Resets ().empty ());
    }
  }
}

TEST_F (MeStatusTest, TheHostInterfaceRegisterComesFirstWhenTheFunctionIsThere)
{
  // Bus 0, device 0x16, function 0 in the PCI Express window: device id at
  // 0xF80B0002, status at 0xF80B0040.
  mWord = StatusWord (5, false, 0, 5);     // the HOB says HMRFPO
  TearDown ();
  SetUp ();
  // The address is 0xF8000000 plus device 0x16 << 15, which is 0xB0000. A device id other than all
  // ones shows that the function is present. The mapping is made after SetUp, whose default is an
  // absent function, and before the driver runs.
  Emu::MapMmio (0xF80B0000, 0x1000, { [](UINT64 Offset, unsigned Width) -> UINT64 {
    switch (Offset) {
      case 0x02: return 0x1234;
      case 0x40: return StatusWord (5, false, 0, 3);
      default:   return 0;
    }
  }, [](UINT64, unsigned, UINT64) {} });
  StartHookOwner ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  Emu::ClearConsoleOutput ();
  Hook ()->MeFirmwareStatus ();
  EXPECT_EQ (Emu::ConsoleOutput (), u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
}

// -- Legacy option ROMs

/// Legacy BIOS protocol that records the ROMs it is asked to shadow.
struct LegacyBios {
  struct Install {
    EFI_HANDLE  Handle;
    bool        WithImage;
    Bytes       Image;
  };
  static inline std::vector<Install>     Installs;
  static inline std::vector<EFI_HANDLE>  Checks;

  // The caller wants to know only whether the card has a usable ROM, so it must pass null for the
  // image and its size.
  static EFI_STATUS EFIAPI CheckPciRom (EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE Handle, VOID **Image, UINTN *Size, UINTN *Flags)
  {
    EXPECT_EQ (Image, nullptr);
    EXPECT_EQ (Size, nullptr);
    Checks.push_back (Handle);
    *Flags = 0;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI InstallPciRom (EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE Handle, VOID **Image, UINTN *Flags,
                                          UINT8 *, UINT8 *, VOID **, UINT32 *)
  {
    // WithImage separates the two uses: an image pointer means a ROM taken from a firmware volume,
    // null means the ROM on the card itself.
    Install  Record{ Handle, Image != nullptr, {} };
    if (Image != nullptr) {
      // Firmware ROM images stay with the compatibility module: taken over here.
      UINTN  Size = reinterpret_cast<UINT8 *>(*Image)[2] * 512u;
      Record.Image.assign (static_cast<UINT8 *>(*Image), static_cast<UINT8 *>(*Image) + Size);
      FreePool (*Image);
    }

    Installs.push_back (Record);
    *Flags = 0;
    return EFI_SUCCESS;
  }
};

EFI_LEGACY_BIOS_PROTOCOL
MakeLegacyBios ()
{
  // The members not assigned below stay null, so the code under test may call just these two.
  EFI_LEGACY_BIOS_PROTOCOL  Protocol = {};
  Protocol.CheckPciRom   = LegacyBios::CheckPciRom;
  Protocol.InstallPciRom = LegacyBios::InstallPciRom;
  return Protocol;
}

/// A legacy PCI option ROM image of one 512-byte block: signature, the PCI
/// data structure at 0x40 (vendor, device, revision, code type) and an
/// optional device list after it.
Bytes
OptionRom (UINT16 Vendor, UINT16 Device, UINT8 Revision = 0, std::vector<UINT16> DeviceList = {}, UINT8 CodeType = 0)
{
  Bytes  Rom (512, 0);
  auto   Put16 = [&](std::size_t At, UINT16 V) { Rom[At] = V & 0xFF; Rom[At + 1] = V >> 8; };
  Rom[0] = 0x55;
  Rom[1] = 0xAA;
  Rom[2] = 1;                                   // size in 512-byte units
  // The word at 0x18 is the offset of the PCI data structure. The structure's fields below are
  // written at 0x40 plus their own offset, for example the device id at 0x40 + 6.
  Put16 (0x18, 0x40);
  std::memcpy (&Rom[0x40], "PCIR", 4);
  Put16 (0x44, Vendor);
  Put16 (0x46, Device);
  Rom[0x4C] = Revision;
  Rom[0x54] = CodeType;
  if (!DeviceList.empty ()) {
    // The list pointer counts from the start of the PCI data structure, so 0x20 means 0x40 + 0x20
    // = 0x60. The zero that ends the list comes from the zero-filled buffer.
    Put16 (0x48, 0x20);
    for (std::size_t Index = 0; Index < DeviceList.size (); ++Index) {
      Put16 (0x60 + 2 * Index, DeviceList[Index]);
    }
  }

  return Rom;
}

class OptionRomTest : public BootPolicyTest {
protected:
  // The recorded calls are static, so rows that restart the fixture would otherwise count the
  // installs of the row before.
  void TearDown () override
  {
    LegacyBios::Installs.clear ();
    LegacyBios::Checks.clear ();
    BootPolicyTest::TearDown ();
    Emu::Devices::Reset ();
  }

  void StartDriverWithLegacyBios ()
  {
    // Legacy BIOS support is in place before the driver starts. Volumes, cards and variables are
    // likewise added by the tests before this call.
    Emu::InstallProtocol (gEfiLegacyBiosProtocolGuid, &mLegacyBios);
    StartHookOwner ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  }

  /// A volume whose files each hold one raw section (an option ROM image).
  void AddVolume (const std::map<EFI_GUID, Bytes> &Files)
  {
    Emu::Devices::AddFirmwareVolume (u"Fv(11111111-2222-3333-4444-555555555555)", Files, EFI_SECTION_RAW);
  }

  EFI_LEGACY_BIOS_PROTOCOL  mLegacyBios = MakeLegacyBios ();
};

const EFI_GUID  kRomFile0 = { 0xC865FBE5, 0x112C, 0xAF43, { 0x9F, 0xAE, 0x90, 0x5C, 0x50, 0xEA, 0xB3, 0x8D } };
const EFI_GUID  kRomFile1 = { 0x70727203, 0x5519, 0x480A, { 0xB2, 0x0F, 0xAC, 0x05, 0xD6, 0x44, 0x91, 0xE6 } };

/// A PCI function with vendor and device ids.
Emu::Devices::PciFunction &
AddDevice (const std::u16string &Path, UINT16 Vendor, UINT16 Device, UINT8 BaseClass = 0x02, UINT8 SubClass = 0x00)
{
  Emu::Devices::PciFunction  &Function = Emu::Devices::AddPciFunction (Path, BaseClass, SubClass, 0);
  // Configuration space is little-endian: vendor 0x8086 is stored as 0x86, 0x80, followed by the
  // device id in the same way.
  Function.Config[0] = Vendor & 0xFF;
  Function.Config[1] = Vendor >> 8;
  Function.Config[2] = Device & 0xFF;
  Function.Config[3] = Device >> 8;
  return Function;
}

TEST_F (OptionRomTest, FirmwareRomImagesAreShadowedForTheDevicesTheyServe)
{
  struct Case {
    const char  *What;
    Bytes       Rom;
    bool        Shadowed;
  };
  auto  Truncated = [](Bytes Rom, std::size_t Size) { Rom.resize (Size); return Rom; };
  auto  With      = [](Bytes Rom, std::size_t At, UINT8 Value) { Rom[At] = Value; return Rom; };
  // The device list counts from revision 3 on, so at revision 2 the listed 0x100E does not help.
  // The pointer row makes the word at 0x18 0xFFF0, far past 512 bytes. A cut at 0x50 loses the
  // code type at 0x54, and one at 0x62 leaves room for the first list entry only. 0x10 ends before
  // the pointer at 0x18, and 0x1D7 is 471 bytes where the header states 512.
  const Case  kCases[] = {
    { "vendor and device match",                 OptionRom (0x8086, 0x100E),                               true  },
    { "device in the list (revision 3)",         OptionRom (0x8086, 0x1000, 3, { 0x10D3, 0x100E }),        true  },
    { "device list but revision 2",              OptionRom (0x8086, 0x1000, 2, { 0x100E }),                false },
    { "another vendor",                          OptionRom (0x10EC, 0x100E),                               false },
    { "an EFI image (code type 3)",              OptionRom (0x8086, 0x100E, 0, {}, 3),                     false },
    { "no ROM signature",                        With (OptionRom (0x8086, 0x100E), 0, 0),                  false },
    { "PCI data pointer past the image",         With (With (OptionRom (0x8086, 0x100E), 0x18, 0xF0), 0x19, 0xFF), false },
    { "PCI data cut by the image end",           Truncated (OptionRom (0x8086, 0x100E), 0x50),             false },
    { "device list running past the image",      Truncated (OptionRom (0x8086, 0x1000, 3, { 0x10D3, 0x10D4, 0x100E }), 0x62), false },
    { "an image shorter than its header",        Truncated (OptionRom (0x8086, 0x100E), 0x10),             false },
    { "an image shorter than its stated size",   Truncated (OptionRom (0x8086, 0x100E), 0x1D7),            false },
    { "an image of zero stated blocks",          With (OptionRom (0x8086, 0x100E), 2, 0),                  false },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    TearDown ();
    SetUp ();
    AddVolume ({ { kRomFile0, C.Rom } });
    EFI_HANDLE  Nic = AddDevice (u"PciRoot(0x0)/Pci(0x19,0x0)", 0x8086, 0x100E).Handle;
    // A bridge with the same vendor but another device id. It must be passed over, which the count
    // of one install and the handle check confirm.
    AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x0)", 0x8086, 0x2918, 0x06, 0x01);
    StartDriverWithLegacyBios ();

    Hook ()->FirmwareOptionRoms (TRUE);
    if (C.Shadowed) {
      ASSERT_EQ (LegacyBios::Installs.size (), 1u);
      EXPECT_EQ (LegacyBios::Installs[0].Handle, Nic);
      EXPECT_EQ (LegacyBios::Installs[0].Image, C.Rom);
    } else {
      EXPECT_TRUE (LegacyBios::Installs.empty ());
    }
  }
}

TEST_F (OptionRomTest, TheSecondTableEntryIsOffAndTheCallbackCanSwitchTheFirstOff)
{
  AddVolume ({ { kRomFile0, OptionRom (0x8086, 0x100E) }, { kRomFile1, OptionRom (0x8086, 0x10D3) } });
  AddDevice (u"PciRoot(0x0)/Pci(0x19,0x0)", 0x8086, 0x100E);
  AddDevice (u"PciRoot(0x0)/Pci(0x1C,0x0)", 0x8086, 0x10D3);
  StartDriverWithLegacyBios ();

  Hook ()->FirmwareOptionRoms (FALSE);
  EXPECT_TRUE (LegacyBios::Installs.empty ());
  // The same image and card are shadowed when TRUE is the first call, as the test above shows.
  // Here it follows FALSE, so the switch-off has to last. The second file matches a card as well
  // and must stay unused in both calls.
  Hook ()->FirmwareOptionRoms (TRUE);
  EXPECT_TRUE (LegacyBios::Installs.empty ());
}

TEST_F (OptionRomTest, WithoutTheCompatibilityModuleNothingHappens)
{
  AddVolume ({ { kRomFile0, OptionRom (0x8086, 0x100E) } });
  Emu::Devices::PciFunction  &Card = AddDevice (u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)", 0x8086, 0x100E, 0x01, 0x04);
  Card.Bus = 2;
  Emu::Devices::SetPciRom (Card, OptionRom (0x8086, 0x100E));
  // Starts the driver without StartDriverWithLegacyBios, so no legacy BIOS protocol exists. The
  // storage card on bus 2 would otherwise qualify for shadowing.
  StartHookOwner ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  Hook ()->FirmwareOptionRoms (TRUE);
  Hook ()->AddInCardRoms (TRUE, TRUE);
  EXPECT_TRUE (LegacyBios::Installs.empty ());
  // Decoding must not have been switched on for the card either: the check for the protocol comes
  // before any change to a device.
  EXPECT_EQ (Card.EnabledAttributes, 0u);
}

TEST_F (OptionRomTest, AddInCardRomsAreShadowedByClassAndPolicy)
{
  struct Case {
    const char            *What;
    UINT8                 BaseClass, SubClass;
    UINTN                 Bus;
    bool                  Storage, Other;
    std::optional<UINT8>  RomPolicy;       ///< QZ_DeviceOptions byte 3, or no variable
    bool                  Shadowed;
  };
  // Display classes are refused even with both switches on, except 0x03/0x01, which follows the
  // switch for other cards. The storage switch governs the storage rows and has no effect on the
  // network card. A missing options variable acts like policy 0.
  const Case  kCases[] = {
    { "RAID controller, storage on",         0x01, 0x04, 2, true,  false, std::nullopt, true  },
    { "RAID controller, storage off",        0x01, 0x04, 2, false, true,  std::nullopt, false },
    { "class 0x0E/0 counts as storage",      0x0E, 0x00, 2, true,  false, std::nullopt, true  },
    { "network card, other on, no options",  0x02, 0x00, 3, false, true,  std::nullopt, true  },
    { "network card, policy all legacy",     0x02, 0x00, 3, false, true,  0,            true  },
    { "network card, policy UEFI",           0x02, 0x00, 3, false, true,  1,            false },
    { "network card, other off",             0x02, 0x00, 3, true,  false, std::nullopt, false },
    { "VGA card never",                      0x03, 0x00, 1, true,  true,  std::nullopt, false },
    { "3D controller never",                 0x03, 0x02, 1, true,  true,  std::nullopt, false },
    { "other display never",                 0x03, 0x80, 1, true,  true,  std::nullopt, false },
    { "XGA display follows other",           0x03, 0x01, 1, false, true,  std::nullopt, true  },
    { "old VGA device never",                0x00, 0x01, 1, true,  true,  std::nullopt, false },
    { "a device on bus 0",                   0x01, 0x04, 0, true,  true,  std::nullopt, false },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    TearDown ();
    SetUp ();
    // Tests whether a policy is given, so policy 0 does write the variable, unlike the rows
    // without one.
    if (C.RomPolicy) {
      Bytes  Options (5, 0);
      Options[3] = *C.RomPolicy;
      Emu::PutVariable (u"QZ_DeviceOptions", gQzPlatformVariableGuid, kNvBsRt, Options);
    }

    Emu::Devices::PciFunction  &Card = AddDevice (u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)", 0x1234, 0x5678, C.BaseClass, C.SubClass);
    // The device path is the same in every row, so the row for bus 0 shows that the bus number
    // decides and not the bridge in the path.
    Card.Bus = C.Bus;
    Emu::Devices::SetPciRom (Card, OptionRom (0x1234, 0x5678));
    // A second card of the same class without a ROM. It must be left out before CheckPciRom is
    // reached, as the list of checks below holds Card alone.
    Emu::Devices::PciFunction  &NoRom = AddDevice (u"PciRoot(0x0)/Pci(0x1C,0x1)/Pci(0x0,0x0)", 0x1234, 0x5679, C.BaseClass, C.SubClass);
    NoRom.Bus = 4;
    StartDriverWithLegacyBios ();

    Hook ()->AddInCardRoms (C.Storage, C.Other);
    if (C.Shadowed) {
      ASSERT_EQ (LegacyBios::Installs.size (), 1u);
      EXPECT_EQ (LegacyBios::Installs[0].Handle, Card.Handle);
      EXPECT_FALSE (LegacyBios::Installs[0].WithImage);
      EXPECT_EQ (LegacyBios::Checks, std::vector<EFI_HANDLE>{ Card.Handle });
      // 0x100 for I/O, 0x200 for memory and 0x400 for bus mastering: the card is enabled before
      // its ROM is installed and is left that way.
      EXPECT_EQ (Card.EnabledAttributes, 0x700u);
    } else {
      EXPECT_TRUE (LegacyBios::Installs.empty ());
      EXPECT_TRUE (LegacyBios::Checks.empty ());
    }
  }
}

} // namespace
} // namespace BootPolicyTests
