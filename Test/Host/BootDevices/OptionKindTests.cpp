/** @file
  Kind of an option's device (USB, removable, network), presence of its
  device, and the encrypted-disk test.
**/
#include "BootDevicesFixture.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

#include <cstring>

namespace BootDevicesTest {
namespace {

using namespace BootOption;

/// A record over a path the test owns (the record does not free it here).
struct Option {
  // Record holds bare pointers into Path and Data, so it is valid no longer than this object and
  // neither buffer may be resized after construction.
  LoadOption  Record{};
  Bytes       Path;
  Bytes       Data;

  // The buffers are filled in the initializer list and the record is pointed at them in the body,
  // so the addresses taken are those of the members and not of the arguments.
  Option (const Bytes &PathBytes, UINT32 VendorFlags = 0, Bytes OptionalData = {})
    : Path (PathBytes), Data (std::move (OptionalData))
  {
    Record.FilePath         = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data ());
    Record.VendorFlags      = VendorFlags;
    // An empty vector may still return a non-null address, so the absence of optional data is made
    // an explicit null pointer with size 0.
    Record.OptionalData     = Data.empty () ? nullptr : Data.data ();
    Record.OptionalDataSize = UINT32 (Data.size ());
  }

  // Turns the path text into bytes and passes them on, so both ways of building an option share
  // one place where the pointers are set.
  Option (const std::u16string &PathText, UINT32 VendorFlags = 0, Bytes OptionalData = {})
    : Option (Emu::DevicePathBytes (Emu::DevicePathFromText (PathText)), VendorFlags, std::move (OptionalData))
  {
  }

  /// A copy points at its own buffers.
  Option (const Option &Other) : Option (Other.Path, Other.Record.VendorFlags, Other.Data) {}
  // Memberwise assignment would copy the pointers in Record, leaving it aimed at the buffers of
  // the other option.
  Option &operator= (const Option &) = delete;
};

/// A legacy (BBS) option path: BBS node of DeviceType, then the end.
Bytes
LegacyPath (UINT16 DeviceType, std::size_t NodeLength = 8)
{
  // The header is type, subtype and a little-endian length, followed by the 16-bit device type and
  // two zero bytes. LegacyPath (5) gives 05 01 08 00 05 00 00 00 and then the end node. NodeLength
  // is stored in the low length byte alone, so it must stay below 256.
  Bytes  Path{ BBS_DEVICE_PATH, BBS_BBS_DP, UINT8 (NodeLength), 0, UINT8 (DeviceType), UINT8 (DeviceType >> 8), 0, 0 };
  // A NodeLength of 4 cuts the node down to its header. The device type is then gone, and a reader
  // that fetched it without checking the length would read the end node instead.
  Path.resize (NodeLength);
  Path.insert (Path.end (), { 0x7F, 0xFF, 4, 0 });
  return Path;
}

TEST_F (BootDevices, OptionKinds) {
  constexpr char16_t  kSata[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";
  struct Case {
    const char *What;
    Option     Opt;
    bool       Usb;
    bool       Removable;
    bool       Network;
  };
  // No row expects more than one kind. The removable kind is a value and not a single bit: 0x18
  // contains 0x8 and is still refused, while 0x8 | 0x3 | 0x08000000 is accepted because the
  // additional bits are ignored. A USB path wins over the removable flag. An IP node makes a
  // network option when it ends the path; with a URI behind it the flag decides again. A legacy
  // entry is USB for the values 18 and 20, read from at least two data bytes.
  const Case  Cases[] = {
    { "removable-media option", Option (kSata, 0x8), false, true, false },
    { "removable with platform bits", Option (kSata, 0x8 | 0x3 | 0x08000000), false, true, false },
    { "VendorFlags 0x18 is not removable", Option (kSata, 0x18), false, false, false },
    { "fixed-disk option", Option (kSata, 0x10), false, false, false },
    { "no kind", Option (kSata, 0x0), false, false, false },
    { "USB device node", Option (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", 0x8), true, false, false },
    { "USB class node", Option (u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)", 0x8), true, false, false },
    { "IPv4 at the end", Option (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)", 0x8), false, false, true },
    { "IPv6 at the end", Option (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv6(::)", 0x8), false, false, true },
    { "IPv4 before a URI", Option (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)/Uri()", 0x8), false, true, false },
    { "legacy USB (18)", Option (LegacyPath (5), 0x8, Bytes{ 18, 0 }), true, false, false },
    { "legacy USB (20)", Option (LegacyPath (5), 0x8, Bytes{ 20, 0, 7 }), true, false, false },
    { "legacy 21 is not USB", Option (LegacyPath (5), 0x8, Bytes{ 21, 0 }), false, true, false },
    { "legacy one data byte", Option (LegacyPath (5), 0x8, Bytes{ 18 }), false, true, false },
    { "legacy embedded network", Option (LegacyPath (6), 0x8), false, false, false },
    { "legacy BBS node without a device type", Option (LegacyPath (6, 4), 0x8), false, true, false },
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // The functions return the firmware's BOOLEAN, which is an integer type. Converting it to bool
    // accepts any nonzero value as true and makes a failed comparison readable.
    EXPECT_EQ (bool (IsUsbOption (&Case.Opt.Record)), Case.Usb);
    EXPECT_EQ (bool (IsRemovableDeviceOption (&Case.Opt.Record)), Case.Removable);
    EXPECT_EQ (bool (IsNetworkOption (&Case.Opt.Record)), Case.Network);
  }
}

TEST_F (BootDevices, PresenceOfTheOptionsDevice) {
  auto    &Drive = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Image ("gpt-disk.img"));
  // The recursive connect creates the partition handles and binds the file systems on them.
  // PartitionsOf depends on it and has to come afterwards.
  gBS->ConnectController (Drive.Handle, nullptr, nullptr, TRUE);
  auto    Partitions = PartitionsOf (Drive.Handle);
  Option  OnDisk (PathOf (Partitions[0]) + u"/\\EFI\\QZ\\LOADER.EFI");
  // No device exists at port 3, so this option differs from the first one by its hardware and not
  // by its file.
  Option  Elsewhere (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x3,0xFFFF,0x0)/\\EFI\\QZ\\LOADER.EFI");

  EFI_BLOCK_IO_PROTOCOL  *BlockIo = nullptr;
  EXPECT_TRUE (FindBlockIoForOption (&OnDisk.Record, &BlockIo));
  EXPECT_NE (BlockIo, nullptr);
  // The output pointer is optional: a caller that just wants to know whether the device is there
  // passes null.
  EXPECT_FALSE (FindBlockIoForOption (&Elsewhere.Record, nullptr));
  // The disk's own path is also a prefix of the option path, but the lookup has to return the
  // partition, whose path matches further.
  EXPECT_EQ (FindBlockIoHandleForOption (&OnDisk.Record), Partitions[0]);

  //
  // The FAT file systems sit on block devices: only a file system without
  // block I/O counts for FindFileSystemForOption.
  //
  EXPECT_FALSE (FindFileSystemForOption (&OnDisk.Record));
  EFI_HANDLE  Virtual = Emu::AddDevicePathHandle (u"VenHw(3B1B6F2A-2D0F-4C85-8A8B-6E1E0E2A9A51)");
  // The virtual handle borrows the working interface of the first partition. It has a file system
  // and no block I/O, which is the combination that the lookup accepts.
  Emu::InstallProtocol (gEfiSimpleFileSystemProtocolGuid, Emu::ProtocolOn (Partitions[0], gEfiSimpleFileSystemProtocolGuid), Virtual);
  Option  OnVirtual (u"VenHw(3B1B6F2A-2D0F-4C85-8A8B-6E1E0E2A9A51)/\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_TRUE (FindFileSystemForOption (&OnVirtual.Record));

  Option  Network (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)");
  EXPECT_FALSE (FindLoadFileForOption (&Network.Record));
  // The lookup asks whether the protocol is present and does not call it, so the address of a
  // single byte serves as the interface. An implementation that called through it would crash
  // here.
  UINT8  LoadFile = 0;
  Emu::InstallProtocol (gEfiLoadFileProtocolGuid, &LoadFile,
                        Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)"));
  // The protocol sits on the MAC path, which is a leading part of the option's path. The IPv4 node
  // left over at the end does not prevent the match.
  EXPECT_TRUE (FindLoadFileForOption (&Network.Record));

  // A BBS path names a kind of device and no device path in the system, so there is no handle to
  // find.
  Option  Legacy (LegacyPath (2));
  EXPECT_EQ (FindBlockIoHandleForOption (&Legacy.Record), nullptr);
  // The borrowed interface is taken off the virtual handle again, so that no handle keeps a
  // pointer that belongs to the partition's file system.
  gBS->UninstallProtocolInterface (Virtual, &gEfiSimpleFileSystemProtocolGuid, Emu::ProtocolOn (Virtual, gEfiSimpleFileSystemProtocolGuid));
}

// A short-form path starts at the partition node and says nothing about the controller, so the
// lookup has to identify the partition itself. The second partition is used because a lookup that
// just took the first one would otherwise pass.
TEST_F (BootDevices, PartitionShortFormOptionFindsItsBlockDevice) {
  auto    &Drive = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Image ("gpt-disk.img"));
  gBS->ConnectController (Drive.Handle, nullptr, nullptr, TRUE);
  auto    Partitions = PartitionsOf (Drive.Handle);
  Option  Short (ShortForm (HardDriveNode (Partitions[1]), u"\\EFI\\OTHER\\OS.EFI"));
  EXPECT_EQ (FindBlockIoHandleForOption (&Short.Record), Partitions[1]);
}

// ---------------------------------------------------------------------------
// Encrypted disks
// ---------------------------------------------------------------------------

TEST_F (BootDevices, BitLockerPartitionInEntryThreeOfAFixedMbrDisk) {
  // The removable row uses the same image as the first one, so the medium alone turns the answer
  // to false. The last row repeats the first with a 4096-byte buffer alignment, which a read into
  // an arbitrary pool buffer would not satisfy.
  const struct {
    const char *Image;
    bool       Removable;
    bool       Encrypted;
    UINT32     IoAlign;   ///< the controller's buffer alignment
  } Cases[] = {
    { "mbr-encrypted.img", false, true, 0 },
    { "mbr-encrypted.img", true, false, 0 },
    { "mbr-plain.img", false, false, 0 },
    { "gpt-disk.img", false, false, 0 },
    { "mbr-encrypted.img", false, true, 0x1000 },
  };
  unsigned  Port = 0;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Image) + (Case.Removable ? " removable" : " fixed") + " aligned " + std::to_string (Case.IoAlign));
    std::u16string  Path = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x" + std::u16string (1, u"0123456789"[Port++]) + u",0xFFFF,0x0)";
    auto            &Drive = Emu::Devices::AddBlockDevice (Path, Image (Case.Image), Case.Removable);
    // The alignment is set before the drivers connect, so they see it from their first read on.
    Drive.Media.IoAlign = Case.IoAlign;
    gBS->ConnectController (Drive.Handle, nullptr, nullptr, TRUE);
    auto            Partitions = PartitionsOf (Drive.Handle);
    // The checks below use Partitions[0], so a disk on which no partition was found has to stop
    // the test here.
    ASSERT_FALSE (Partitions.empty ());

    EFI_BLOCK_IO_PROTOCOL  *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Emu::ProtocolOn (Drive.Handle, gEfiBlockIoProtocolGuid));
    // The disk-level check is compared for fixed disks alone. The removable case is judged through
    // the options below.
    if (!Case.Removable) {
      EXPECT_EQ (bool (DiskHasEncryptedVolume (BlockIo)), Case.Encrypted);
    }

    Option  Full (PathOf (Partitions[0]) + u"/\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_EQ (bool (OptionTargetsEncryptedDisk (&Full.Record)), Case.Encrypted);

    //
    // Only one disk is present at a time: a short form then names this one.
    //
    Option  Short (ShortForm (HardDriveNode (Partitions[0]), u"\\EFI\\BOOT\\BOOTX64.EFI"));
    EXPECT_EQ (bool (OptionTargetsEncryptedDisk (&Short.Record)), Case.Encrypted);
    Unplug (Drive);
  }
}

TEST_F (BootDevices, EncryptedVolumeSignatureFields) {
  Bytes  Sector = Image ("mbr-encrypted.img");
  // Removes 4096 sectors of 512 bytes, which is 2,097,152 bytes, so that sector 4096 of the image
  // starts at index 0. After the resize the offsets below are offsets within that boot sector.
  Sector.erase (Sector.begin (), Sector.begin () + 4096 * 512);
  Sector.resize (512);
  ASSERT_TRUE (IsEncryptedVolumeBootSector (Sector.data ()));

  // One bit is flipped per pass in a fresh copy, so a rejection can come from that byte alone. The
  // offsets include both ends of the longer fields, such as 3 and 10 for the eight-byte OEM name
  // and 32 and 35 for the 32-bit sector count, so a comparison that is too short is noticed.
  for (std::size_t Offset : { 3, 6, 10, 14, 17, 20, 22, 23, 32, 35 }) {
    SCOPED_TRACE (Offset);
    Bytes  Changed = Sector;
    Changed[Offset] ^= 0x01;
    EXPECT_FALSE (IsEncryptedVolumeBootSector (Changed.data ()));
  }

  // These bytes lie beside or between the checked ones: 31 and 36 enclose the field at 32 to 35,
  // and 13 comes just before 14. They must not influence the answer, and neither must byte 510 of
  // the boot sector's end mark.
  for (std::size_t Offset : { 0, 11, 13, 21, 24, 31, 36, 510 }) {
    SCOPED_TRACE (Offset);
    Bytes  Changed = Sector;
    Changed[Offset] ^= 0x01;
    EXPECT_TRUE (IsEncryptedVolumeBootSector (Changed.data ())) << "not part of the signature";
  }
}

TEST_F (BootDevices, OptionPathMatchesDiskByPciAlignmentAndContainment) {
  // The disk's nodes must appear in the option path in the same order, and the option may go on
  // after them, for example with a partition node. The last row has no PCI part and still matches,
  // so the disk path need not stand at the start. Swapped PCI nodes do not match, nor does a disk
  // path that is longer than the option's.
  const struct {
    const char16_t *Disk;
    const char16_t *Option;
    bool           Matches;
  } Cases[] = {
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x400)", true },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x400)", false },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x3)/Sata(0x0,0xFFFF,0x0)", false },
    { u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)",
      u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)/HD(1,MBR,0x1,0x800,0x400)", true },
    { u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)", u"PciRoot(0x0)/Pci(0x0,0x0)/Pci(0x1C,0x0)", false },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/Sata(0x0,0xFFFF,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false },
    { u"Sata(0x0,0xFFFF,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", true },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Disk) + " in " + Emu::Utf8 (Case.Option));
    EXPECT_EQ (bool (OptionPathMatchesDisk (Emu::DevicePathFromText (Case.Disk), Emu::DevicePathFromText (Case.Option))), Case.Matches);
  }
}

} // namespace
} // namespace BootDevicesTest
