/** @file
  Remote boot requests on disks made by Debian's tools (the boot device
  suite's USB stick and GPT disk with a PE loader made by binutils, through
  EDK II's disk, partition and FAT drivers): which options a request attempts and in what order, the status
  it returns, the Space key put into an emulated 8042 before CD/DVD and
  storage redirection boots, and the controller's time-outs.
**/
#include "BootPolicyFixture.h"
#include "BootDevices.h"
#include "LegacyPlatform.h"
#include "RemoteBootRequests.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
extern EFI_GUID  gEfiLegacyBiosProtocolGuid;
}

#include <string>
#include <vector>

namespace BootPolicyTests {
namespace {

using Emu::Bytes;

constexpr const char16_t  *kDiskPath     = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
constexpr const char16_t  *kOpticalPath  = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";
constexpr const char16_t  *kStickPath    = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)";
constexpr const char16_t  *kUsbrPath     = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)";
constexpr const char16_t  *kNetworkPath  = u"PciRoot(0x0)/Pci(0x1F,0x6)/MAC(001122334455,0x1)/IPv4(0.0.0.0)";

/// Option numbers of the fixture.
enum : UINT16 {
  // The numbers are the XXXX of the BootXXXX variables and show up in the recorded events:
  // kLegacyUsbrCd appears as "boot 0016". kDisk has to stay 0, because the test with an oversized
  // Count relies on zeroed entries naming it.
  kDisk = 0, kStick = 1, kNetwork = 2, kUsbr = 3, kOptical = 4,
  kLegacyHd = 0x10, kLegacyNet = 0x11, kLegacyCd = 0x12, kLegacyUsb = 0x13, kLegacyBev = 0x14,
  kLegacyHdHigh = 0x15, kLegacyUsbrCd = 0x16, kUsbrAbsent = 0x17, kUsbrNotUsb = 0x18
};

Bytes
ImageFile (const std::string &Name)
{
  return Emu::Devices::ReadFile (std::string (QZ_REMOTE_BOOT_IMAGES) + "/" + Name);
}

// Builds the raw bytes of an order record, with the list and its entries marked enabled. Positions
// in Order count from 1: for { 1, 4 }, Order begins 1, 2 and Numbers begins 1, 4. Unused slots
// stay zero. The caller must not pass more numbers than the record's 25 entries.
Bytes
PlatformOrder (const std::vector<UINT16> &Numbers)
{
  BootOption::PlatformBootOrder  Record{};
  Record.Count = static_cast<UINT16>(Numbers.size ());
  for (std::size_t Index = 0; Index < Numbers.size (); ++Index) {
    Record.Order[Index]        = static_cast<UINT8>(Index + 1);
    Record.Numbers[Index]      = Numbers[Index];
    Record.EntryEnabled[Index] = 1;
  }

  Record.ListEnabled = 1;
  const UINT8  *Raw = reinterpret_cast<const UINT8 *>(&Record);
  return Bytes (Raw, Raw + sizeof (Record));
}

/// What happened, in order: "key" for a Space key put into the 8042,
/// "boot XXXX" for each boot attempt (BootCurrent set).
std::vector<std::string>  mEvents;
EFI_SET_VARIABLE          mRealSetVariable = nullptr;

EFI_STATUS
EFIAPI
RecordingSetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data)
{
  // The size test leaves out a delete of BootCurrent, which has size 0.
  if ((Emu::U16 (Name) == u"BootCurrent") && (Size == sizeof (UINT16))) {
    char  Text[16];
    snprintf (Text, sizeof (Text), "boot %04X", *static_cast<UINT16 *>(Data));
    mEvents.push_back (Text);
  }

  return mRealSetVariable (Name, Guid, Attributes, Size, Data);
}

/// An 8042 whose status reports the output buffer full for the first
/// OutputBusyReads reads and the input buffer full for InputBusyReads reads
/// after the command.
struct KeyboardController {
  UINT64              OutputBusyReads = 0;
  UINT64              InputBusyReads  = 0;
  // Tells the two waits apart. Command 0xD2 on port 0x64 sets it and the next write to port 0x60
  // clears it; status reads use up OutputBusyReads while it is false and InputBusyReads while it
  // is true.
  bool                CommandWritten  = false;
  std::vector<std::pair<UINT16, UINT8>> Writes;
};
KeyboardController  mKbc;

void
MapKeyboardController ()
{
  mKbc = KeyboardController{};
  Emu::MapPorts (0x60, 1, Emu::IoDevice{
    [] (UINT64, unsigned) -> UINT64 { return 0; },
    [] (UINT64, unsigned, UINT64 Value) {
      mKbc.Writes.push_back ({ 0x60, static_cast<UINT8>(Value) });
      if ((Value == 0x39) && mKbc.CommandWritten) {
        mEvents.push_back ("key");
      }
      mKbc.CommandWritten = false;
    } });
  Emu::MapPorts (0x64, 1, Emu::IoDevice{
    [] (UINT64, unsigned) -> UINT64 {
      if (!mKbc.CommandWritten) {
        // Each read uses up one busy count: with OutputBusyReads 2 the port answers 0x01, 0x01 and
        // then 0x00.
        return (mKbc.OutputBusyReads > 0) ? (mKbc.OutputBusyReads--, 0x01) : 0x00;
      }
      return (mKbc.InputBusyReads > 0) ? (mKbc.InputBusyReads--, 0x02) : 0x00;
    },
    [] (UINT64, unsigned, UINT64 Value) {
      mKbc.Writes.push_back ({ 0x64, static_cast<UINT8>(Value) });
      mKbc.CommandWritten = (Value == 0xD2);
    } });
}

// A test adds devices and options, stores its lists or BootOrder, calls Request and compares
// mEvents with the expected sequence. The events come from the SetVariable hook and the port
// handlers, which work on the file-level mEvents and mKbc; SetUp resets both. Tests with several
// scenarios call TearDown and SetUp themselves in between.
class RemoteBootTest : public BootPolicyTest {
protected:
  void
  SetUp () override
  {
    BootPolicyTest::SetUp ();
    mEvents.clear ();
    // Must be saved before the hook goes in; saved afterwards it would hold the hook, which would
    // then call itself without end.
    mRealSetVariable = gRT->SetVariable;
    gRT->SetVariable = RecordingSetVariable;
    MapKeyboardController ();
    Emu::DxeServices ().Dispatch = []() -> EFI_STATUS { return EFI_NOT_FOUND; };
    Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 0, 0, 1, 1 });
    // Both records exist from the start, enabled but empty, so a test of a missing record has to
    // remove it.
    SetLists ({}, {});
  }

  void
  TearDown () override
  {
    // The library's settings cache is emptied by a reload that finds nothing.
    for (const char16_t *Name : { u"QZ_UefiBootOrder", u"QZ_LegacyBootOrder", u"QZ_BootOptions" }) {
      Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
    }

    BootOption::LoadBootSettingsCache (TRUE);
    Emu::Devices::DisconnectBlockDevices ();
    // Ends the recording before the base class cleans up, and lets the next SetUp save the real
    // service instead of the hook.
    gRT->SetVariable = mRealSetVariable;
    BootPolicyTest::TearDown ();
    Emu::Devices::Reset ();
  }

  void
  SetLists (const std::vector<UINT16> &Uefi, const std::vector<UINT16> &Legacy)
  {
    Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, PlatformOrder (Uefi));
    Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, PlatformOrder (Legacy));
  }

  void
  SetBootOrder (const std::vector<UINT16> &Numbers)
  {
    Bytes  Order;
    for (UINT16 Number : Numbers) {
      Order.push_back (static_cast<UINT8>(Number));
      Order.push_back (static_cast<UINT8>(Number >> 8));
    }

    Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Order);
  }

  void
  Store (UINT16 Number, const std::u16string &Description, const EFI_DEVICE_PATH_PROTOCOL *Path, const Bytes &Data = {})
  {
    BootOption::LoadOption  Option{};
    ASSERT_EQ (BootOption::InitLoadOption (&Option, Number, BootOption::LoadOptionType::Boot, LOAD_OPTION_ACTIVE,
                 reinterpret_cast<const CHAR16 *>(Description.c_str ()), Path, Data.empty () ? nullptr : Data.data (),
                 static_cast<UINT32>(Data.size ()), nullptr),
               EFI_SUCCESS);
    EXPECT_EQ (BootOption::WriteLoadOptionVariable (&Option), EFI_SUCCESS);
    BootOption::ReleaseLoadOption (&Option);
  }

  void
  StoreText (UINT16 Number, const std::u16string &Description, const std::u16string &Path, const Bytes &Data = {})
  {
    Store (Number, Description, Emu::DevicePathFromText (Path), Data);
  }

  /// A FAT medium at Path (whole device); its default boot file is the stick image.
  EFI_HANDLE
  AddMedium (const std::u16string &Path, bool Removable)
  {
    auto  &Device = Emu::Devices::AddBlockDevice (Path, ImageFile ("stick-x64-app.img"), Removable);
    // Connects recursively so that the file system driver can bind. These images are used as whole
    // devices, so the file system is expected on the device's own handle, not on a partition's.
    gBS->ConnectController (Device.Handle, nullptr, nullptr, TRUE);
    EXPECT_NE (Emu::ProtocolOn (Device.Handle, gEfiSimpleFileSystemProtocolGuid), nullptr);
    return Device.Handle;
  }

  /// The fixture's devices and options: the internal disk (0000), a USB
  /// stick (0001), a network option (0002), the "Intel USBr" stick (0003), a
  /// removable SATA medium (0004), and legacy options 0010..0018.
  void
  AddDevicesAndOptions ()
  {
    // The loader on every disk returns, as a loader that failed does (an
    // image a test registered before wins).
    Emu::RegisterImageBuffer (ImageFile ("x64-app.efi"), [] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_NOT_FOUND; });
    auto  &Disk = Emu::Devices::AddBlockDevice (kDiskPath, ImageFile ("gpt-disk.img"));
    gBS->ConnectController (Disk.Handle, nullptr, nullptr, TRUE);
    EFI_HANDLE  Partition = nullptr;
    // On the GPT disk the file system sits on a child handle, so it is looked up by path: the text
    // must start with the disk's path and contain the first partition's HD node.
    for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiSimpleFileSystemProtocolGuid)) {
      std::u16string  Text = Emu::DevicePathText (DevicePathFromHandle (Handle));
      if ((Text.rfind (kDiskPath, 0) == 0) && (Text.find (u"HD(1,") != std::u16string::npos)) {
        Partition = Handle;
      }
    }

    ASSERT_NE (Partition, nullptr);
    // FileDevicePath allocates the path and PoolPtr frees it when the function ends. This option
    // names a loader file, while the removable ones stop at the device and rely on its default
    // boot file.
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Loader{FileDevicePath (Partition, u"\\EFI\\QZ\\LOADER.EFI"_s)};
    Store (kDisk, u"Internal disk", Loader.Get ());

    StoreText (kStick, u"USB stick", kStickPath);
    AddMedium (kStickPath, true);
    StoreText (kNetwork, u"Network", kNetworkPath);
    StoreText (kUsbr, u"Intel USBr CD/DVD", kUsbrPath);
    AddMedium (kUsbrPath, true);
    StoreText (kOptical, u"SATA optical", kOpticalPath);
    AddMedium (kOpticalPath, true);

    // The optional data is a 16-bit number, low byte first, and it counts along with the BBS type:
    // 0010 and 0015 are both HD entries, but a hard drive request boots 0010 (number 1) and passes
    // over 0015 (number 9).
    StoreText (kLegacyHd, u"Legacy disk", u"BBS(HD,Legacy disk,0x0)", Bytes{ 1, 0 });
    StoreText (kLegacyNet, u"Legacy network", u"BBS(Network,Legacy network,0x0)", Bytes{ 21, 0 });
    StoreText (kLegacyCd, u"Legacy CD", u"BBS(CDROM,Legacy CD,0x0)", Bytes{ 9, 0 });
    StoreText (kLegacyUsb, u"Legacy USB disk", u"BBS(HD,Legacy USB disk,0x0)", Bytes{ 18, 0 });
    StoreText (kLegacyBev, u"Legacy boot entry", u"BBS(0x80,Legacy boot entry,0x0)", Bytes{ 22, 0 });
    StoreText (kLegacyHdHigh, u"Legacy disk 9", u"BBS(HD,Legacy disk 9,0x0)", Bytes{ 9, 0 });
    StoreText (kLegacyUsbrCd, u"Intel USBr legacy CD", u"BBS(CDROM,Intel USBr,0x0)", Bytes{ 18, 0 });
    StoreText (kUsbrAbsent, u"Intel USBr not present", u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)");
    StoreText (kUsbrNotUsb, u"Intel USBr on SATA", kOpticalPath);
  }

  /// Runs the ME stand-in with Scenario and the driver, then the request.
  EFI_STATUS
  Request (const std::string &Scenario)
  {
    SetMeScenario (Scenario);
    StartMePlatform ();
    EXPECT_EQ (RunDriver (), EFI_SUCCESS);
    // Cleared after the driver has run, so that only what the request itself does is compared.
    mEvents.clear ();
    mKbc.Writes.clear ();
    return Policy ()->BootRemoteRequest ();
  }

  void
  InstallLegacyBios ()
  {
    // The emulated CSM platform; its BBS table has no usable entry, so a
    // legacy option's boot attempt returns.
    Emu::Legacy::Install ();
    Emu::Legacy::InstallLegacyBios (Emu::Legacy::EmptyBbsTable ());
  }
};

// Uses the same format as RecordingSetVariable, so the two vectors compare directly: { 0, 0x10 }
// gives "boot 0000", "boot 0010".
std::vector<std::string>
Boots (std::initializer_list<UINT16> Numbers)
{
  std::vector<std::string>  Events;
  for (UINT16 Number : Numbers) {
    char  Text[16];
    snprintf (Text, sizeof (Text), "boot %04X", Number);
    Events.push_back (Text);
  }

  return Events;
}

TEST_F (RemoteBootTest, WithoutARequestNothingIsBooted)
{
  AddDevicesAndOptions ();
  SetBootOrder ({ kDisk });
  SetLists ({ kDisk }, {});
  for (const char *Scenario : { "no-request,asf=2", "no-asf,asf=2", "q2" }) {
    SCOPED_TRACE (Scenario);
    EXPECT_EQ (Request (Scenario), EFI_NOT_FOUND);
    EXPECT_EQ (Policy ()->IsRemoteBootRequested (), FALSE);
    EXPECT_TRUE (mEvents.empty ());
    EXPECT_TRUE (mKbc.Writes.empty ());
    // Gives the next scenario a fresh environment, as Request starts the platform and the driver
    // again. After the last pass the fixture is set up once more, because gtest still runs its own
    // TearDown.
    TearDown ();
    SetUp ();
    AddDevicesAndOptions ();
    SetBootOrder ({ kDisk });
    SetLists ({ kDisk }, {});
  }
}

TEST_F (RemoteBootTest, UnsupportedSpecialCommandsBootNothing)
{
  AddDevicesAndOptions ();
  SetLists ({ kDisk, kNetwork, kOptical }, { kLegacyHd });
  // These values lie around the ones that boot from the lists: 1 (network), 2 and 3 (hard drive)
  // and 5 (optical). The lists hold an option of each kind, so an empty event list means refusal,
  // not a lack of candidates. With "q2" in the scenario, asf=0 is not refused for its command:
  // storage redirection handles it.
  for (const char *Scenario : { "asf=0", "asf=4", "asf=6", "asf=255" }) {
    SCOPED_TRACE (Scenario);
    EXPECT_EQ (Request (Scenario), EFI_UNSUPPORTED);
    EXPECT_TRUE (mEvents.empty ());
    TearDown ();
    SetUp ();
    AddDevicesAndOptions ();
    SetLists ({ kDisk, kNetwork, kOptical }, { kLegacyHd });
  }
}

TEST_F (RemoteBootTest, HardDriveRequestBootsFixedDisksAndLegacyDisksButNoUsbOrRemovableMedia)
{
  AddDevicesAndOptions ();
  // Options that do not qualify stand before those that do, so taking the first entry would fail.
  // What remains is 0000 from the UEFI list, then 0010 and 0014 from the legacy list, in list
  // order.
  SetLists ({ kStick, kOptical, kNetwork, kDisk },
            { kLegacyUsb, kLegacyNet, kLegacyHdHigh, kLegacyHd, kLegacyBev, kLegacyCd });
  for (const char *Scenario : { "asf=2", "asf=3" }) {
    SCOPED_TRACE (Scenario);
    // Without a legacy BIOS the lookup's status comes back, whatever the boots did.
    EXPECT_EQ (Request (Scenario), EFI_NOT_FOUND);
    EXPECT_EQ (mEvents, Boots ({ kDisk, kLegacyHd, kLegacyBev }));
    ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
    EXPECT_EQ (Emu::ImageStarts ()[0].FilePath.find (kDiskPath), 0u);
    EXPECT_TRUE (mKbc.Writes.empty ());
    TearDown ();
    SetUp ();
    AddDevicesAndOptions ();
    SetLists ({ kStick, kOptical, kNetwork, kDisk },
              { kLegacyUsb, kLegacyNet, kLegacyHdHigh, kLegacyHd, kLegacyBev, kLegacyCd });
  }
}

TEST_F (RemoteBootTest, NetworkRequestBootsNetworkOptionsOfBothLists)
{
  AddDevicesAndOptions ();
  InstallLegacyBios ();
  SetLists ({ kDisk, kNetwork, kStick }, { kLegacyHd, kLegacyNet, kLegacyBev });
  // With the legacy BIOS installed the lookup succeeds and its status is returned, so EFI_SUCCESS
  // does not mean that an option booted.
  EXPECT_EQ (Request ("asf=1"), EFI_SUCCESS);
  EXPECT_EQ (mEvents, Boots ({ kNetwork, kLegacyNet }));
}

TEST_F (RemoteBootTest, OpticalRequestPressesSpaceBeforeEachRemovableCandidate)
{
  AddDevicesAndOptions ();
  SetLists ({ kDisk, kOptical, kNetwork, kStick }, { kLegacyHd, kLegacyCd });
  EXPECT_EQ (Request ("asf=5"), EFI_NOT_FOUND);
  // The USB stick 0001 counts as a removable medium here, next to the optical 0004, and the key is
  // pressed again for each candidate. Disk 0000, network 0002 and legacy disk 0010 are passed
  // over. The legacy CD 0012 starts no image, hence two image starts.
  EXPECT_EQ (mEvents, (std::vector<std::string>{ "key", "boot 0004", "key", "boot 0001", "key", "boot 0012" }));
  EXPECT_EQ (Emu::ImageStarts ().size (), 2u);
}

TEST_F (RemoteBootTest, DisabledOrMissingListsGiveNoCandidates)
{
  AddDevicesAndOptions ();
  Bytes  Disabled = PlatformOrder ({ kDisk, kOptical });
  // Switches the list off by a byte offset, so the index must follow any change of the record's
  // layout. Were the list still on, asf=5 would boot 0004.
  Disabled[77] = 0;
  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Disabled);
  Emu::RemoveVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid);
  EXPECT_EQ (Request ("asf=5"), EFI_NOT_FOUND);
  EXPECT_TRUE (mEvents.empty ());
}

TEST_F (RemoteBootTest, WithoutTheLegacyRecordTheUefiListStillBoots)
{
  // A platform without a compatibility module writes no QZ_LegacyBootOrder.
  for (const char *Command : { "asf=1", "asf=2" }) {
    SCOPED_TRACE (Command);
    // Stands at the head of the loop because gtest has already run SetUp; each pass first undoes
    // the set-up before it.
    TearDown ();
    SetUp ();
    AddDevicesAndOptions ();
    SetLists ({ kDisk, kNetwork, kStick }, {});
    Emu::RemoveVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid);
    Request (Command);
    EXPECT_EQ (mEvents, Boots ({ (Command[4] == '1') ? kNetwork : kDisk }));
  }
}

TEST_F (RemoteBootTest, AListClaimingMoreEntriesThanItHoldsIsWalkedToItsEnd)
{
  AddDevicesAndOptions ();
  // PlatformOrder marks only entry 0 as enabled here, yet 25 attempts are expected: a zero
  // EntryEnabled does not hold an entry back.
  Bytes  Order = PlatformOrder ({ kDisk });
  Order[0] = 0xFF;     // Count 255: only the 25 entries the layout holds are read
  Order[1] = 0x00;
  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Order);
  EXPECT_EQ (Request ("asf=2"), EFI_NOT_FOUND);
  // Entries 1..24 name option 0000 as well (the zero bytes of the record).
  EXPECT_EQ (mEvents.size (), 25u);
}

TEST_F (RemoteBootTest, StorageRedirectionBootsTheIntelUsbrStick)
{
  AddDevicesAndOptions ();
  // Storage redirection picks from BootOrder; the two platform lists are empty here. 0018 is not
  // on USB, 0017 has no device behind it and 0001 lacks the "Intel USBr" description, so 0003 is
  // chosen although it comes last.
  SetBootOrder ({ kDisk, kUsbrNotUsb, kUsbrAbsent, kStick, kUsbr });
  EXPECT_EQ (Request ("q2,asf=2"), EFI_NOT_FOUND);
  EXPECT_EQ (mEvents, (std::vector<std::string>{ "key", "boot 0003" }));
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].FilePath.find (kUsbrPath), 0u);
}

TEST_F (RemoteBootTest, WithALegacyBiosTheOneUefiStorageOptionIsAttemptedTwice)
{
  // The stick's loader returns with exit data each time; the request frees it.
  Emu::RegisterImageBuffer (ImageFile ("x64-app.efi"), [] (EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
    // The size is 14 bytes: six letters and the terminator, two bytes each. Exit data has to come
    // from pool, because whoever started the image frees it.
    auto  *Data = static_cast<CHAR16 *>(AllocateCopyPool (sizeof (u"failed"), u"failed"));
    return gBS->Exit (Image, EFI_LOAD_ERROR, sizeof (u"failed"), Data);
  });
  // Has to follow the registration above: the first one for an image wins, and
  // AddDevicesAndOptions registers a loader that returns without exit data.
  AddDevicesAndOptions ();
  InstallLegacyBios ();
  SetBootOrder ({ kDisk, kUsbr, kLegacyUsbrCd });
  EXPECT_EQ (Request ("q2,asf=0"), EFI_SUCCESS);
  // The key is pressed once, before the first of the two attempts. 0016 stands in BootOrder too
  // but is not attempted; the legacy list is empty.
  EXPECT_EQ (mEvents, (std::vector<std::string>{ "key", "boot 0003", "boot 0003" }));
  EXPECT_EQ (Emu::ImageStarts ().size (), 2u);
}

TEST_F (RemoteBootTest, ALegacyStorageOptionNeedsTheLegacyBios)
{
  AddDevicesAndOptions ();
  SetBootOrder ({ kDisk, kLegacyUsbrCd, kStick });
  EXPECT_EQ (Request ("q2,asf=0"), EFI_UNSUPPORTED);
  EXPECT_TRUE (mEvents.empty ());
  EXPECT_TRUE (mKbc.Writes.empty ());

  TearDown ();
  SetUp ();
  AddDevicesAndOptions ();
  InstallLegacyBios ();
  SetBootOrder ({ kDisk, kLegacyUsbrCd, kStick });
  SetLists ({}, { kLegacyUsbrCd });
  EXPECT_EQ (Request ("q2,asf=0"), EFI_SUCCESS);
  EXPECT_EQ (mEvents, (std::vector<std::string>{ "key", "boot 0016" }));
}

TEST_F (RemoteBootTest, StorageRedirectionWithoutOptionsIsUnsupported)
{
  AddDevicesAndOptions ();
  InstallLegacyBios ();
  SetBootOrder ({ kDisk, kStick, kUsbrAbsent, kUsbrNotUsb });
  EXPECT_EQ (Request ("q2,asf=0"), EFI_UNSUPPORTED);
  EXPECT_TRUE (mEvents.empty ());

  TearDown ();
  SetUp ();
  // The new SetUp stored no options, and now BootOrder itself is missing: the status is the same
  // as for a search that finds no match.
  Emu::RemoveVariable (u"BootOrder", gEfiGlobalVariableGuid);
  EXPECT_EQ (Request ("q2,asf=0"), EFI_UNSUPPORTED);
}

TEST_F (RemoteBootTest, SpaceKeyWaitsForTheControllerWithinItsBounds)
{
  constexpr UINT64  kPolls = 0x20000;
  struct Case {
    const char  *Name;
    UINT64      OutputBusy, InputBusy;
    EFI_STATUS  Status;
    std::vector<std::pair<UINT16, UINT8>> Writes;
  };
  // Each wait allows 0x20000 (131072) status reads. After 131071 busy reads the last one finds the
  // buffer free and the wait succeeds; one more busy read gives EFI_TIMEOUT. The expected writes
  // show how far the sequence got: nothing is written if the output buffer stays full, and only
  // the command 0xD2 if the input buffer does.
  const Case  Cases[] = {
    { "idle controller",             0,          0,          EFI_SUCCESS, { { 0x64, 0xD2 }, { 0x60, 0x39 } } },
    { "output buffer drains in time", kPolls - 1, kPolls - 1, EFI_SUCCESS, { { 0x64, 0xD2 }, { 0x60, 0x39 } } },
    { "output buffer stays full",    kPolls,     0,          EFI_TIMEOUT, {} },
    { "input buffer stays full",     0,          kPolls,     EFI_TIMEOUT, { { 0x64, 0xD2 } } },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    mKbc = KeyboardController{};
    mKbc.OutputBusyReads = C.OutputBusy;
    mKbc.InputBusyReads  = C.InputBusy;
    UINT64  StalledBefore = Emu::StalledMicroseconds ();
    EXPECT_EQ (BootPolicy::InjectSpaceKey (), C.Status);
    EXPECT_EQ (mKbc.Writes, C.Writes);
    // Each busy read costs a 15 microsecond stall and a free one costs none. The idle case adds 0,
    // the drained case (131071 + 131071) * 15 = 3932130, and each time-out 131072 * 15 = 1966080,
    // so the last busy read stalls too.
    EXPECT_EQ (Emu::StalledMicroseconds () - StalledBefore, (C.OutputBusy + C.InputBusy) * 15);
  }
}

} // namespace
} // namespace BootPolicyTests
