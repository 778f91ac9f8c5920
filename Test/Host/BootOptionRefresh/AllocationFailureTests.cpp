/** @file
  Boot option refresh with an allocation failure injected at each of its
  allocations in turn: no crash, no leak, and BootOrder never lists a
  number whose Boot#### is missing.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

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

/// Runs the refresh from the same variables once per allocation, failing
/// that allocation, and checks the order after each run.
void
RefreshFailingEachAllocation (const Snapshot &Start)
{
  // A first run lets the file system driver fill the caches it keeps for
  // the volume (its resident state, not the refresh's).
  RefreshBootOptions ();
  Emu::KeepAllocations ();

  std::size_t  Runs = 0;
  Emu::FailEachAllocationInTurn ([&](std::size_t FailingIndex) {
    Restore (Start);
    RefreshBootOptions ();
    ++Runs;
    EXPECT_TRUE (OrphanedNumbers ().empty ()) << "allocation " << FailingIndex;
  });
  EXPECT_GT (Runs, 1u);
}

TEST_F (Refresh, AllocationFailuresOnANewMachineLeaveNoOrphanedNumbers)
{
  Stick ();
  InternalDisk ();
  AddNetworkDevice (NetworkNaming::ComponentName2);
  InstallMarker ();

  RefreshFailingEachAllocation (TakeSnapshot ());

  // The last run had no failure: all three options are there.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 2 }));
  EXPECT_EQ (Boot (2)->Description, u"IPV4 Network - Gigabit Network Connection");
}

TEST_F (Refresh, AllocationFailuresWhileMergingAndPruningLeaveNoOrphanedNumbers)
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

  RefreshFailingEachAllocation (TakeSnapshot ());

  // Without failures: the loader absorbed the disk's option, the lost one
  // is deleted, the vanished stick left the order.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2 }));
  EXPECT_FALSE (Boot (3));
  EXPECT_TRUE (Boot (4));
}

} // namespace
} // namespace RefreshTest
