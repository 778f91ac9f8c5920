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

namespace RefreshTest {
namespace {

using BootPolicy::RefreshBootOptions;

using Emu::Devices::LostBootNumbers;
using Emu::Devices::OrphanedBootNumbers;

using Sweep = void (*)(const std::function<void (std::size_t)> &, std::size_t);

/// Runs the refresh from the same variables once per allocation (or
/// variable write), failing that one, and checks the order after each run.
void
RefreshFailingEachInTurn (const std::vector<Emu::SavedVariable> &Start, Sweep FailEachInTurn)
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
  }, 10000);
  EXPECT_GT (Runs, 1u);
}

/// Both sweeps, each from the same start.
void
RefreshFailingEachInTurn (const std::vector<Emu::SavedVariable> &Start)
{
  RefreshFailingEachInTurn (Start, Emu::FailEachAllocationInTurn);
  Emu::RestoreVariables (Start);
  RefreshFailingEachInTurn (Start, Emu::FailEachVariableWriteInTurn);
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

TEST_F (Refresh, FailuresWithEveryDeviceKnownLoseNoOption)
{
  // The options a first refresh made for a stick, a disk and a network
  // card stand for devices still present: no failure may take one out.
  Stick ();
  InternalDisk ();
  AddNetworkDevice (NetworkNaming::ComponentName2);
  InstallMarker ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 2 }));

  // With nothing to change the refresh writes nothing: allocations only.
  RefreshFailingEachInTurn (Emu::SaveVariables (), Emu::FailEachAllocationInTurn);

  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 2 }));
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

} // namespace
} // namespace RefreshTest
