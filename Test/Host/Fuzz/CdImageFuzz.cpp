/** @file
  El Torito detection on a legacy CD drive's medium. Input mapping: byte 0
  bit 0 picks the block size (0: 2048, 1: 512), bit 1 the drive (0: a SATA
  CD drive on port 1 of 00:1F.2, 1: a USB device at position 18 whose
  inquiry data answers peripheral type 5), bit 2 a fixed medium instead of
  a removable one; the rest is the medium from block 0, padded with zeros
  to whole blocks and at least 18 of them (block 17 always exists; reads
  past the end fail as the drive's do).

  Checks: the answer is exactly what the medium holds (the boot record
  volume descriptor in block 17, the boot catalog it points to with its
  validation entry's header and key bytes and a bootable initial entry, on
  a removable medium), computed here from the bytes; the medium is not
  written; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>

#include "LegacyBootInternal.h"

extern "C" {
#include <Protocol/DiskInfo.h>
}

#include <cstring>

namespace {

/// What the medium says, read from the bytes as the El Torito format lays
/// them out.
bool
HoldsBootableImage (const Emu::Bytes &Medium, size_t BlockSize)
{
  const size_t  Descriptor = 17 * BlockSize;
  if ((std::memcmp (&Medium[Descriptor + 1], "CD001", 5) != 0) ||
      (std::memcmp (&Medium[Descriptor + 7], "EL TORITO SPECIFICATION", 23) != 0))
  {
    return false;
  }

  uint32_t  CatalogLba;
  std::memcpy (&CatalogLba, &Medium[Descriptor + 71], sizeof (CatalogLba));
  if ((uint64_t (CatalogLba) + 1) * BlockSize > Medium.size ()) {
    return false;
  }

  const uint8_t  *Catalog = &Medium[size_t (CatalogLba) * BlockSize];
  return (Catalog[0] == 0x01) && (Catalog[30] == 0x55) && (Catalog[31] == 0xAA) && (Catalog[32] == 0x88);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  uint8_t      Choice    = In.Byte ();
  size_t       BlockSize = (Choice & 1) ? 512 : 2048;
  bool         Usb       = (Choice & 2) != 0;
  bool         Removable = (Choice & 4) == 0;
  Emu::Bytes   Medium    = In.Rest ();
  size_t       Blocks    = (Medium.size () + BlockSize - 1) / BlockSize;
  Medium.resize (((Blocks < 18) ? 18 : Blocks) * BlockSize, 0);

  BBS_TABLE  Entry{};
  Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
  Entry.DeviceType   = Usb ? BBS_USB : BBS_CDROM;
  Entry.Device       = Usb ? 0x14 : 0x1F;
  Entry.Function     = Usb ? 0 : 2;
  Entry.IBV1         = Usb ? 0 : (0x10 | 1);

  bool  Bootable = false;
  Fuzz::OnFreshPlatform ([&] {
    auto  &Drive = Emu::Devices::AddBlockDevice (Usb ? u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)"
                                                     : u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)",
                                                 Medium, Removable, static_cast<UINT32>(BlockSize));
    if (Usb) {
      Emu::Bytes  Inquiry (36, 0);
      Inquiry[0] = 5;
      Emu::Devices::AddDiskInfo (Drive.Handle, gEfiDiskInfoUsbInterfaceGuid, Inquiry);
    }

    Bootable = BootOption::IsBootableCdImage (&Entry, Usb) ? true : false;
    Fuzz::Check (Drive.Image == Medium, "the medium was written");
  });
  Emu::Devices::Reset ();

  Fuzz::Check (Bootable == (Removable && HoldsBootableImage (Medium, BlockSize)),
               "the answer is not what the medium holds");
  return 0;
}
