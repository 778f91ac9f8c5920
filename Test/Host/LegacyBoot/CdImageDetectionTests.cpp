/** @file
  CD image detection: the block device behind a BBS entry and the El Torito
  structures on its medium, on ISO images made by xorriso.
**/
#include "LegacyBootFixture.h"
#include "LegacyBootInternal.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

namespace LegacyBootTest {
namespace {

// Puts ISO images on emulated SATA and USB drives and checks both halves of the detection:
// FindCdBlockIo, which matches a BBS entry to a block device, and IsBootableCdImage, which also
// needs a bootable El Torito image on the medium. The media change test calls
// ReadBootCatalogLocation directly, with the drive's ReadBlocks replaced by a counting hook. Loops
// that reuse a device path remove the block I/O protocol after each pass, so that a search cannot
// find the drive of an earlier one.
constexpr char16_t  kSataCdPath[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";
constexpr char16_t  kUsbCdPath[]  = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)";

/// The SATA CD drive on port 1 of 00:1F.2, as its BBS entry names it.
BBS_TABLE
SataCdEntry ()
{
  // Bit 4 of IBV1 says that a port is given and the other bits hold it: 0x11 without bit 4 is port
  // 1, as in kSataCdPath.
  return BbsEntry (BBS_CDROM, 0, 0x1F, 2, 0x10 | 1);
}

BBS_TABLE
UsbEntry ()
{
  return BbsEntry (BBS_USB, 0, 0x14, 0);
}

/// Inquiry data whose peripheral device type byte is Type.
Bytes
Inquiry (UINT8 Type)
{
  // 36 bytes is the length of standard SCSI inquiry data; everything but the type byte stays zero.
  Bytes  Data (36, 0);
  Data[0] = Type;
  return Data;
}

using CdImage = LegacyBoot;

TEST_F (CdImage, SataDriveFoundByPortOfIbv1AndBootableImageAccepted)
{
  struct Case {
    const char  *Name;
    std::string Image;
    BBS_TABLE   Entry;
    bool        Removable;
    bool        Found;
    bool        Bootable;
  };
  // The second and third rows are found but not bootable, which keeps the two results apart. The
  // later rows use the bootable image, so their refusal comes from the device match alone: 0x10 |
  // 2, for example, asks for port 2 while the drive is on port 1.
  const Case  Cases[] = {
    { "bootable El Torito image", "cd-bootable.iso", SataCdEntry (), true, true, true },
    { "initial entry not bootable", "cd-not-bootable.iso", SataCdEntry (), true, true, false },
    { "ISO 9660 without El Torito", "cd-data.iso", SataCdEntry (), true, true, false },
    { "IBV1 bit 4 clear: no port to compare", "cd-bootable.iso", BbsEntry (BBS_CDROM, 0, 0x1F, 2, 1), true, false, false },
    { "another SATA port", "cd-bootable.iso", BbsEntry (BBS_CDROM, 0, 0x1F, 2, 0x10 | 2), true, false, false },
    { "another PCI function", "cd-bootable.iso", BbsEntry (BBS_CDROM, 0, 0x1F, 5, 0x10 | 1), true, false, false },
    { "fixed medium", "cd-bootable.iso", SataCdEntry (), false, false, false },
    // Bits 5-15 of IBV1 are port bits too: port 0x21 is 0x31 & 0xFFEF.
    { "port with bit 5", "cd-bootable.iso", BbsEntry (BBS_CDROM, 0, 0x1F, 2, 0x31), true, false, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    Emu::Devices::BlockDevice  &Cd    = Disk (kSataCdPath, C.Image, C.Removable, 2048);
    EFI_BLOCK_IO_PROTOCOL      *Found = BootOption::FindCdBlockIo (&C.Entry, FALSE);
    EXPECT_EQ (Found != nullptr, C.Found);
    if (C.Found) {
      EXPECT_EQ (Found, Emu::ProtocolOn (Cd.Handle, gEfiBlockIoProtocolGuid));
    }

    EXPECT_EQ (BootOption::IsBootableCdImage (&C.Entry, FALSE), C.Bootable);
    // The drivers let go of the block I/O protocol before it is uninstalled; the next row then
    // adds its own drive at the same path.
    Emu::Devices::DisconnectBlockDevices ();
    gBS->UninstallProtocolInterface (Cd.Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Cd.Handle, gEfiBlockIoProtocolGuid));
  }
}

TEST_F (CdImage, SataPortWithBitFiveMatchesWhenThePortHasIt)
{
  Disk (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x21,0xFFFF,0x0)", "cd-bootable.iso", true, 2048);
  // The counterpart of the last row above: 0x31 without bit 4 is 0x21, which equals the port in
  // this path, so a high port is accepted when it matches.
  BBS_TABLE  Entry = BbsEntry (BBS_CDROM, 0, 0x1F, 2, 0x31);
  EXPECT_TRUE (BootOption::IsBootableCdImage (&Entry, FALSE));
}

TEST_F (CdImage, UsbDeviceAcceptedOnlyAsOpticalByItsInquiryType)
{
  struct Case {
    UINT8 Type;
    bool  Accepted;
  };
  // SCSI types 5 (CD/DVD) and 7 (optical memory) pass, and 0 (disk) does not. 0x85 has 5 in its
  // low five bits, so its refusal shows that those bits alone do not decide.
  for (const Case &C : { Case{ 5, true }, Case{ 7, true }, Case{ 0, false }, Case{ 0x85, false } }) {
    SCOPED_TRACE (static_cast<int>(C.Type));
    Emu::Devices::BlockDevice  &Stick = Disk (kUsbCdPath, "cd-bootable.iso", true, 2048);
    Emu::Devices::AddDiskInfo (Stick.Handle, gEfiDiskInfoUsbInterfaceGuid, Inquiry (C.Type));
    BBS_TABLE  Entry = UsbEntry ();
    EXPECT_EQ (BootOption::FindCdBlockIo (&Entry, TRUE) != nullptr, C.Accepted);
    EXPECT_EQ (BootOption::IsBootableCdImage (&Entry, TRUE), C.Accepted);
    // Without the USB flag the USB node does not match.
    EXPECT_EQ (BootOption::FindCdBlockIo (&Entry, FALSE), nullptr);
    Emu::Devices::DisconnectBlockDevices ();
    gBS->UninstallProtocolInterface (Stick.Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Stick.Handle, gEfiBlockIoProtocolGuid));
  }
}

TEST_F (CdImage, UsbDeviceWithoutUsbDiskInfoIsNotAccepted)
{
  Emu::Devices::BlockDevice  &Stick = Disk (kUsbCdPath, "cd-bootable.iso", true, 2048);
  // The inquiry data would pass, but it is offered under the AHCI interface GUID, so only the kind
  // of disk info can cause the refusal.
  Emu::Devices::AddDiskInfo (Stick.Handle, gEfiDiskInfoAhciInterfaceGuid, Inquiry (5));
  BBS_TABLE  Entry = UsbEntry ();
  EXPECT_EQ (BootOption::FindCdBlockIo (&Entry, TRUE), nullptr);
}

// -- A drive whose medium changed between the probe and the read.

struct MediaChange {
  // The drive's own ReadBlocks, called once the failures are used up and put back at the end of
  // each pass.
  EFI_BLOCK_READ  Read      = nullptr;
  std::size_t     Calls     = 0;
  std::size_t     FailFirst = 0;    ///< calls answered with EFI_MEDIA_CHANGED
  UINT32          NewMediaId = 7;
};
MediaChange  gMediaChange;

EFI_STATUS EFIAPI
ReadAfterMediaChange (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
{
  // The count goes up before the comparison: with FailFirst 1, call 1 fails and call 2 is passed
  // on.
  if (++gMediaChange.Calls <= gMediaChange.FailFirst) {
    // Every failure sets another id, 8 and then 9, so a retry has to fetch the id from the media
    // again.
    This->Media->MediaId = gMediaChange.NewMediaId + static_cast<UINT32>(gMediaChange.Calls);
    // Overwrites the buffer so that data from a failed read cannot pass for a boot record.
    std::memset (Buffer, 0xA5, Size);
    return EFI_MEDIA_CHANGED;
  }

  return gMediaChange.Read (This, MediaId, Lba, Size, Buffer);
}

TEST_F (CdImage, BootRecordReadOnceMoreAfterMediaChanged)
{
  for (std::size_t Failures : { 1u, 2u }) {
    SCOPED_TRACE (Failures);
    Emu::Devices::BlockDevice  &Cd      = Disk (kSataCdPath, "cd-bootable.iso", true, 2048);
    auto                       *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Emu::ProtocolOn (Cd.Handle, gEfiBlockIoProtocolGuid));
    // The original pointer is saved before the hook replaces it; otherwise the hook would call
    // itself. The assignment also resets the call count.
    gMediaChange = { BlockIo->ReadBlocks, 0, Failures };
    BlockIo->ReadBlocks = ReadAfterMediaChange;

    UINT32  Lba = 0;
    // One failure: the second read with the new media id is used; two: the
    // descriptor is not read.
    EXPECT_EQ (BootOption::ReadBootCatalogLocation (BlockIo, &Lba), Failures == 1);
    // Two calls in both passes: one retry is made, and a second failure does not lead to a third
    // read.
    EXPECT_EQ (gMediaChange.Calls, 2u);
    if (Failures == 1) {
      Bytes  Iso = Image ("cd-bootable.iso");
      UINT32 Expected;
      // The El Torito boot record is sector 17, and its catalog pointer is the 32-bit value at
      // byte 71, offset 34887 in the image. That offset is not aligned, hence the copy.
      std::memcpy (&Expected, Iso.data () + 17 * 2048 + 71, sizeof (Expected));
      EXPECT_EQ (Lba, Expected);
    }

    BlockIo->ReadBlocks = gMediaChange.Read;
    Emu::Devices::DisconnectBlockDevices ();
    gBS->UninstallProtocolInterface (Cd.Handle, &gEfiBlockIoProtocolGuid, BlockIo);
  }
}

TEST_F (CdImage, CatalogReadFailureIsNotBootable)
{
  // A catalog pointer past the end of the medium.
  Bytes  Iso = Image ("cd-bootable.iso");
  // Ten blocks beyond the block count, so the boot record stays readable and only the catalog read
  // fails. The drive is therefore still found below.
  UINT32 Past = static_cast<UINT32>(Iso.size () / 2048 + 10);
  std::memcpy (Iso.data () + 17 * 2048 + 71, &Past, sizeof (Past));
  Emu::Devices::AddBlockDevice (kSataCdPath, Iso, true, 2048);
  BBS_TABLE  Entry = SataCdEntry ();
  EXPECT_NE (BootOption::FindCdBlockIo (&Entry, FALSE), nullptr);
  EXPECT_FALSE (BootOption::IsBootableCdImage (&Entry, FALSE));
}

TEST_F (CdImage, NoAllocationLeaksOrFailsSilently)
{
  Disk (kSataCdPath, "cd-bootable.iso", true, 2048);
  BBS_TABLE  Entry = SataCdEntry ();
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    BOOLEAN  Bootable = BootOption::IsBootableCdImage (&Entry, FALSE);
    // The result must be TRUE exactly when no allocation failed; an injected failure has to end in
    // FALSE.
    EXPECT_EQ (Bootable, !Emu::AllocationFailureInjected ());
  });
}

} // namespace
} // namespace LegacyBootTest
