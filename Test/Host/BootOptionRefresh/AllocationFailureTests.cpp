/** @file
  Boot option refresh with a failure injected at each of its allocations,
  then at each of its variable writes, in turn: no crash, no leak, BootOrder
  never lists a number whose Boot#### is missing, and no option is lost:
  every number listed before that the refresh keeps without failures is
  still listed, and its Boot#### still parses.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

#include <Library/BootOptionLib.h>

#include <algorithm>
#include <map>

namespace RefreshTest {
namespace {

using BootPolicy::RefreshBootOptions;

/// Numbers listed in BootOrder without a Boot####.
std::vector<UINT16>
OrphanedNumbers ()
{
  std::vector<UINT16>  Orphans;
  for (UINT16 Number : BootOrder ()) {
    if (!Emu::FindVariable (BootName (Number), gEfiGlobalVariableGuid)) {
      Orphans.push_back (Number);
    }
  }

  return Orphans;
}

/// Every variable of the two GUIDs the refresh writes, for restoring.
using Snapshot = std::map<std::pair<std::u16string, bool>, Bytes>;

Snapshot
TakeSnapshot ()
{
  Snapshot  Values;
  for (bool Platform : { false, true }) {
    const EFI_GUID  &Guid = Platform ? gQzPlatformVariableGuid : gEfiGlobalVariableGuid;
    for (const auto &Name : Emu::VariableNames (Guid)) {
      Values[{ Name, Platform }] = *Emu::FindVariable (Name, Guid);
    }
  }

  return Values;
}

void
Restore (const Snapshot &Values)
{
  for (bool Platform : { false, true }) {
    const EFI_GUID  &Guid = Platform ? gQzPlatformVariableGuid : gEfiGlobalVariableGuid;
    for (const auto &Name : Emu::VariableNames (Guid)) {
      Emu::RemoveVariable (Name, Guid);
    }
  }

  for (const auto &[Key, Data] : Values) {
    Emu::PutVariable (Key.first, Key.second ? gQzPlatformVariableGuid : gEfiGlobalVariableGuid, Emu::kNvBsRt, Data);
  }
}

/// Numbers of Kept that BootOrder no longer lists or whose Boot#### no
/// longer parses.
std::vector<UINT16>
LostNumbers (const std::vector<UINT16> &Kept)
{
  std::vector<UINT16>  Order = BootOrder ();
  std::vector<UINT16>  Lost;
  for (UINT16 Number : Kept) {
    auto  Data = Emu::FindVariable (BootName (Number), gEfiGlobalVariableGuid);
    if ((std::find (Order.begin (), Order.end (), Number) == Order.end ()) || !Data ||
        !BootOption::ValidateLoadOptionData (Data->data (), Data->size ()))
    {
      Lost.push_back (Number);
    }
  }

  return Lost;
}

using Sweep = void (*)(const std::function<void (std::size_t)> &, std::size_t);

/// Runs the refresh from the same variables once per allocation (or
/// variable write), failing that one, and checks the order after each run.
void
RefreshFailingEachInTurn (const Snapshot &Start, Sweep FailEachInTurn)
{
  // A first run lets the file system driver fill the caches it keeps for
  // the volume (its resident state, not the refresh's), and tells which of
  // the numbers listed before the refresh keeps.
  std::vector<UINT16>  Before = BootOrder ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  Emu::KeepAllocations ();
  std::vector<UINT16>  Kept;
  for (UINT16 Number : Before) {
    if (LostNumbers ({ Number }).empty ()) {
      Kept.push_back (Number);
    }
  }

  std::size_t  Runs = 0;
  FailEachInTurn ([&](std::size_t FailingIndex) {
    Restore (Start);
    RefreshBootOptions ();
    ++Runs;
    EXPECT_TRUE (OrphanedNumbers ().empty ()) << "failure " << FailingIndex;
    EXPECT_TRUE (LostNumbers (Kept).empty ()) << "failure " << FailingIndex;
  }, 10000);
  EXPECT_GT (Runs, 1u);
}

/// Both sweeps, each from the same start.
void
RefreshFailingEachInTurn (const Snapshot &Start)
{
  RefreshFailingEachInTurn (Start, Emu::FailEachAllocationInTurn);
  Restore (Start);
  RefreshFailingEachInTurn (Start, Emu::FailEachVariableWriteInTurn);
}

TEST_F (Refresh, FailuresOnANewMachineLeaveNoOrphanedNumbers)
{
  Stick ();
  InternalDisk ();
  AddNetworkDevice (NetworkNaming::ComponentName2);
  InstallMarker ();

  RefreshFailingEachInTurn (TakeSnapshot ());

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
  RefreshFailingEachInTurn (TakeSnapshot (), Emu::FailEachAllocationInTurn);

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

  RefreshFailingEachInTurn (TakeSnapshot ());

  // Without failures: the loader absorbed the disk's option, the lost one
  // is deleted, the vanished stick left the order.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2 }));
  EXPECT_FALSE (Boot (3));
  EXPECT_TRUE (Boot (4));
}

} // namespace
} // namespace RefreshTest
