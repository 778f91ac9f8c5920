/** @file
  Boot option refresh with a failure injected at each of its allocations,
  then at each of its variable writes, in turn: no crash, no leak, BootOrder
  never lists a number whose Boot#### is missing, and no option is lost:
  every number listed before that the refresh keeps without failures is
  still listed, and its Boot#### still parses: memory that runs out makes
  the refresh fail or keep such an option, never judge it gone.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

#include <BootOrderChecks.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Protocol/DiskInfo.h>
}

namespace RefreshTest {
namespace {

using BootPolicy::RefreshBootOptions;

using Emu::Devices::LostBootNumbers;
using Emu::Devices::OrphanedBootNumbers;

using Sweep = void (*)(const std::function<void (std::size_t)> &, std::size_t);

/// Runs the refresh from the same variables once per allocation (or
/// variable write), failing that one, and checks the order after each run
/// (no orphaned number, no option lost, no device listed twice);
/// with ChangesNothing (a refresh without failures writes nothing) every
/// run must leave the whole store as it was.
void
RefreshFailingEachInTurn (const std::vector<Emu::SavedVariable> &Start, Sweep FailEachInTurn, bool ChangesNothing = false,
                          const std::function<void (std::size_t)> &AlsoCheck = {})
{
  // A first run lets the file system driver fill the caches it keeps for
  // the volume (its resident state, not the refresh's), and tells which of
  // the numbers listed before the refresh keeps.
  std::vector<UINT16>  Before = BootOrder ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  Emu::KeepAllocations ();
  std::vector<UINT16>  Kept;
  for (UINT16 Number : Before) {
    if (LostBootNumbers ({ Number }).empty ()) {
      Kept.push_back (Number);
    }
  }

  std::size_t  Runs = 0;
  FailEachInTurn ([&](std::size_t FailingIndex) {
    Emu::RestoreVariables (Start);
    RefreshBootOptions ();
    ++Runs;
    EXPECT_TRUE (OrphanedBootNumbers ().empty ()) << "failure " << FailingIndex;
    EXPECT_TRUE (LostBootNumbers (Kept).empty ()) << "failure " << FailingIndex;
    std::vector<std::pair<std::u16string, Bytes>>  Listed;
    for (UINT16 Number : BootOrder ()) {
      if (auto Option = Boot (Number)) {
        Listed.emplace_back (Option->Description, Option->FilePath);
      }
    }

    std::sort (Listed.begin (), Listed.end ());
    EXPECT_EQ (std::adjacent_find (Listed.begin (), Listed.end ()), Listed.end ()) << "failure " << FailingIndex << ": a device got a second option";
    if (ChangesNothing) {
      EXPECT_EQ (Emu::ChangedVariables (Start), std::vector<std::u16string>{}) << "failure " << FailingIndex;
    }

    if (AlsoCheck) {
      AlsoCheck (FailingIndex);
    }
  }, 10000);
  EXPECT_GT (Runs, 1u);
}

/// Both sweeps, each from the same start.
void
RefreshFailingEachInTurn (const std::vector<Emu::SavedVariable> &Start, const std::function<void (std::size_t)> &AlsoCheck = {})
{
  RefreshFailingEachInTurn (Start, Emu::FailEachAllocationInTurn, false, AlsoCheck);
  Emu::RestoreVariables (Start);
  RefreshFailingEachInTurn (Start, Emu::FailEachVariableWriteInTurn, false, AlsoCheck);
}

/// TRUE when a Boot#### that BootOrder lists holds Option's description
/// and file path: the option is still there to boot, under whatever number.
bool
ListedWithContent (const StoredOption &Option)
{
  for (UINT16 Number : BootOrder ()) {
    auto  Listed = Boot (Number);
    if (Listed && (Listed->Description == Option.Description) && (Listed->FilePath == Option.FilePath)) {
      return true;
    }
  }

  return false;
}

/// TRUE when Bytes are stored as a listed Boot#### or as a parked copy.
bool
KeptOrParked (const Bytes &Data)
{
  for (UINT16 Number : BootOrder ()) {
    if (Emu::FindVariable (BootName (Number), gEfiGlobalVariableGuid) == Data) {
      return true;
    }
  }

  for (const auto &Name : Emu::VariableNames (gQzPlatformVariableGuid)) {
    if ((Name.size () == 12) && (Name.rfind (u"Boot", 0) == 0) && (Emu::FindVariable (Name, gQzPlatformVariableGuid) == Data)) {
      return true;
    }
  }

  return false;
}

TEST_F (Refresh, FailuresOnANewMachineLeaveNoOrphanedNumbers)
{
  Stick ();
  InternalDisk ();
  AddNetworkDevice (NetworkNaming::ComponentName2);
  InstallMarker ();

  RefreshFailingEachInTurn (Emu::SaveVariables ());

  // The last run had no failure: all three options are there.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 2 }));
  EXPECT_EQ (Boot (2)->Description, u"IPV4 Network - Gigabit Network Connection");
}

/// IDENTIFY data whose model number (words 27..46) is Model, blank-padded,
/// each word's two characters stored high byte first as ATA sends them.
Bytes
AtaIdentify (const std::string &Model)
{
  Bytes        Data (512, 0);
  std::string  Padded = (Model + std::string (40, ' ')).substr (0, 40);
  for (std::size_t Index = 0; Index < 40; Index += 2) {
    Data[54 + Index]     = static_cast<UINT8>(Padded[Index + 1]);
    Data[54 + Index + 1] = static_cast<UINT8>(Padded[Index]);
  }

  return Data;
}

TEST_F (Refresh, FailuresWithEveryDeviceKnownLoseNoOption)
{
  // The options a first refresh made stand for devices still present, each
  // named by another builder of the table: the generic shape (a stick
  // without USB I/O), USB strings, ATA IDENTIFY, the NVMe driver's
  // controller name, a supplied string, and a network card. No failure
  // may take one out or name one differently: memory that runs out while a
  // device is described makes the refresh fail and change nothing.
  Stick ();
  InternalDisk ();
  EFI_USB_DEVICE_DESCRIPTOR  Device{};
  Device.StrManufacturer = 1;
  Device.StrProduct      = 2;
  Device.StrSerialNumber = 3;
  Emu::Devices::UsbStrings  Strings;
  Strings.Raw[1] = Emu::Devices::StringDescriptor (u"ACME");
  Strings.Raw[2] = Emu::Devices::StringDescriptor (u"Stick");
  Strings.Raw[3] = Emu::Devices::StringDescriptor (u"0001");
  auto  &Usb = Emu::Devices::AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", Device, EFI_USB_INTERFACE_DESCRIPTOR{}, Strings);
  gBS->ConnectController (Emu::Devices::AddBlockDeviceOn (Usb.Handle, BootDevicesTest::Image ("stick-x64-app.img"), true).Handle, nullptr, nullptr, TRUE);
  auto  &Sata = Disk (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", "stick-x64-app.img", false);
  Emu::Devices::AddDiskInfo (Sata.Handle, gEfiDiskInfoAhciInterfaceGuid, AtaIdentify ("QEMU HARDDISK"));
  auto  &Nvme = Emu::Devices::AddNvmeController (u"PciRoot(0x0)/Pci(0x3,0x0)", "SN1", "QEMU NVMe Ctrl", 1);
  gBS->ConnectController (Emu::Devices::AddBlockDeviceOn (Nvme.Namespace, BootDevicesTest::Image ("stick-x64-app.img"), false).Handle, nullptr, nullptr, TRUE);
  auto  &Card = Disk (u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)", "stick-x64-app.img", true);
  Emu::Devices::AddDescriptionString (Card.Handle, u"Onboard SD Card");
  AddNetworkDevice (NetworkNaming::ComponentName2);
  InstallMarker ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  const std::vector<UINT16>  All = BootOrder ();
  ASSERT_EQ (All.size (), 7u);
  std::vector<std::u16string>  Names;
  for (UINT16 Number : All) {
    Names.push_back (Boot (Number)->Description);
  }

  EXPECT_EQ (Names, (std::vector<std::u16string>{ u"USB Device", u"ACME Stick 0001", u"Onboard SD Card", u"Hard Drive",
                                                  u"QEMU HARDDISK ", u"QEMU NVMe Ctrl-SN1", u"IPV4 Network - Gigabit Network Connection" }));

  // With nothing to change the refresh writes nothing: allocations only.
  RefreshFailingEachInTurn (Emu::SaveVariables (), Emu::FailEachAllocationInTurn, true);

  EXPECT_EQ (BootOrder (), All);
}

TEST_F (Refresh, FailuresWhileMergingAndPruningLeaveNoOrphanedNumbers)
{
  auto  &Disk = InternalDisk ();
  InstallMarker ();
  Bytes  Node   = BootDevicesTest::HardDriveNode (BootDevicesTest::PartitionsOf (Disk.Handle).at (0));
  Bytes  Lost   = Node;
  Lost[24] ^= 0xFF;
  PutBoot (2, { LOAD_OPTION_ACTIVE, u"QZ Loader", BootDevicesTest::ShortForm (Node, u"\\EFI\\QZ\\LOADER.EFI"), {}, 0u });
  PutBoot (3, { LOAD_OPTION_ACTIVE, u"Lost System", BootDevicesTest::ShortForm (Lost, u"\\EFI\\QZ\\LOADER.EFI"), {}, 0u });
  PutBoot (4, { LOAD_OPTION_ACTIVE, u"USB Device", Emu::DevicePathBytes (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)")),
                AutoTag (), 8u });
  PutBoot (5, { LOAD_OPTION_ACTIVE, u"Hard Drive", Emu::DevicePathBytes (Emu::DevicePathFromText (kDiskPath)), AutoTag (), 16u });
  PutBootOrder ({ 2, 3, 4, 5 });

  RefreshFailingEachInTurn (Emu::SaveVariables ());

  // Without failures: the loader absorbed the disk's option, the lost one
  // is deleted, the vanished stick left the order.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2 }));
  EXPECT_FALSE (Boot (3));
  EXPECT_TRUE (Boot (4));
}

TEST_F (Refresh, FailuresWhileOptionsAreAbsorbedRestoredOrRenamedLoseNoOption)
{
  // Each start makes the refresh rewrite stored options: an option that
  // boots a file on the disk absorbs the disk's own option (platform-managed
  // or automatic), a platform-managed option of a gone device comes back
  // from its parked copy, one whose device got another name is renamed, and
  // a short-form option whose partition is gone comes back from its parked
  // copy. Whatever fails, every option listed before stays listed (or, when
  // absorbed, its content does, and the absorbed option is kept or parked).
  const auto  Gone  = Emu::DevicePathBytes (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)"));
  const auto  Disk  = Emu::DevicePathBytes (Emu::DevicePathFromText (kDiskPath));
  auto        &Sata = InternalDisk ();
  InstallMarker ();
  Bytes  Node    = BootDevicesTest::HardDriveNode (BootDevicesTest::PartitionsOf (Sata.Handle).at (0));
  Bytes  Foreign = Node;
  Foreign[24] ^= 0xFF;
  const StoredOption  Loader{ LOAD_OPTION_ACTIVE, u"QZ Loader", BootDevicesTest::ShortForm (Node, u"\\EFI\\QZ\\LOADER.EFI"), {}, 0u };

  struct Case {
    const char                 *What;
    std::function<void ()>     Put;
    std::vector<StoredOption>  Survivors;   ///< listed afterwards, under some number
    std::vector<UINT16>        KeptOrParked; ///< whose bytes before are kept or parked
  };
  const Case  Cases[] = {
    { "absorbs a platform-managed twin",
      [&] {
        PutBoot (2, Loader);
        PutBoot (0, { LOAD_OPTION_ACTIVE, u"Hard Drive", Disk, AutoTag (), 16u | 1u });
        PutBootOrder ({ 2, 0 });
      }, { Loader }, { 0 } },
    { "absorbs an automatic twin",
      [&] {
        PutBoot (2, Loader);
        PutBoot (0, { LOAD_OPTION_ACTIVE, u"Hard Drive", Disk, AutoTag (), 16u });
        PutBootOrder ({ 2, 0 });
      }, { Loader }, { 0 } },
    { "restores a platform-managed option of a gone device",
      [&] {
        PutBoot (7, { LOAD_OPTION_ACTIVE, u"USB Device", Gone, AutoTag (), 8u | 1u });
        Emu::PutVariable (ParkedName (7), gQzPlatformVariableGuid, Emu::kNvBsRt,
                          Encode ({ LOAD_OPTION_ACTIVE, u"Parked Stick", Gone, AutoTag (), 8u | 1u }));
        PutBootOrder ({ 7 });
      }, {}, {} },
    { "renames a platform-managed option",
      [&] {
        PutBoot (9, { 0, u"Old Disk Name", Disk, AutoTag (), 16u | 1u });
        PutBootOrder ({ 9 });
      }, {}, {} },
    { "restores a lost short-form option",
      [&] {
        PutBoot (3, { LOAD_OPTION_ACTIVE, u"Operating System", BootDevicesTest::ShortForm (Foreign, u"\\EFI\\QZ\\LOADER.EFI"), {}, 0u });
        Emu::PutVariable (ParkedName (3), gQzPlatformVariableGuid, Emu::kNvBsRt,
                          Encode ({ LOAD_OPTION_ACTIVE, u"Parked System", Disk, {}, 1u }));
        PutBoot (0, { LOAD_OPTION_ACTIVE, u"Hard Drive", Disk, AutoTag (), 16u });
        PutBootOrder ({ 3, 0 });
      }, {}, {} },
  };
  const std::vector<Emu::SavedVariable>  Empty = Emu::SaveVariables ();
  for (const Case &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Emu::RestoreVariables (Empty);
    Case.Put ();
    std::vector<Bytes>  Absorbed;
    for (UINT16 Number : Case.KeptOrParked) {
      Absorbed.push_back (*Emu::FindVariable (BootName (Number), gEfiGlobalVariableGuid));
    }

    RefreshFailingEachInTurn (Emu::SaveVariables (), [&](std::size_t FailingIndex) {
      for (const StoredOption &Survivor : Case.Survivors) {
        EXPECT_TRUE (ListedWithContent (Survivor)) << "failure " << FailingIndex << ": " << Emu::Utf8 (Survivor.Description) << " is lost";
      }

      for (const Bytes &Data : Absorbed) {
        EXPECT_TRUE (KeptOrParked (Data)) << "failure " << FailingIndex << ": an absorbed option is neither kept nor parked";
      }
    });
  }
}

} // namespace
} // namespace RefreshTest
