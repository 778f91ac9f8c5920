/** @file
  Boot option refresh of options that exist already: vanished devices,
  reserved descriptions, platform-managed options, short-form options whose
  partition or file is gone, and options that boot a file on a device.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

#include <Protocol/BootDeviceAdmission.h>

namespace RefreshTest {
namespace {

using BootPolicy::RefreshBootOptions;

// Gives a device path in the binary form that a Boot#### stores. The tests use it both to write
// FilePath and to compare it after the refresh, so the two sides always come from the same
// conversion.
Bytes
PathBytes (const std::u16string &Text)
{
  return Emu::DevicePathBytes (Emu::DevicePathFromText (Text));
}

// No test in this group adds a device at this path, so an option that holds it stands for a device
// that has gone.
const std::u16string  kGoneStickPath = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)";

TEST_F (Refresh, AVanishedAutomaticOptionLeavesBootOrderUnlessPlatformManaged)
{
  // The rows differ in bit 0 alone: 8 is a plain automatic option, 8 | 1 = 9 the same option
  // marked platform-managed. That bit decides whether 7 stays listed.
  const struct {
    UINT32  VendorFlags;
    bool    StaysInOrder;
  } Cases[] = {
    { 8, false },
    { 8 | 1, true },
  };
  InternalDisk ();
  InstallMarker ();
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.VendorFlags);
    // Option and order are both written again for each row, because the row before may have
    // changed either of them.
    PutBoot (7, { LOAD_OPTION_ACTIVE, u"USB Device", PathBytes (kGoneStickPath), AutoTag (), Case.VendorFlags });
    PutBootOrder ({ 7 });

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    std::vector<UINT16>  Order = BootOrder ();
    // Only number 7 is counted, since the disk that is present can bring its own number into the
    // order. In the second row a duplicate 7 would give a count of 2 and fail too.
    EXPECT_EQ (std::count (Order.begin (), Order.end (), 7) == 1, Case.StaysInOrder);
    ASSERT_TRUE (Boot (7));   // the Boot#### remains in both cases
    EXPECT_EQ (Boot (7)->Description, u"USB Device");
  }
}

TEST_F (Refresh, AnInactiveAutomaticOptionOfAPresentDeviceGivesWayToAnActiveOne)
{
  Stick ();
  InstallMarker ();
  // Equal to what the refresh itself creates for the stick, except that the active bit is clear.
  // The refresh therefore may not take it as the stick's option, and a new one appears under
  // number 0.
  PutBoot (5, { 0, u"USB Device", PathBytes (kStickPath), AutoTag (), 8u });
  PutBootOrder ({ 5 });

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  // The stick's option in BootOrder is active; the inactive one left it.
  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 0 }));
  EXPECT_EQ (Boot (0)->Attributes, UINT32 (LOAD_OPTION_ACTIVE));
  EXPECT_EQ (Boot (0)->FilePath, PathBytes (kStickPath));
  // Leaving BootOrder neither deletes the option nor activates it: Boot0005 is still stored with
  // attributes 0.
  ASSERT_TRUE (Boot (5));
  EXPECT_EQ (Boot (5)->Attributes, 0u);
}

TEST_F (Refresh, APlatformManagedOptionOfAGoneDeviceLeavesTheOrderOrComesBackFromItsParkedCopy)
{
  // The active bit is decided first, then the parked copy. The first row has a copy too, yet
  // Boot0007 keeps its own description, so an inactive option is not restored.
  const struct {
    const char  *What;
    UINT32      Attributes;
    bool        Parked;
    bool        StaysInOrder;
    const char16_t *Description;   ///< of Boot0007 afterwards
  } Cases[] = {
    { "inactive: leaves BootOrder",                 0,                  true, false, u"USB Device"   },
    { "active: restored from its parked copy",      LOAD_OPTION_ACTIVE, true, true,  u"Parked Stick" },
    { "active without a parked copy: left alone",   LOAD_OPTION_ACTIVE, false, true, u"USB Device"   },
  };
  InternalDisk ();
  InstallMarker ();
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    PutBoot (7, { Case.Attributes, u"USB Device", PathBytes (kGoneStickPath), AutoTag (), 8u | 1u });
    // Clears whatever copy an earlier row left behind; otherwise the last row would not run
    // without one.
    Emu::RemoveVariable (ParkedName (7), gQzPlatformVariableGuid);
    if (Case.Parked) {
      // Same path, tag and flags as Boot0007, but another description, which is how the checks
      // below tell a restored option from an untouched one.
      StoredOption  Copy{ LOAD_OPTION_ACTIVE, u"Parked Stick", PathBytes (kGoneStickPath), AutoTag (), 8u | 1u };
      Emu::PutVariable (ParkedName (7), gQzPlatformVariableGuid, Emu::kNvBsRt, Encode (Copy));
    }

    PutBootOrder ({ 7 });

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    std::vector<UINT16>  Order = BootOrder ();
    EXPECT_EQ (std::count (Order.begin (), Order.end (), 7) == 1, Case.StaysInOrder);
    // These are the attributes of the UEFI variable, not those of the load option inside it. A
    // restored Boot0007 must be as non-volatile and runtime-visible as the one it replaces.
    UINT32  Attributes = 0;
    ASSERT_TRUE (Emu::FindVariable (BootName (7), gEfiGlobalVariableGuid, &Attributes));
    EXPECT_EQ (Boot (7)->Description, Case.Description);
    EXPECT_EQ (Attributes, Emu::kNvBsRt);
    // Building a u16string makes this compare the text; two char16_t pointers would compare
    // addresses.
    if (Case.Description == std::u16string (u"Parked Stick")) {
      EXPECT_FALSE (Emu::FindVariable (ParkedName (7), gQzPlatformVariableGuid)) << "the parked copy went back";
    }
  }
}

TEST_F (Refresh, ReservedDescriptionsAreNeitherRemovedNorRenamed)
{
  InternalDisk ();
  InstallMarker ();
  for (bool Listed : { true, false }) {
    SCOPED_TRACE (Listed);
    PublishReservedDescriptions (Listed ? std::vector<std::u16string>{ u"Recovery Stick", u"Factory Disk" } : std::vector<std::u16string>{});
    // Each option is open to a different change. Number 4 belongs to a gone device and would leave
    // the order; number 6 is platform-managed on a present disk and would be renamed. The reserved
    // list has to stop both.
    PutBoot (4, { LOAD_OPTION_ACTIVE, u"Recovery Stick", PathBytes (kGoneStickPath), AutoTag (), 8u });
    PutBoot (6, { LOAD_OPTION_ACTIVE, u"Factory Disk", PathBytes (kDiskPath), AutoTag (), 16u | 1u });
    PutBootOrder ({ 4, 6 });
    // The first pass gives the disk a new option at number 0. Left in place, it would carry over
    // into the second pass, which expects the disk to be served by number 6 alone.
    for (UINT16 Number = 0; Number < 2; ++Number) {
      Emu::RemoveVariable (BootName (Number), gEfiGlobalVariableGuid);
    }

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    if (Listed) {
      // Left alone; the disk, described otherwise, gets an option of its own.
      EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 4, 6, 0 }));
      EXPECT_EQ (Boot (6)->Description, u"Factory Disk");
    } else {
      // With nothing reserved, 4 drops out, and 6 takes the disk's current description and stands
      // for the disk, so no number 0 is added.
      EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 6 }));
      EXPECT_EQ (Boot (6)->Description, u"Hard Drive");
    }

    EXPECT_EQ (Boot (4)->Description, u"Recovery Stick");
    Emu::RemoveVariable (u"BootOrder", gEfiGlobalVariableGuid);
    // The reserved descriptions were published through this protocol, so it is removed before the
    // next pass publishes its own. UninstallProtocolInterface needs the exact interface pointer
    // that was installed, hence the lookup on the handle.
    gBS->UninstallProtocolInterface (Emu::HandlesWith (gQzPlatformBootManagerHookProtocolGuid).at (0),
                                     &gQzPlatformBootManagerHookProtocolGuid,
                                     Emu::ProtocolOn (Emu::HandlesWith (gQzPlatformBootManagerHookProtocolGuid).at (0), gQzPlatformBootManagerHookProtocolGuid));
  }
}

TEST_F (Refresh, APlatformManagedOptionStandsForItsDevice)
{
  InternalDisk ();
  Stick ();
  InstallMarker ();
  // Inactive but otherwise equal to the disk: not added a second time.
  PutBoot (2, { 0, u"Hard Drive", PathBytes (kDiskPath), AutoTag (), 16u | 1u });
  // Active with a description the stick no longer gives: renamed, stored active.
  PutBoot (3, { LOAD_OPTION_ACTIVE, u"Old Stick Name", PathBytes (kStickPath), AutoTag (), 8u | 1u });
  PutBootOrder ({ 2, 3 });

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  // The unchanged order shows that both devices were matched to their existing options; a device
  // without a match would have added a number.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2, 3 }));
  EXPECT_FALSE (Boot (0));
  EXPECT_EQ (Boot (2)->Attributes, 0u);   // not renamed: not written
  EXPECT_EQ (Boot (3)->Description, u"USB Device");
  EXPECT_EQ (Boot (3)->Attributes, UINT32 (LOAD_OPTION_ACTIVE));
  EXPECT_EQ (Boot (3)->VendorFlags, std::optional<UINT32>(8u | 1u));
}

TEST_F (Refresh, AnExcludedPlatformManagedOptionKeepsItsDescription)
{
  Stick ();
  InstallMarker ();
  // Flags 9 against 11: the extra bit 2 is the only difference between the rows, and it alone
  // stops the renaming.
  const struct {
    UINT32          VendorFlags;
    const char16_t  *Description;
  } Cases[] = {
    { 8u | 1u,      u"USB Device"     },   // platform-managed: renamed
    { 8u | 1u | 2u, u"Old Stick Name" },   // and excluded: left as it is
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.VendorFlags);
    PutBoot (3, { LOAD_OPTION_ACTIVE, u"Old Stick Name", PathBytes (kStickPath), AutoTag (), Case.VendorFlags });
    PutBootOrder ({ 3 });

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    EXPECT_EQ (Boot (3)->Description, Case.Description);
    EXPECT_EQ (Boot (3)->VendorFlags, std::optional<UINT32>(Case.VendorFlags));
  }
}

TEST_F (Refresh, ARenamedPlatformManagedOptionIsStoredActive)
{
  InternalDisk ();
  InstallMarker ();
  // Only BootNext names it, so no reconciliation of BootOrder touches it.
  PutBoot (9, { 0, u"Old Disk Name", PathBytes (kDiskPath), AutoTag (), 16u | 1u });
  // BootNext is a little-endian UINT16, so the bytes 9, 0 name Boot0009.
  Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 9, 0 });

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  ASSERT_TRUE (Boot (9));
  EXPECT_EQ (Boot (9)->Description, u"Hard Drive");
  // Stored with attributes 0 and active afterwards. The change comes with the renaming: in
  // APlatformManagedOptionStandsForItsDevice an inactive option whose description already fits
  // keeps its 0.
  EXPECT_EQ (Boot (9)->Attributes, UINT32 (LOAD_OPTION_ACTIVE));
  EXPECT_EQ (Boot (9)->VendorFlags, std::optional<UINT32>(16u | 1u));
  EXPECT_TRUE (BootOrder ().empty ());   // the disk is not added a second time
}

/// The first partition's hard-drive node, with its GPT signature changed
/// when Foreign is set (a partition no disk holds).
Bytes
FirstPartitionNode (EFI_HANDLE Disk, bool Foreign)
{
  // HardDriveNode returns the bytes of the node, so the change below alters only this copy and the
  // disk keeps its real signature. The disk must have at least one partition, or at() throws.
  Bytes  Node = BootDevicesTest::HardDriveNode (BootDevicesTest::PartitionsOf (Disk).at (0));
  if (Foreign) {
    // The signature follows the 4-byte node header, the partition number (4), the start (8) and
    // the size (8): 4 + 4 + 8 + 8 = 24. XOR with 0xFF flips every bit of the byte, so the result
    // can never equal the original.
    Node[24] ^= 0xFF;   // first signature byte
  }

  return Node;
}

// Each row starts with the order { 3, 0 }: a short-form option that no longer resolves, and the
// disk's automatic option. Unlike a vanished automatic option, which only leaves BootOrder, a lost
// short-form option without a usable copy is deleted.
TEST_F (Refresh, ALostShortFormOptionIsRestoredFromItsParkedCopyOrDeleted)
{
  struct Copy {
    const char16_t  *Description;
    UINT32          VendorFlags;
  };
  // All the parked copies hold the disk's full path, so the path does not separate the last two
  // rows. "Hard Drive" matches what the disk is called now and is restored; "Parked System" does
  // not and is dropped. With flag 1 the same "Parked System" comes back without such a match.
  const struct {
    const char           *Name;
    bool                 ForeignPartition;
    const char16_t       *File;
    std::optional<Copy>  Parked;
    const char16_t       *Restored;     ///< Boot0003's description afterwards; NULL: deleted
    std::vector<UINT16>  Order;
  } Cases[] = {
    { "partition gone, no parked copy", true, u"\\EFI\\QZ\\LOADER.EFI", std::nullopt, nullptr, { 0 } },
    { "file gone, no parked copy", false, u"\\EFI\\QZ\\GONE.EFI", std::nullopt, nullptr, { 0 } },
    { "partition gone, platform-managed parked copy", true, u"\\EFI\\QZ\\LOADER.EFI", Copy{ u"Parked System", 1u },
      u"Parked System", { 3, 0 } },
    // The copy is the disk's twin: it takes the disk's place in the list of
    // devices, so the disk's own automatic option no longer stands for one.
    { "partition gone, parked copy of a present device", true, u"\\EFI\\QZ\\LOADER.EFI", Copy{ u"Hard Drive", 0u },
      u"Hard Drive", { 3 } },
    { "partition gone, parked copy of nothing present", true, u"\\EFI\\QZ\\LOADER.EFI", Copy{ u"Parked System", 0u },
      nullptr, { 0 } },
  };
  auto  &Disk = InternalDisk ();
  InstallMarker ();
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Bytes  Path = BootDevicesTest::ShortForm (FirstPartitionNode (Disk.Handle, Case.ForeignPartition), Case.File);
    PutBoot (3, { LOAD_OPTION_ACTIVE, u"Operating System", Path, {}, 0u });
    if (Case.Parked) {
      StoredOption  Parked{ LOAD_OPTION_ACTIVE, Case.Parked->Description, PathBytes (kDiskPath), {}, Case.Parked->VendorFlags };
      Emu::PutVariable (ParkedName (3), gQzPlatformVariableGuid, Emu::kNvBsRt, Encode (Parked));
    }

    // Written again for each row, since the row with the disk's twin ends with the order { 3 } and
    // number 0 no longer listed.
    PutBoot (0, { LOAD_OPTION_ACTIVE, u"Hard Drive", PathBytes (kDiskPath), AutoTag (), 16u });
    PutBootOrder ({ 3, 0 });

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    // The copy is used up in every row, whether it was restored or dropped, so no row can pass one
    // on to the next.
    EXPECT_FALSE (Emu::FindVariable (ParkedName (3), gQzPlatformVariableGuid));
    EXPECT_EQ (BootOrder (), Case.Order);
    if (Case.Restored != nullptr) {
      ASSERT_TRUE (Boot (3));
      EXPECT_EQ (Boot (3)->Description, Case.Restored);
    } else {
      EXPECT_FALSE (Boot (3));
    }
  }
}

// Kept outside the test because the protocol function receives no context pointer through which it
// could count.
constinit int  mAdmissionQuestions = 0;

// Turns away each device it is asked about. It must return EFI_SUCCESS along with FALSE: a refusal
// with an error status still lets the device in.
EFI_STATUS
EFIAPI
AdmitNothing (
  IN  EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT BOOLEAN                   *Admitted
  )
{
  ++mAdmissionQuestions;
  *Admitted = FALSE;
  return EFI_SUCCESS;
}

constinit QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  mAdmitNothing = { AdmitNothing };

TEST_F (Refresh, WithNoDeviceEnumeratedAShortFormOptionAndItsParkedCopyStay)
{
  // Storage not there yet: the partition resolves nowhere and the platform
  // admits no device, so no option can be judged lost.
  auto   &Disk = InternalDisk ();
  Bytes  Path  = BootDevicesTest::ShortForm (FirstPartitionNode (Disk.Handle, true), u"\\EFI\\QZ\\LOADER.EFI");
  Emu::InstallProtocol (gQzBootDeviceAdmissionProtocolGuid, &mAdmitNothing);
  InstallMarker ();
  StoredOption  Loader{ LOAD_OPTION_ACTIVE, u"Operating System", Path, {}, 0u };
  // The same kind of copy as in the last row of the test above, where the option and its copy are
  // both deleted. Here the only difference that matters is that no device was admitted.
  StoredOption  Copy{ LOAD_OPTION_ACTIVE, u"Parked System", PathBytes (kDiskPath), {}, 0u };
  PutBoot (3, Loader);
  Emu::PutVariable (ParkedName (3), gQzPlatformVariableGuid, Emu::kNvBsRt, Encode (Copy));
  PutBootOrder ({ 3 });

  mAdmissionQuestions = 0;
  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  // Without this check, a refresh that gave up before looking at devices would pass, since
  // everything below expects no change.
  EXPECT_GT (mAdmissionQuestions, 0) << "the refresh ran and enumerated the disk";
  ASSERT_TRUE (Boot (3));
  EXPECT_EQ (Boot (3)->Description, u"Operating System");
  // Comparing the whole encoded option shows that the copy is neither removed nor altered.
  EXPECT_EQ (Emu::FindVariable (ParkedName (3), gQzPlatformVariableGuid), std::optional<Bytes>(Encode (Copy)));
}

// Needs two refreshes: the first still lists the disk's new option beside the loader's, and the
// second merges them. A third one checks that the result is stable.
TEST_F (Refresh, AnOptionBootingAFileOnADeviceAbsorbsTheDevicesAutomaticOption)
{
  auto   &Disk  = InternalDisk ();
  Bytes  Loader = BootDevicesTest::ShortForm (FirstPartitionNode (Disk.Handle, false), u"\\EFI\\QZ\\LOADER.EFI");
  PutBoot (2, { LOAD_OPTION_ACTIVE, u"QZ Loader", Loader, {}, 0u });
  PutBootOrder ({ 2 });
  InstallMarker ();

  // First the disk gets its automatic option, then the loader's option
  // takes it over: the automatic option is parked under the loader's number.
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 2, 0 }));
  // Saved now because the second refresh deletes Boot0000. The order checked just above lists 0,
  // so the variable is expected to be there.
  Bytes  Automatic = *Emu::FindVariable (BootName (0), gEfiGlobalVariableGuid);
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2 }));
  EXPECT_FALSE (Boot (0));
  ASSERT_TRUE (Boot (2));
  EXPECT_EQ (Boot (2)->Description, u"QZ Loader");
  EXPECT_EQ (Boot (2)->FilePath, Loader);
  // The option started with flags 0; the value 4 arrives with the absorption, while description
  // and path stay as they were.
  EXPECT_EQ (Boot (2)->VendorFlags, std::optional<UINT32>(4));
  // The parked variable holds the former Boot0000 byte for byte, so the device's option can later
  // be restored from it.
  EXPECT_EQ (Emu::FindVariable (ParkedName (2), gQzPlatformVariableGuid), std::optional<Bytes>(Automatic));

  // Settled: the next refresh changes nothing.
  Emu::ClearVariableWrites ();
  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2 }));
}

TEST_F (Refresh, AnOptionDeletedByAnEarlierMergeTakesNoPartInTheRest)
{
  // A file system without block I/O on the disk's controller: its nodes are
  // all among the disk's, so it would cover the disk's automatic option.
  auto  &Disk = InternalDisk ();
  AddNonBlockFileSystem (u"PciRoot(0x0)/Pci(0x1F,0x2)");
  Bytes  Loader = BootDevicesTest::ShortForm (FirstPartitionNode (Disk.Handle, false), u"\\EFI\\QZ\\LOADER.EFI");
  PutBoot (2, { LOAD_OPTION_ACTIVE, u"QZ Loader", Loader, {}, 0u });
  PutBootOrder ({ 2 });
  InstallMarker ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 2, 0, 1 }));
  ASSERT_EQ (Boot (1)->Description, u"UEFI Non-Block Boot Device");

  // The loader absorbs the disk's option 0 and deletes it; option 0, still
  // on the collected list, must not then take the controller's device away
  // from its own option 1.
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  EXPECT_FALSE (Boot (0));
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 2, 1 }));
  EXPECT_TRUE (Boot (1));
}

} // namespace
} // namespace RefreshTest
