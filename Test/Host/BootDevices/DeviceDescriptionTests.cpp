/** @file
  Descriptions of boot devices: USB strings, ATA IDENTIFY and SCSI INQUIRY
  data, NVMe controller names, supplied strings and device path shapes.
**/
#include "BootDevicesFixture.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

#include <algorithm>
#include <cstring>

namespace BootDevicesTest {
namespace {

using namespace BootOption;
using Emu::Devices::AddUsbDevice;
using Emu::Devices::StringDescriptor;
using Emu::Devices::UsbStrings;

/// Runs a builder and returns its text; "<none>" when it returns nothing.
std::u16string
Describe (DescriptionBuilder Builder, EFI_HANDLE Handle)
{
  CHAR16      *Description = nullptr;
  EFI_STATUS  Status       = Builder (Handle, &Description);
  // A builder must succeed exactly when it hands back a string. Success with a null pointer, or an
  // error that still sets one, fails here.
  EXPECT_EQ (Status == EFI_SUCCESS, Description != nullptr);
  if (Description == nullptr) {
    // With no string, the one status accepted is EFI_NOT_FOUND. A builder that runs out of memory
    // therefore fails in this helper, which is why the memory test calls the builders directly.
    EXPECT_EQ (Status, EFI_NOT_FOUND);
    return u"<none>";
  }

  // The text is copied before the pool buffer is freed, because the caller owns what a builder
  // returns and the result must outlive it.
  std::u16string  Text = Emu::U16 (Description);
  FreePool (Description);
  return Text;
}

/// The first answer of the builder table, as new options are named.
std::u16string
DescribeInTableOrder (EFI_HANDLE Handle)
{
  // Order decides the name: the loop stops at the first builder with an answer, so a later builder
  // is reached only when the ones before it return nothing.
  for (DescriptionBuilder Builder : DescriptionBuilders) {
    std::u16string  Text = Describe (Builder, Handle);
    if (Text != u"<none>") {
      return Text;
    }
  }

  return u"<none>";
}

// Text is taken by value because TidyDescription edits the buffer in place, and the caller's
// literal must stay untouched.
std::u16string
Tidy (std::u16string Text)
{
  TidyDescription (reinterpret_cast<CHAR16 *>(Text.data ()));
  // Going through c_str() cuts the result at the first null character. The string object keeps its
  // old size after the in-place edit, so returning Text itself would carry leftover characters and
  // fail the comparison.
  return std::u16string (Text.c_str ());
}

TEST_F (BootDevices, TidyDescriptionFoldsBlanks) {
  // Leading blanks vanish, while a run elsewhere shrinks to one blank, even at the end. That is
  // why many expected texts below end in a single blank.
  EXPECT_EQ (Tidy (u"   ACME   Stick  "), u"ACME Stick ");
  EXPECT_EQ (Tidy (u"ACME Stick"), u"ACME Stick");
  EXPECT_EQ (Tidy (u"    "), u"");
  EXPECT_EQ (Tidy (u""), u"");
  EXPECT_EQ (Tidy (u"a  b c   d"), u"a b c d");
}

// ---------------------------------------------------------------------------
// USB
// ---------------------------------------------------------------------------

TEST_F (BootDevices, UsbDescriptionFromStringDescriptors) {
  struct Case {
    const char16_t *Manufacturer;   // nullptr: no such string
    const char16_t *Product;
    const char16_t *Serial;
    const char16_t *Expected;
  };
  // Each string that is present is followed by a blank, so a missing or empty serial leaves "ACME
  // Stick " with the blank at its end. Only when nothing but blanks remains does the builder
  // report no description.
  const Case  Cases[] = {
    { u"ACME", u"Stick", nullptr, u"ACME Stick " },
    { u"ACME", u"Stick", u"0001", u"ACME Stick 0001" },
    { u"  Kingston ", u"DataTraveler  3.0", u"", u"Kingston DataTraveler 3.0 " },
    { nullptr, u"Stick", nullptr, u"Stick " },
    { nullptr, nullptr, nullptr, u"<none>" },
    { u"", u"", u"", u"<none>" },
    { u"  ", u" ", nullptr, u"<none>" },   // blank strings tidy to nothing
  };
  // Port picks one digit out of a ten-character literal, so it has to stay below 10. Starting at
  // 1, the seven cases use ports 1 to 7.
  unsigned  Port = 1;
  for (const Case &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Expected));
    EFI_USB_DEVICE_DESCRIPTOR     Device{};
    EFI_USB_INTERFACE_DESCRIPTOR  Interface{};
    UsbStrings                    Strings;
    // Texts and Indexes run in parallel, so both must keep the order manufacturer, product,
    // serial.
    const char16_t                *Texts[] = { Case.Manufacturer, Case.Product, Case.Serial };
    UINT8                         *Indexes[] = { &Device.StrManufacturer, &Device.StrProduct, &Device.StrSerialNumber };
    for (int Index = 0; Index < 3; ++Index) {
      // A null text leaves the descriptor field at 0, which in USB means that the device has no
      // such string. An empty text still gets an index and a descriptor, so the two situations are
      // tested apart.
      if (Texts[Index] != nullptr) {
        *Indexes[Index]              = UINT8 (Index + 1);
        Strings.Raw[UINT8 (Index + 1)] = StringDescriptor (Texts[Index]);
      }
    }

    // The port number gives each case a device path of its own, so a lookup by path cannot land on
    // the device of an earlier case.
    std::u16string  Path = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x" + std::u16string (1, u"0123456789"[Port++]) + u",0x0)";
    auto            &Usb = AddUsbDevice (Path, Device, Interface, Strings);
    EXPECT_EQ (Describe (UsbDescription, Usb.Handle), Case.Expected);
  }
}

TEST_F (BootDevices, UsbDescriptionOfAChildAndOfBrokenDescriptors) {
  EFI_USB_DEVICE_DESCRIPTOR  Device{};
  Device.StrManufacturer = 1;
  Device.StrProduct      = 2;
  Device.StrSerialNumber = 3;
  UsbStrings  Strings;
  Strings.Raw[1] = StringDescriptor (u"ACME");
  Strings.Raw[2] = StringDescriptor (u"Stick");
  // Byte 0 of a USB string descriptor is its length. A length of 40 announces (40 - 2) / 2 = 19
  // characters where only the five of "Stick" were supplied.
  Strings.Raw[2][0] = 40;                  // claims more than it holds
  // A length of 2 covers just the length and type bytes, so this is a well-formed descriptor with
  // no characters in it.
  Strings.Raw[3] = { 2, USB_DESC_TYPE_STRING };
  auto  &Usb = AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", Device, EFI_USB_INTERFACE_DESCRIPTOR{}, Strings);

  //
  // The partition of the stick: its path leads to the USB device.
  //
  EFI_HANDLE  Partition = Emu::AddDevicePathHandle (
    u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)");
  // Product and serial both drop out, which leaves the manufacturer and its blank. The partition
  // handle gives the same text as the device itself, as its path starts with the device's path.
  EXPECT_EQ (Describe (UsbDescription, Partition), u"ACME ");
  EXPECT_EQ (Describe (UsbDescription, Usb.Handle), u"ACME ");

  EXPECT_EQ (Describe (UsbDescription, Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)")), u"<none>");
}

TEST_F (BootDevices, UsbWithoutStringsFallsThroughToTheNextBuilder) {
  EFI_USB_DEVICE_DESCRIPTOR  Device{};
  // The string indexes are all zero here, so the USB builder has nothing to read and the table
  // moves on.
  auto  &Usb = AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", Device, EFI_USB_INTERFACE_DESCRIPTOR{});
  EXPECT_EQ (DescribeInTableOrder (Usb.Handle), u"USB Device");

  // The same handle changes its answer once a string is supplied, which shows that the supplied
  // description is asked for before the generic one.
  Emu::Devices::AddDescriptionString (Usb.Handle, u"Platform Card Reader");
  EXPECT_EQ (DescribeInTableOrder (Usb.Handle), u"Platform Card Reader");
}

// ---------------------------------------------------------------------------
// Disk Info
// ---------------------------------------------------------------------------

/// IDENTIFY data with Model in words 27..46 (each word's bytes swapped), Size bytes long.
Bytes
Identify (const std::string &Model, std::size_t Size = 512)
{
  Bytes        Data (Size, 0);
  // Model may have at most 40 characters. A longer one would make the unsigned subtraction wrap
  // around and ask for an impossible padding length.
  std::string  Padded = Model + std::string (40 - Model.size (), ' ');
  // Word 27 starts at byte 54. The second condition stops before a word that would not fit: with
  // Size 60, only bytes 54 to 59 are written. Swapping puts "QEMU" into the data as "EQUM".
  for (std::size_t Index = 0; (Index < 40) && (54 + Index + 1 < Size); Index += 2) {
    Data[54 + Index]     = UINT8 (Padded[Index + 1]);
    Data[54 + Index + 1] = UINT8 (Padded[Index]);
  }

  return Data;
}

/// INQUIRY data with the vendor (8 bytes) and product (16 bytes) fields, Size bytes long.
Bytes
Inquiry (const Bytes &Vendor, const Bytes &Product, std::size_t Size = 96)
{
  // The buffer starts at 96 bytes whatever Size is, so that both copies stay in bounds, and is cut
  // afterwards. With Size 20, four product bytes survive, and "MQ01ABD100" becomes "MQ01".
  Bytes  Data (96, 0);
  std::copy (Vendor.begin (), Vendor.end (), Data.begin () + 8);
  std::copy (Product.begin (), Product.end (), Data.begin () + 16);
  Data.resize (Size);
  return Data;
}

// Pads Text with blanks up to Width, or cuts it there. Tests that need a null byte inside a field
// pass raw Bytes instead.
Bytes
Field (const std::string &Text, std::size_t Width)
{
  Bytes  Data (Text.begin (), Text.end ());
  Data.resize (Width, ' ');
  return Data;
}

TEST_F (BootDevices, DiskInfoDescriptionFromIdentifyAndInquiry) {
  struct Case {
    const char     *What;
    EFI_GUID       Interface;
    Bytes          Data;
    const char16_t *Expected;
  };
  // Blank padding folds to one trailing blank, as in "QEMU HARDDISK ". A null byte ends the whole
  // text instead: after the vendor "HP" the product "DVD" is never added, and "ATA SSD" has no
  // blank at its end.
  const Case  Cases[] = {
    { "AHCI model", gEfiDiskInfoAhciInterfaceGuid, Identify ("QEMU HARDDISK"), u"QEMU HARDDISK " },
    { "IDE model", gEfiDiskInfoIdeInterfaceGuid, Identify ("WDC WD5000AAKX-001CA0"), u"WDC WD5000AAKX-001CA0 " },
    { "model filling all 40 characters", gEfiDiskInfoAhciInterfaceGuid,
      Identify ("Samsung SSD 860 EVO 500GB 0123456789ABC"), u"Samsung SSD 860 EVO 500GB 0123456789ABC " },
    { "IDENTIFY shorter than the model field", gEfiDiskInfoAhciInterfaceGuid, Identify ("QEMU", 60), u"<none>" },
    { "SCSI vendor and product", gEfiDiskInfoScsiInterfaceGuid, Inquiry (Field ("QEMU", 8), Field ("QEMU CD-ROM", 16)),
      u"QEMU QEMU CD-ROM " },
    { "SCSI vendor ending early", gEfiDiskInfoScsiInterfaceGuid, Inquiry (Bytes{ 'H', 'P', 0 }, Field ("DVD", 16)), u"HP" },
    { "SCSI product ending early", gEfiDiskInfoScsiInterfaceGuid, Inquiry (Field ("ATA", 8), Bytes{ 'S', 'S', 'D', 0 }),
      u"ATA SSD" },
    { "INQUIRY shorter than the product field", gEfiDiskInfoScsiInterfaceGuid,
      Inquiry (Field ("TOSHIBA", 8), Field ("MQ01ABD100", 16), 20), u"TOSHIBA MQ01" },
    { "NVMe interface", gEfiDiskInfoNvmeInterfaceGuid, Identify ("QEMU NVMe"), u"<none>" },
    // Fields that fill their width end at the field's end.
    { "SCSI product of 16 characters without padding", gEfiDiskInfoScsiInterfaceGuid,
      Inquiry (Field ("SEAGATE", 8), Field ("ST1000DM003-1CH1", 16)), u"SEAGATE ST1000DM003-1CH1" },
    { "SCSI vendor and product filling both fields", gEfiDiskInfoScsiInterfaceGuid,
      Inquiry (Field ("ABCDEFGH", 8), Field ("0123456789ABCDEF", 16)), u"ABCDEFGH 0123456789ABCDEF" },
    // Blank text is no description: the next builder gets its turn.
    { "blank model", gEfiDiskInfoAhciInterfaceGuid, Identify (""), u"<none>" },
    { "INQUIRY without vendor and product", gEfiDiskInfoScsiInterfaceGuid, Inquiry ({}, {}, 8), u"<none>" },
    { "blank vendor and product", gEfiDiskInfoScsiInterfaceGuid, Inquiry (Field ("", 8), Field ("", 16)), u"<none>" },
  };
  // One hexadecimal digit names the port, which limits the table to 16 cases.
  unsigned  Port = 0;
  for (const Case &Case : Cases) {
    SCOPED_TRACE (Case.What);
    std::u16string  Path = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x" + std::u16string (1, u"0123456789ABCDEF"[Port++]) + u",0xFFFF,0x0)";
    EFI_HANDLE      Handle = Emu::AddDevicePathHandle (Path);
    Emu::Devices::AddDiskInfo (Handle, Case.Interface, Case.Data);
    EXPECT_EQ (Describe (DiskInfoDescription, Handle), Case.Expected);
  }

  // A handle that carries no Disk Info protocol also counts as having no description, not as an
  // error.
  EXPECT_EQ (Describe (DiskInfoDescription, Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x5)")), u"<none>");
}

// ---------------------------------------------------------------------------
// NVMe
// ---------------------------------------------------------------------------

TEST_F (BootDevices, NvmeDescriptionFromTheManagingDriversControllerName) {
  // The model is taken from behind the first dash, at most 39 characters, and the serial from the
  // start of the name, at most 19, dash or not. "SN1-QEMU NVMe Ctrl" has 18 characters, so all of
  // it follows the model. Trailing blanks are dropped from both parts.
  const struct {
    const char16_t *Name;
    const char16_t *Expected;
  } Cases[] = {
    // The EDK II NVMe driver's form: serial (20), model (40), namespace.
    { u"S4EWNX0R123456      -Samsung SSD 970 EVO Plus 500GB          -1", u"Samsung SSD 970 EVO Plus 500GB-S4EWNX0R123456" },
    { u"SN1-QEMU NVMe Ctrl", u"QEMU NVMe Ctrl-SN1-QEMU NVMe Ctrl" },
    { u"ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789012345678901234567890123456789XYZ",
      u"012345678901234567890123456789012345678-ABCDEFGHIJKLMNOPQRS" },
    { u"NoDashInThisName", u"<none>" },
  };
  unsigned  Slot = 1;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Name));
    std::u16string  Pci  = u"PciRoot(0x0)/Pci(0x" + std::u16string (1, u"0123456789"[Slot++]) + u",0x0)";
    auto            &Nvme = Emu::Devices::AddNvmeController (Pci, Case.Name);
    EXPECT_EQ (Describe (NvmeDescription, Nvme.Namespace), Case.Expected);
    // The Disk Info builder declines the NVMe interface, which leaves the naming of such a
    // namespace to the NVMe builder.
    EXPECT_EQ (Describe (DiskInfoDescription, Nvme.Namespace), u"<none>");
  }
}

TEST_F (BootDevices, NvmeDescriptionNeedsTheNvmeInterface) {
  EFI_HANDLE  Namespace = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)");
  EXPECT_EQ (Describe (NvmeDescription, Namespace), u"<none>");
  // An NVMe path node is not enough, and neither is Disk Info of another kind: the builder
  // declines before and after this call.
  Emu::Devices::AddDiskInfo (Namespace, gEfiDiskInfoAhciInterfaceGuid, Identify ("X"));
  EXPECT_EQ (Describe (NvmeDescription, Namespace), u"<none>");
}

// ---------------------------------------------------------------------------
// Supplied and generic descriptions
// ---------------------------------------------------------------------------

TEST_F (BootDevices, SuppliedDescriptionIsCopied) {
  EFI_HANDLE  Handle = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)");
  // Asking first without a string shows that the later answer comes from the added string and not
  // from the path.
  EXPECT_EQ (Describe (SuppliedDescription, Handle), u"<none>");
  Emu::Devices::AddDescriptionString (Handle, u"Onboard SD Card");
  EXPECT_EQ (Describe (SuppliedDescription, Handle), u"Onboard SD Card");

  EFI_HANDLE  Blank = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1C,0x1)/Pci(0x0,0x0)");
  Emu::Devices::AddDescriptionString (Blank, u"");
  EXPECT_EQ (Describe (SuppliedDescription, Blank), u"<none>") << "an empty string is no description";
}

TEST_F (BootDevices, GenericDescriptionByDevicePathShape) {
  enum class Media { None, Fixed, Removable };
  struct Case {
    const char16_t *Path;
    Media          Block;
    const char16_t *Expected;
  };
  // The last path node decides: Sata alone is a "Hard Drive", but with HD behind it a "Misc
  // Device", and Uri after IPv4 gives "Http". Removable media turns Sata and Ata into "DVD/CDROM".
  // Without Block I/O, Ata is still a "Hard Drive", while Ctrl falls back to "Misc Device".
  const Case  Cases[] = {
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Media::Fixed, u"Hard Drive" },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Media::Removable, u"DVD/CDROM" },
    { u"PciRoot(0x0)/Pci(0x1F,0x1)/Ata(Primary,Master,0x0)", Media::Removable, u"DVD/CDROM" },
    { u"PciRoot(0x0)/Pci(0x1F,0x1)/Ata(Primary,Master,0x0)", Media::None, u"Hard Drive" },
    { u"PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)/Unit(0x1)", Media::Fixed, u"SCSI Device" },
    { u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", Media::Removable, u"USB Device" },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)", Media::Fixed, u"Misc Device" },
    { u"PciRoot(0x0)/Pci(0x1,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)", Media::Fixed, u"Misc Device" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)", Media::Fixed, u"Hard Drive" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)", Media::Removable, u"Removable Disk" },
    { u"PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)", Media::None, u"Misc Device" },
    { u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0604,0x0)", Media::Removable, u"Floppy" },
    { u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)", Media::None, u"Misc Device" },
    { u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)", Media::None, u"IPV4 Network" },
    { u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv6(::)", Media::None, u"IPV6 Network" },
    { u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/IPv4(0.0.0.0)/Uri()", Media::None, u"Http" },
    { u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x0)/Vlan(7)", Media::None, u"Misc Device" },
    { u"PciRoot(0x0)/Pci(0x1F,0x2)", Media::Fixed, u"Misc Device" },
  };
  // The installed protocols are raw pointers into these objects, so they must live until the loop
  // is done. Holding them through unique_ptr keeps their addresses fixed when the vectors grow.
  std::vector<std::unique_ptr<EFI_BLOCK_IO_MEDIA>>     Medias;
  std::vector<std::unique_ptr<EFI_BLOCK_IO_PROTOCOL>>  BlockIos;
  for (const Case &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Path));
    EFI_HANDLE  Handle = Emu::AddDevicePathHandle (Case.Path);
    // Media::None installs no Block I/O at all, which differs from installing it with fixed media.
    if (Case.Block != Media::None) {
      auto  &Info = Medias.emplace_back (std::make_unique<EFI_BLOCK_IO_MEDIA>());
      Info->RemovableMedia = (Case.Block == Media::Removable);
      Info->BlockSize      = 512;
      auto  &BlockIo = BlockIos.emplace_back (std::make_unique<EFI_BLOCK_IO_PROTOCOL>());
      BlockIo->Media = Info.get ();
      Emu::InstallProtocol (gEfiBlockIoProtocolGuid, BlockIo.get (), Handle);
    }

    EXPECT_EQ (Describe (GenericDescription, Handle), Case.Expected);
  }
}

// ---------------------------------------------------------------------------
// Memory running out
// ---------------------------------------------------------------------------

TEST_F (BootDevices, ABuilderShortOfMemorySaysSoInsteadOfAnsweringLessOrNothing) {
  // Each allocation of the builder and of the services it calls (the USB
  // strings, the managing driver's search) failing in turn: the builder
  // answers its full text or EFI_OUT_OF_RESOURCES, never a shorter text
  // and never "nothing", which would let a later builder name the device.
  EFI_USB_DEVICE_DESCRIPTOR  Device{};
  Device.StrManufacturer = 1;
  Device.StrProduct      = 2;
  Device.StrSerialNumber = 3;
  UsbStrings  Strings;
  Strings.Raw[1] = StringDescriptor (u"ACME");
  Strings.Raw[2] = StringDescriptor (u"Stick");
  Strings.Raw[3] = StringDescriptor (u"0001");
  EFI_HANDLE  Usb  = AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", Device, EFI_USB_INTERFACE_DESCRIPTOR{}, Strings).Handle;
  EFI_HANDLE  Ahci = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  Emu::Devices::AddDiskInfo (Ahci, gEfiDiskInfoAhciInterfaceGuid, Identify ("QEMU HARDDISK"));
  EFI_HANDLE  Scsi = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)");
  Emu::Devices::AddDiskInfo (Scsi, gEfiDiskInfoScsiInterfaceGuid, Inquiry (Field ("QEMU", 8), Field ("QEMU CD-ROM", 16)));
  EFI_HANDLE  Nvme = Emu::Devices::AddNvmeController (u"PciRoot(0x0)/Pci(0x1,0x0)", u"SN1-QEMU NVMe Ctrl").Namespace;
  EFI_HANDLE  Card = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)");
  Emu::Devices::AddDescriptionString (Card, u"Onboard SD Card");

  // The generic builder is run on the USB handle, since it looks at the path and not at the
  // strings.
  const struct {
    const char          *What;
    DescriptionBuilder  Builder;
    EFI_HANDLE          Handle;
    const char16_t      *Expected;
  } Cases[] = {
    { "USB strings", UsbDescription, Usb, u"ACME Stick 0001" },
    { "ATA IDENTIFY", DiskInfoDescription, Ahci, u"QEMU HARDDISK " },
    { "SCSI INQUIRY", DiskInfoDescription, Scsi, u"QEMU QEMU CD-ROM " },
    { "NVMe controller name", NvmeDescription, Nvme, u"QEMU NVMe Ctrl-SN1-QEMU NVMe Ctrl" },
    { "supplied string", SuppliedDescription, Card, u"Onboard SD Card" },
    { "device path shape", GenericDescription, Usb, u"USB Device" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    std::size_t  OutOfMemory = 0;
    Emu::FailEachAllocationInTurn ([&](std::size_t Index) {
      CHAR16      *Description = nullptr;
      // The builder is called directly because Describe accepts no failure other than
      // EFI_NOT_FOUND.
      EFI_STATUS  Status       = Case.Builder (Case.Handle, &Description);
      if (Status == EFI_OUT_OF_RESOURCES) {
        // On failure the output must stay null, as a caller would otherwise not know whether there
        // is something to free.
        EXPECT_EQ (Description, nullptr) << "allocation " << Index;
        ++OutOfMemory;
        return;
      }

      // EFI_NOT_FOUND fails here too. ASSERT leaves only this lambda call, before the null pointer
      // could be read below, and the remaining cases still run.
      ASSERT_EQ (Status, EFI_SUCCESS) << "allocation " << Index;
      ASSERT_NE (Description, nullptr) << "allocation " << Index;
      EXPECT_EQ (Emu::U16 (Description), Case.Expected) << "allocation " << Index;
      FreePool (Description);
    });
    // At least one run must have hit a failing allocation. Without this check, a case in which no
    // failure ever reached the builder would pass without testing anything.
    EXPECT_GT (OutOfMemory, 0u);
  }
}

} // namespace
} // namespace BootDevicesTest
