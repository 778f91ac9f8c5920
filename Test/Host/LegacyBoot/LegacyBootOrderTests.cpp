/** @file
  The legacy boot device order: options built from BBS entries, the refresh
  that keeps one Boot#### per usable entry (devices gone, moved and
  renamed), the QZ_LegacyBootOrder edit of a deletion, and the priorities
  written before LegacyBoot.
**/
#include "LegacyOrderFixture.h"
#include "LegacyBootInternal.h"

#include <BootOrderChecks.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/DiskInfo.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <Guid/QzBootSettings.h>

#include <cstring>

namespace LegacyBootTest {
namespace {

/// A record released when it goes.
struct Built {
  BootOption::LoadOption  Option{};
  EFI_STATUS              Status;
  Built (const BBS_TABLE &Entry, UINT16 Index) : Status (BootOption::BuildLegacyBootOption (&Option, &Entry, Index)) {}
  ~Built ()
  {
    if (!EFI_ERROR (Status)) {
      BootOption::ReleaseLoadOption (&Option);
    }
  }

  Bytes Path () const { return Emu::DevicePathBytes (Option.FilePath); }
  Bytes Data () const { return Bytes (Option.OptionalData, Option.OptionalData + Option.OptionalDataSize); }
};

const Bytes  kUsbNode  = { MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, 0xFF, 0xFF };
const Bytes  kIpv4Node = [] {
  Bytes  Node (27, 0);
  Node[0] = MESSAGING_DEVICE_PATH;
  Node[1] = MSG_IPv4_DP;
  Node[2] = 27;
  return Node;
}();

using LegacyOptions = LegacyOrder;

TEST_F (LegacyOptions, OptionOfEachKindOfEntry)
{
  Bios->Table[1].StatusFlags.Enabled = 1;   // status flags travel into the node
  UINT16  Flags;
  std::memcpy (&Flags, &Bios->Table[1].StatusFlags, 2);
  Built  Disk (Bios->Table[1], 1);
  ASSERT_EQ (Disk.Status, EFI_SUCCESS);
  EXPECT_EQ (Disk.Path (), LegacyPath (BBS_HARDDISK, Flags, "QEMU HARDDISK", AhciDiskPath (0)));
  EXPECT_EQ (Disk.Data (), (Bytes{ 1, 0 }));
  EXPECT_EQ (Emu::U16 (Disk.Option.Description), u"QEMU HARDDISK");
  EXPECT_EQ (Disk.Option.VendorFlags, 0x10u);
  EXPECT_EQ (Disk.Option.Attributes, static_cast<UINT32>(LOAD_OPTION_ACTIVE));
  EXPECT_EQ (Disk.Option.OptionNumber, BootOption::LOAD_OPTION_UNASSIGNED);

  Built  Second (Bios->Table[2], 2);
  EXPECT_EQ (Second.Path (), LegacyPath (BBS_HARDDISK, 0, "QEMU HARDDISK: Port 1", AhciDiskPath (1)));

  Built  Usb (Bios->Table[17], 17);
  EXPECT_EQ (Usb.Path (), LegacyPath (BBS_USB, 0, "USB", u"PciRoot(0x0)/Pci(0x14,0x0)", kUsbNode));
  Built  Cd (Bios->Table[18], 18);
  EXPECT_EQ (Cd.Path (), LegacyPath (BBS_CDROM, 0, "CDROM", u"PciRoot(0x0)/Pci(0x14,0x0)", kUsbNode));
  EXPECT_EQ (Cd.Option.VendorFlags, 0x8u);
  Built  Network (Bios->Table[21], 21);
  EXPECT_EQ (Network.Path (), LegacyPath (BBS_EMBED_NETWORK, 0, "iPXE: PCI 00:19.0", u"PciRoot(0x0)/Pci(0x19,0x0)", kIpv4Node));

  // A disk on a port without a disk, a PCI function that is not there.
  EXPECT_EQ (Built (Bios->Table[3], 3).Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ (Built (BbsEntry (BBS_HARDDISK, 0, 0x1E, 0), 9).Status, EFI_INVALID_PARAMETER);
  // IBV1 bit 4 above index 16: the PCI function's path.
  Built  Late (Bios->Table[1], 19);
  EXPECT_EQ (Late.Path (), LegacyPath (BBS_HARDDISK, Flags, "QEMU HARDDISK", u"PciRoot(0x0)/Pci(0x1F,0x2)", kUsbNode));
}

TEST_F (LegacyOptions, NvmeNamespaceByItsId)
{
  Emu::Devices::NvmeController  &Nvme = Emu::Devices::AddNvmeController (u"PciRoot(0x0)/Pci(0x1D,0x0)", u"QEMU NVMe Ctrl");
  BBS_TABLE                     Entry = BbsEntry (BBS_HARDDISK, 0, 0x1D, 0, 0, 1);
  Entry.Class    = 1;
  Entry.SubClass = 8;
  Built  Found (Entry, 5);
  ASSERT_EQ (Found.Status, EFI_SUCCESS);
  EXPECT_EQ (Found.Path (), LegacyPath (BBS_HARDDISK, 0, "Harddisk", Emu::DevicePathText (DevicePathFromHandle (Nvme.Namespace))));
  Entry.IBV2 = 2;
  EXPECT_EQ (Built (Entry, 5).Status, EFI_INVALID_PARAMETER);
}

TEST_F (LegacyOptions, ComparisonModes)
{
  Built  A (Bios->Table[1], 1);
  Built  B (Bios->Table[1], 1);
  Built  Moved (Bios->Table[1], 4);
  Built  Other (Bios->Table[2], 2);
  using BootOption::LegacyMatch;
  EXPECT_TRUE (BootOption::CompareLegacyOptions (&A.Option, &B.Option, LegacyMatch::Exact));
  EXPECT_FALSE (BootOption::CompareLegacyOptions (&A.Option, &B.Option, LegacyMatch::Moved));
  EXPECT_TRUE (BootOption::CompareLegacyOptions (&A.Option, &Moved.Option, LegacyMatch::Moved));
  EXPECT_FALSE (BootOption::CompareLegacyOptions (&A.Option, &Moved.Option, LegacyMatch::Exact));
  EXPECT_FALSE (BootOption::CompareLegacyOptions (&A.Option, &Other.Option, LegacyMatch::Exact));
  EXPECT_FALSE (BootOption::CompareLegacyOptions (&A.Option, &B.Option, static_cast<LegacyMatch>(2)));
  // A path shorter than A's is not read past its end.
  BootOption::LoadOption  Short = B.Option;
  Bytes                   Node  = LegacyPath (BBS_HARDDISK, 0, "QEMU HARDDISK", u"PciRoot(0x0)");
  Short.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data ());
  EXPECT_FALSE (BootOption::CompareLegacyOptions (&A.Option, &Short, LegacyMatch::Exact));
}

// -- QZ_LegacyBootOrder

Bytes
LegacyOrderRecord (const std::vector<UINT16> &Numbers, const std::vector<UINT8> &Order)
{
  BootOption::PlatformBootOrder  Record{};
  Record.Count       = static_cast<UINT16>(Numbers.size ());
  Record.ListEnabled = 1;
  for (std::size_t Index = 0; Index < Numbers.size (); ++Index) {
    Record.Numbers[Index]      = Numbers[Index];
    Record.Order[Index]        = Order[Index];
    Record.EntryEnabled[Index] = 1;
  }

  const UINT8  *Raw = reinterpret_cast<const UINT8 *>(&Record);
  return Bytes (Raw, Raw + sizeof (Record));
}

/// QZ_LegacyBootOrder holds these entries (what lies past the count is not looked at).
void
ExpectLegacyOrder (const std::vector<UINT16> &Numbers, const std::vector<UINT8> &Order)
{
  std::optional<Bytes>  Value = Emu::FindVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid);
  ASSERT_TRUE (Value);
  ASSERT_EQ (Value->size (), sizeof (BootOption::PlatformBootOrder));
  BootOption::PlatformBootOrder  Record;
  std::memcpy (&Record, Value->data (), sizeof (Record));
  ASSERT_EQ (std::size_t{ Record.Count }, Numbers.size ());
  for (std::size_t Index = 0; Index < Numbers.size (); ++Index) {
    EXPECT_EQ (UINT16{ Record.Numbers[Index] }, Numbers[Index]);
    EXPECT_EQ (Record.Order[Index], Order[Index]);
  }

  EXPECT_EQ (Record.Order[Numbers.size ()], 0);
}

TEST_F (LegacyOptions, DeletionTakesTheEntryOutOfTheLegacyBootOrder)
{
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, LegacyOrderRecord ({ 0xA, 0xB, 0xC }, { 2, 3, 1 }));
  Emu::PutVariable (u"Boot000B", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (8, 0));
  UINT16  Order[] = { 0xC, 0xB, 0xA };
  UINTN   Size    = sizeof (Order);
  EXPECT_EQ (BootOption::DeleteLegacyOption (0xB, Order, &Size), EFI_SUCCESS);
  EXPECT_EQ (Size, 4u);
  EXPECT_EQ (Order[0], 0xC);
  EXPECT_EQ (Order[1], 0xA);
  EXPECT_FALSE (Emu::FindVariable (u"Boot000B", gEfiGlobalVariableGuid));
  ExpectLegacyOrder ({ 0xA, 0xC }, { 2, 1 });
}

// -- The refresh

TEST_F (LegacyOptions, RefreshKeepsOneOptionPerUsableEntry)
{
  Bios->Table[17].BootPriority = BBS_DO_NOT_BOOT_FROM;   // not usable: no option
  BootOption::RefreshLegacyBootOptions ();
  // Entries 1, 2 (disks), 18 (USB CD) and 21 (network), in table order.
  ASSERT_EQ (BootOrder ().size (), 4u);
  std::vector<UINT16>  Indices;
  for (UINT16 Number : BootOrder ()) {
    Indices.push_back (BbsIndex (Number));
  }

  EXPECT_EQ (Indices, (std::vector<UINT16>{ 1, 2, 18, 21 }));
  EXPECT_EQ (Description (BootOrder ()[1]), u"QEMU HARDDISK: Port 1");

  // Nothing new the second time.
  std::vector<UINT16>  Before = BootOrder ();
  BootOption::RefreshLegacyBootOptions ();
  EXPECT_EQ (BootOrder (), Before);
}

TEST_F (LegacyOptions, RefreshFollowsDisksAndNetworkDevicesThatMoved)
{
  BootOption::RefreshLegacyBootOptions ();
  std::vector<UINT16>  Before = BootOrder ();
  // The disk of entry 1 now sits at entry 5; the network device moves from 21 to 24.
  Bios->Table[5] = Bios->Table[1];
  Bios->Table[1] = Emu::Legacy::EmptyBbsTable (1)[0];
  Bios->Table[24] = Bios->Table[21];
  Bios->Table[21] = Emu::Legacy::EmptyBbsTable (1)[0];
  BootOption::RefreshLegacyBootOptions ();
  EXPECT_EQ (BootOrder (), Before);
  EXPECT_EQ (BbsIndex (Before[0]), 5);
  EXPECT_EQ (BbsIndex (Before[4]), 24);
}

TEST_F (LegacyOptions, RefreshDeletesOptionsOfDevicesThatAreGone)
{
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, LegacyOrderRecord ({}, {}));
  BootOption::RefreshLegacyBootOptions ();
  std::vector<UINT16>  Before = BootOrder ();   // disks 1, 2; USB 17; USB CD 18; network 21
  ASSERT_EQ (Before.size (), 5u);
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt,
    LegacyOrderRecord ({ Before[1], Before[2] }, { 2, 1 }));
  // The second disk is gone (its entry now ignored), the network device no longer boots.
  Bios->Table[2].BootPriority  = BBS_IGNORE_ENTRY;
  Bios->Table[21].BootPriority = BBS_DO_NOT_BOOT_FROM;
  BootOption::RefreshLegacyBootOptions ();
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ Before[0], Before[2], Before[3] }));
  EXPECT_FALSE (Emu::FindVariable (u"Boot000" + std::u16string (1, u'0' + Before[1]), gEfiGlobalVariableGuid));
  ExpectLegacyOrder ({ Before[2] }, { 1 });
}

TEST_F (LegacyOptions, PruneStepByStep)
{
  BootOption::RefreshLegacyBootOptions ();
  std::vector<UINT16>  Built = BootOrder ();   // disks 1, 2; USB 17; USB CD 18; network 21
  // A number without Boot####, one whose Boot#### is not a load option, a
  // UEFI option, and a platform-managed option whose entry is gone.
  Emu::PutVariable (u"Boot0040", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 1, 2, 3 });
  BootOption::LoadOption  Uefi{};
  ASSERT_EQ (BootOption::InitLoadOption (&Uefi, 0x41, BootOption::LoadOptionType::Boot, LOAD_OPTION_ACTIVE, u"Shell"_s,
               Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"), nullptr, 0, nullptr), EFI_SUCCESS);
  BootOption::WriteLoadOptionVariable (&Uefi);
  BootOption::ReleaseLoadOption (&Uefi);
  BootOption::LoadOption  Managed{};
  Bytes                   Path = LegacyPath (BBS_HARDDISK, 0, "Gone", AhciDiskPath (3));
  UINT16                  Index = 30;
  BootOption::OptionTrailer  Trailer{ BootOption::kVendorFlagPlatformManaged | BootOption::kVendorFlagNoReconcile,
                                      BootOption::kOptionTrailerSignature };
  ASSERT_EQ (BootOption::InitLoadOption (&Managed, 0x42, BootOption::LoadOptionType::Boot, LOAD_OPTION_ACTIVE, u"Gone"_s,
               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data ()), &Index, 2, &Trailer), EFI_SUCCESS);
  BootOption::WriteLoadOptionVariable (&Managed);
  BootOption::ReleaseLoadOption (&Managed);
  std::vector<UINT16>  Order = Built;
  Order.insert (Order.end (), { 0x3F, 0x40, 0x41, 0x42 });
  Bytes  Raw (Order.size () * 2);
  std::memcpy (Raw.data (), Order.data (), Raw.size ());
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Raw);

  // Entry 18 now holds another device type, entry 21's description changed.
  Bios->Table[18].DeviceType = BBS_HARDDISK;
  SetDesc (21, "PCI 00:19.0 (new ROM)");
  EXPECT_EQ (BootOption::PruneStaleLegacyOptions (nullptr, 0), EFI_SUCCESS);
  // Network options match by type alone: the changed description keeps it.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ Built[0], Built[1], Built[2], Built[4], 0x40, 0x41, 0x42 }));
  EXPECT_FALSE (Emu::FindVariable (u"Boot000" + std::u16string (1, u'0' + Built[3]), gEfiGlobalVariableGuid));

  // An index past the table, a disk whose description changed.
  Bios->Table.resize (20);
  SetMfg (2, "OTHER DISK");
  EXPECT_EQ (BootOption::PruneStaleLegacyOptions (nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ Built[0], Built[2], 0x40, 0x41, 0x42 }));
}

TEST_F (LegacyOptions, NothingWithoutTheLegacyBiosProtocol)
{
  for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiLegacyBiosProtocolGuid)) {
    gBS->UninstallProtocolInterface (Handle, &gEfiLegacyBiosProtocolGuid, Emu::ProtocolOn (Handle, gEfiLegacyBiosProtocolGuid));
  }

  BootOption::RefreshLegacyBootOptions ();
  EXPECT_TRUE (BootOrder ().empty ());
  EXPECT_EQ (BootOption::PruneStaleLegacyOptions (nullptr, 0), EFI_NOT_FOUND);
  Built  Disk (BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0x10, 0xFFFF), 1);
  EXPECT_EQ (BootOption::BootLegacyOption (&Disk.Option), EFI_UNSUPPORTED);
  EXPECT_EQ (Disk.Option.Status, EFI_UNSUPPORTED);
}

// -- Priorities and the legacy boot

class LegacyBootPriority : public LegacyOrder {
protected:
  void SetUp () override
  {
    LegacyOrder::SetUp ();
    BootOption::BindLegacyBootDeviceOrder ();
    BootOption::RefreshLegacyBootOptions ();
    Numbers = BootOrder ();
    ASSERT_EQ (Numbers.size (), 5u);   // disks 1, 2; USB 17; USB CD 18; network 21
  }

  /// Boots Boot#### of the number through the boot attempt.
  EFI_STATUS Boot (UINT16 Number)
  {
    BootOption::LoadOption  Option{};
    EXPECT_EQ (BootOption::ReadBootOptionByNumber (Number, &Option), EFI_SUCCESS);
    BootOption::BootLoadOption (&Option);
    EFI_STATUS  Status = Option.Status;
    BootOption::ReleaseLoadOption (&Option);
    return Status;
  }

  std::vector<UINT16>  Numbers;
};

TEST_F (LegacyBootPriority, ChosenOptionFirstThenTheBootOrder)
{
  EXPECT_EQ (Boot (Numbers[1]), EFI_DEVICE_ERROR);   // LegacyBoot returned
  ASSERT_EQ (Bios->Boots.size (), 1u);
  const Emu::Legacy::LegacyBootCall  &Call = Bios->Boots[0];
  EXPECT_EQ (Call.Options, (Bytes{ 2, 0 }));
  EXPECT_EQ (Call.Path, LegacyPath (BBS_HARDDISK, 0, "QEMU HARDDISK: Port 1", AhciDiskPath (1)));
  // Disk 2 first, then disk 1, USB, (the CD holds no image: do not boot), network.
  EXPECT_EQ (Call.Priorities[2], 0);
  EXPECT_EQ (Call.Priorities[1], 1);
  EXPECT_EQ (Call.Priorities[17], 2);
  EXPECT_EQ (Call.Priorities[18], BBS_DO_NOT_BOOT_FROM);
  EXPECT_EQ (Call.Priorities[21], 3);
  EXPECT_EQ (Call.Priorities[0], BBS_IGNORE_ENTRY);
}

TEST_F (LegacyBootPriority, EntryThatMayNotBootIsNotBooted)
{
  // Disabled in the platform's legacy list.
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, [&] {
    Bytes  Record = LegacyOrderRecord ({ Numbers[0] }, { 1 });
    Record[offsetof (BootOption::PlatformBootOrder, EntryEnabled)] = 0;
    return Record;
  }());
  BootOption::LoadBootSettingsCache (TRUE);
  BootOption::LoadOption  Option{};
  ASSERT_EQ (BootOption::ReadBootOptionByNumber (Numbers[0], &Option), EFI_SUCCESS);
  EXPECT_EQ (BootOption::PrepareLegacyBootPriorities (&Option), EFI_NOT_FOUND);
  EXPECT_EQ (UINT16{ Bios->Table[1].BootPriority }, BBS_DO_NOT_BOOT_FROM);
  EXPECT_EQ (BootOption::BootLegacyOption (&Option), EFI_NOT_FOUND);
  EXPECT_TRUE (Bios->Boots.empty ());
  BootOption::ReleaseLoadOption (&Option);
}

TEST_F (LegacyBootPriority, UsbCdBootsOnlyWithABootableImageAndTheSettingOn)
{
  Emu::Devices::BlockDevice  &Cd = Disk (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", "cd-bootable.iso", true, 2048);
  Bytes                      Inquiry (36, 0);
  Inquiry[0] = 5;
  Emu::Devices::AddDiskInfo (Cd.Handle, gEfiDiskInfoUsbInterfaceGuid, Inquiry);
  Bios->Table[18].BootPriority = BBS_DO_NOT_BOOT_FROM;   // re-examined before every boot
  EXPECT_EQ (Boot (Numbers[3]), EFI_DEVICE_ERROR);
  ASSERT_EQ (Bios->Boots.size (), 1u);
  EXPECT_EQ (Bios->Boots[0].Priorities[18], 0);

  // USB storage boot off: do not boot; the boot attempt is refused before that.
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 0, 0, 1, 0 });
  BootOption::LoadBootSettingsCache (TRUE);
  BootOption::LoadOption  Option{};
  ASSERT_EQ (BootOption::ReadBootOptionByNumber (Numbers[0], &Option), EFI_SUCCESS);
  EXPECT_EQ (BootOption::PrepareLegacyBootPriorities (&Option), EFI_SUCCESS);
  EXPECT_EQ (UINT16{ Bios->Table[18].BootPriority }, BBS_DO_NOT_BOOT_FROM);
  EXPECT_EQ (UINT16{ Bios->Table[17].BootPriority }, 2);
  BootOption::ReleaseLoadOption (&Option);
}

TEST_F (LegacyBootPriority, AnEntryListedTwiceKeepsItsFirstPriority)
{
  // BootNext naming an option that BootOrder lists too, and a number listed
  // twice: each entry keeps the priority of its first place, and the
  // priorities stay 0, 1, 2, ... (the legacy BIOS boots in their order).
  auto  Order = [](std::vector<UINT16> List) {
    Bytes  Raw (List.size () * 2);
    std::memcpy (Raw.data (), List.data (), Raw.size ());
    return Raw;
  };
  const struct {
    const char           *What;
    std::vector<UINT16>  BootOrder;
    bool                 BootNext;   ///< BootNext names the chosen option
    UINT16               Chosen;
    std::vector<std::pair<UINT16, UINT16>> Priorities;   ///< BBS index, priority
  } Cases[] = {
    { "BootNext also in BootOrder", { Numbers[1], Numbers[0], Numbers[4] }, true, Numbers[0],
      { { 1, 0 }, { 2, 1 }, { 21, 2 }, { 17, BBS_UNPRIORITIZED_ENTRY } } },
    { "a number listed twice", { Numbers[1], Numbers[4], Numbers[1], Numbers[2] }, false, Numbers[4],
      { { 21, 0 }, { 2, 1 }, { 17, 2 }, { 1, BBS_UNPRIORITIZED_ENTRY } } },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Order (Case.BootOrder));
    if (Case.BootNext) {
      Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, Order ({ Case.Chosen }));
    } else {
      Emu::RemoveVariable (u"BootNext", gEfiGlobalVariableGuid);
    }

    BootOption::LoadOption  Option{};
    ASSERT_EQ (BootOption::ReadBootOptionByNumber (Case.Chosen, &Option), EFI_SUCCESS);
    EXPECT_EQ (BootOption::PrepareLegacyBootPriorities (&Option), EFI_SUCCESS);
    BootOption::ReleaseLoadOption (&Option);
    for (const auto &[Index, Priority] : Case.Priorities) {
      EXPECT_EQ (UINT16{ Bios->Table[Index].BootPriority }, Priority) << "entry " << Index;
    }
  }
}

TEST_F (LegacyBootPriority, GroupedOptionsFollowTheChosenOne)
{
  // Disks 1 and 2 in one group (bits 11..26 equal), the network device in another.
  auto  Group = [&](UINT16 Number, UINT32 Flags) {
    BootOption::LoadOption  Option{};
    ASSERT_EQ (BootOption::ReadBootOptionByNumber (Number, &Option), EFI_SUCCESS);
    Option.VendorFlags = Flags;
    BootOption::WriteLoadOptionVariable (&Option);
    BootOption::ReleaseLoadOption (&Option);
  };
  Group (Numbers[0], BootOption::kVendorFlagPlatformManaged | 0x0000A800);
  Group (Numbers[1], BootOption::kVendorFlagPlatformManaged | 0x0000A800);
  Group (Numbers[4], BootOption::kVendorFlagPlatformManaged | 0x0001A800);
  // BootOrder: network, USB, disk 2, disk 1.
  std::vector<UINT16>  Order{ Numbers[4], Numbers[2], Numbers[1], Numbers[0] };
  Bytes                Raw (Order.size () * 2);
  std::memcpy (Raw.data (), Order.data (), Raw.size ());
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Raw);

  Boot (Numbers[0]);
  ASSERT_EQ (Bios->Boots.size (), 1u);
  const std::vector<UINT16>  &P = Bios->Boots[0].Priorities;
  EXPECT_EQ (P[1], 0);    // the chosen disk
  EXPECT_EQ (P[2], 1);    // its group member, ahead of the boot order
  EXPECT_EQ (P[21], 2);
  EXPECT_EQ (P[17], 3);

  // A member that is excluded from reconciliation does not follow.
  Group (Numbers[1], BootOption::kVendorFlagPlatformManaged | BootOption::kVendorFlagNoReconcile | 0x0000A800);
  Boot (Numbers[0]);
  ASSERT_EQ (Bios->Boots.size (), 2u);
  EXPECT_EQ (Bios->Boots[1].Priorities[1], 0);
  EXPECT_EQ (Bios->Boots[1].Priorities[21], 1);
  EXPECT_EQ (Bios->Boots[1].Priorities[17], 2);
  EXPECT_EQ (Bios->Boots[1].Priorities[2], 3);
}

TEST_F (LegacyBootPriority, RecoveryDiskBootsThroughLegacyBoot)
{
  // The MBR recovery disk on port 0 of the AHCI controller, as its BBS entry names it.
  Disk (AhciDiskPath (0), "ntfs-512-4096.img");
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  BootOption::StartSystemRecovery ();
  ASSERT_EQ (Bios->Boots.size (), 1u);
  EXPECT_EQ (Bios->Boots[0].Options, (Bytes{ 1, 0 }));
  EXPECT_EQ (Bios->Boots[0].Priorities[1], 0);
  EXPECT_EQ (ReadMailbox ().Flag, 1);
  EXPECT_EQ (ReadMailbox ().Lba, 2048u);
}

// -- Failures during the refresh

/// The numbers QZ_LegacyBootOrder lists (its count, at most its size).
std::vector<UINT16>
LegacyOrderNumbers ()
{
  std::vector<UINT16>   Numbers;
  std::optional<Bytes>  Value = Emu::FindVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid);
  if (!Value || (Value->size () != sizeof (BootOption::PlatformBootOrder))) {
    return Numbers;
  }

  BootOption::PlatformBootOrder  Record;
  std::memcpy (&Record, Value->data (), sizeof (Record));
  for (std::size_t Index = 0; (Index < Record.Count) && (Index < ARRAY_SIZE (Record.Numbers)); ++Index) {
    Numbers.push_back (UINT16{ Record.Numbers[Index] });
  }

  return Numbers;
}

TEST_F (LegacyOptions, FailuresDuringARefreshLoseNoOption)
{
  // The options of every usable entry exist and the legacy order lists
  // them; then the table changes. A refresh may fail anywhere, but must
  // keep each option whose device is still there listed, parsing and in
  // the legacy order (a moved device's option may keep its old index), and
  // give no device a second option.
  const std::vector<BBS_TABLE>  Table = Bios->Table;
  const struct {
    const char                           *What;
    std::function<void (BBS_TABLE *)>    Before;   ///< the table the options are made from
    std::function<void (BBS_TABLE *)>    After;    ///< the table the refresh then sees
    int                                  Gone;     ///< position in BootOrder of an option whose device went, or -1
  } Cases[] = {
    { "nothing to change", [](BBS_TABLE *) {}, [](BBS_TABLE *) {}, -1 },
    { "a disk and the network device moved", [](BBS_TABLE *) {},
      [](BBS_TABLE *T) {
        T[5] = T[1];
        T[1] = Emu::Legacy::EmptyBbsTable (1)[0];
        T[24] = T[21];
        T[21] = Emu::Legacy::EmptyBbsTable (1)[0];
      }, -1 },
    { "a disk appears", [](BBS_TABLE *T) { T[2].BootPriority = BBS_IGNORE_ENTRY; }, [](BBS_TABLE *) {}, -1 },
    { "a disk is gone", [](BBS_TABLE *) {}, [](BBS_TABLE *T) { T[2].BootPriority = BBS_IGNORE_ENTRY; }, 1 },
  };
  const std::vector<Emu::SavedVariable>  Empty = Emu::SaveVariables ();
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Emu::RestoreVariables (Empty);
    Bios->Table = Table;
    Case.Before (Bios->Table.data ());
    BootOption::RefreshLegacyBootOptions ();
    std::vector<UINT16>  Kept = BootOrder ();
    ASSERT_GE (Kept.size (), 4u);
    std::vector<UINT8>  Priorities;
    for (std::size_t Index = 0; Index < Kept.size (); ++Index) {
      Priorities.push_back (static_cast<UINT8>(Index + 1));
    }

    Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, LegacyOrderRecord (Kept, Priorities));
    if (Case.Gone >= 0) {
      Kept.erase (Kept.begin () + Case.Gone);
    }

    Case.After (Bios->Table.data ());
    Emu::KeepAllocations ();
    const std::vector<Emu::SavedVariable>  Start = Emu::SaveVariables ();

    using Sweep = void (*)(const std::function<void (std::size_t)> &, std::size_t);
    for (Sweep FailEachInTurn : { Sweep{ Emu::FailEachAllocationInTurn }, Sweep{ Emu::FailEachVariableWriteInTurn } }) {
      FailEachInTurn ([&](std::size_t FailingIndex) {
        Emu::RestoreVariables (Start);
        BootOption::RefreshLegacyBootOptions ();
        EXPECT_TRUE (Emu::Devices::OrphanedBootNumbers ().empty ()) << "failure " << FailingIndex;
        EXPECT_TRUE (Emu::Devices::LostBootNumbers (Kept).empty ()) << "failure " << FailingIndex;
        std::vector<std::u16string>  Names;
        for (UINT16 Number : BootOrder ()) {
          Names.push_back (Description (Number));
        }

        std::sort (Names.begin (), Names.end ());
        EXPECT_EQ (std::adjacent_find (Names.begin (), Names.end ()), Names.end ()) << "failure " << FailingIndex << ": a device got a second option";
        std::vector<UINT16>  Legacy = LegacyOrderNumbers ();
        for (UINT16 Number : Kept) {
          EXPECT_NE (std::find (Legacy.begin (), Legacy.end (), Number), Legacy.end ())
            << "failure " << FailingIndex << ": Boot" << Number << " left the legacy order";
        }
      }, 10000);
    }
  }
}

} // namespace
} // namespace LegacyBootTest
