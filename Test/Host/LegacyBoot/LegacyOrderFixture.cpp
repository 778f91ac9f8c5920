/** @file
  Fixture of the legacy boot device order tests.
**/
#include "LegacyOrderFixture.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/DiskInfo.h>
}

#include <cstring>

namespace LegacyBootTest {

// Sets up the emulated platform the order tests run on and reads back the boot options stored
// there. SetUp installs PCI functions and a BBS table first, then disks and strings, because the
// string setters write through Bios into the installed table. The numbers BootOrder returns are
// what Description and BbsIndex take to load each stored option.
std::u16string
AhciDiskPath (UINT16 Port)
{
  return u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(" + std::u16string (1, static_cast<char16_t>(u'0' + Port)) + u",0xFFFF,0x0)";
}

// Joins the BBS node, the nodes of PathText, Extra and one end node, so Extra lands just before
// the end.
Bytes
LegacyPath (UINT16 DeviceType, UINT16 StatusFlag, const std::string &Description, const std::u16string &PathText, const Bytes &Extra)
{
  Bytes  Path{ BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, static_cast<UINT8>(DeviceType), static_cast<UINT8>(DeviceType >> 8),
               static_cast<UINT8>(StatusFlag), static_cast<UINT8>(StatusFlag >> 8) };
  Path.insert (Path.end (), Description.begin (), Description.end ());
  Path.push_back (0);
  // Set before the path is appended, because the length covers the BBS node only: "Harddisk" gives
  // 8 + 8 + 1 = 17. Only the low byte is written, so a description may have at most 246
  // characters.
  Path[2] = static_cast<UINT8>(Path.size ());
  Bytes  Rest = Emu::DevicePathBytes (Emu::DevicePathFromText (PathText));
  // Drops the 4-byte end node, which would otherwise end the path before Extra.
  Rest.resize (Rest.size () - 4);
  Path.insert (Path.end (), Rest.begin (), Rest.end ());
  Path.insert (Path.end (), Extra.begin (), Extra.end ());
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

void
LegacyOrder::SetUp ()
{
  Recovery::SetUp ();
  AllowBoots ();
  Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x1F,0x2)", 0x01, 0x06, 0x01);
  Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x19,0x0)", 0x02, 0x00, 0x00);
  std::vector<BBS_TABLE>  Table = Emu::Legacy::EmptyBbsTable (32);
  for (UINT16 Port = 0; Port < 4; ++Port) {
    // Port 2 becomes entry 3 with IBV1 0x12.
    Table[1 + Port] = BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0x10 | Port, 0xFFFF);
  }

  Table[17] = BbsEntry (BBS_USB, 0, 0x14, 0);
  Table[18] = BbsEntry (BBS_CDROM, 0, 0x14, 0);
  Table[21] = BbsEntry (BBS_EMBED_NETWORK, 0, 0x19, 0);
  Bios = &Emu::Legacy::InstallLegacyBios (Table);
  // Ports 2 and 3 keep their table entries but get no disk handle here.
  AddAhciDisk (0);
  AddAhciDisk (1);
  SetMfg (1, "QEMU HARDDISK");
  SetMfg (2, "QEMU HARDDISK");
  SetDesc (2, "Port 1");
  SetMfg (21, "iPXE");
  SetDesc (21, "PCI 00:19.0");
}

// Hands out offsets in sequence and never reuses one: after "QEMU HARDDISK" at 0 the next string
// starts at 14.
UINT16
LegacyOrder::PutString (const std::string &Text)
{
  UINT16  Offset = NextString;
  NextString = static_cast<UINT16>(NextString + Text.size () + 1);
  Emu::Legacy::Poke (kStringSegment * 16 + Offset, Bytes (Text.c_str (), Text.c_str () + Text.size () + 1));
  return Offset;
}

void
LegacyOrder::SetMfg (UINT16 Index, const std::string &Text)
{
  Bios->Table[Index].MfgStringOffset  = PutString (Text);
  Bios->Table[Index].MfgStringSegment = kStringSegment;
}

void
LegacyOrder::SetDesc (UINT16 Index, const std::string &Text)
{
  Bios->Table[Index].DescStringOffset  = PutString (Text);
  Bios->Table[Index].DescStringSegment = kStringSegment;
}

EFI_HANDLE
LegacyOrder::AddAhciDisk (UINT16 Port)
{
  EFI_HANDLE  Disk = Emu::AddDevicePathHandle (AhciDiskPath (Port));
  Emu::Devices::AddDiskInfo (Disk, gEfiDiskInfoAhciInterfaceGuid, Bytes (512, 0));
  return Disk;
}

std::vector<UINT16>
LegacyOrder::BootOrder ()
{
  std::optional<Bytes>  Value = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid);
  std::vector<UINT16>   Numbers;
  // Little-endian pairs: 04 00 02 00 gives 4, 2. A missing variable gives an empty list, and an
  // odd last byte is dropped.
  for (std::size_t Index = 0; Value && (Index + 1 < Value->size ()); Index += 2) {
    Numbers.push_back (static_cast<UINT16>((*Value)[Index] | ((*Value)[Index + 1] << 8)));
  }

  return Numbers;
}

std::u16string
LegacyOrder::Description (UINT16 Number)
{
  BootOption::LoadOption  Option{};
  if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
    return u"<none>";
  }

  std::u16string  Text = Emu::U16 (Option.Description);
  BootOption::ReleaseLoadOption (&Option);
  return Text;
}

// Returns 0xFFFF both for an unreadable option and for one with less than two bytes of optional
// data.
UINT16
LegacyOrder::BbsIndex (UINT16 Number)
{
  BootOption::LoadOption  Option{};
  if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
    return 0xFFFF;
  }

  UINT16  Index = 0xFFFF;
  if (Option.OptionalDataSize >= 2) {
    std::memcpy (&Index, Option.OptionalData, 2);
  }

  BootOption::ReleaseLoadOption (&Option);
  return Index;
}

} // namespace LegacyBootTest
