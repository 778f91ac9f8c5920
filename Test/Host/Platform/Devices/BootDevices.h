/** @file
  Emulated boot devices for host tests: block devices backed by disk images,
  USB I/O devices with descriptors, Disk Info data, PCI I/O functions with a
  configuration space, NVMe controllers whose managing driver answers
  Component Name 2, firmware volumes holding files, and the platform's
  description-string and default-boot-file exclusion protocols.

  Every device lives until Emu::Devices::Reset () (the BootDevices fixture
  calls it after disconnecting the controllers in TearDown).
**/
#pragma once

#include "EmulatedPlatform.h"

extern "C" {
#include <Protocol/BlockIo.h>
#include <Protocol/UsbIo.h>
#include <Protocol/PciIo.h>
}

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Emu::Devices {

/// Reads a whole file (a disk image made by the fixture script); fails the test when missing.
Bytes ReadFile (const std::string &Path);

// -- Block devices

struct BlockDevice {
  EFI_HANDLE           Handle = nullptr;
  EFI_BLOCK_IO_MEDIA   Media{};
  Bytes                Image;
  std::size_t          Reads = 0;        ///< ReadBlocks calls
};

/// A block device at PathText holding Image (a multiple of BlockSize bytes).
BlockDevice &AddBlockDevice (const std::u16string &PathText, Bytes Image, bool Removable = false, UINT32 BlockSize = 512);
/// The same on an existing handle (a USB device that is its own mass-storage unit, say).
BlockDevice &AddBlockDeviceOn (EFI_HANDLE Handle, Bytes Image, bool Removable = false, UINT32 BlockSize = 512);
/// Connects every block device recursively (partitions and file systems appear).
void         ConnectBlockDevices ();
/// Stops the drivers of one handle: the file system driver before the disk
/// I/O it sits on, so that no driver stops inside another one's uninstall.
void         DisconnectDrivers (EFI_HANDLE Handle);
/// Stops the drivers of every handle with block I/O, the newest handles
/// (partitions) first: the drivers release what they built on the devices
/// (before a leak check, say).
void         DisconnectBlockDevices ();

// -- USB

struct UsbStrings {
  /// String descriptor index -> raw descriptor bytes (bLength, 3, UTF-16LE);
  /// a descriptor whose bLength claims more than it holds fails to read.
  std::map<UINT8, Bytes> Raw;
  /// Language identifiers the device reports (string descriptor 0).
  std::vector<UINT16>    Languages{ 0x0409 };
};

/// Raw string descriptor of Text.
Bytes StringDescriptor (const std::u16string &Text);

struct UsbDevice {
  EFI_HANDLE                     Handle = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR      Device{};
  EFI_USB_INTERFACE_DESCRIPTOR   Interface{};
  UsbStrings                     Strings;
};

/// A USB I/O device at PathText (for example PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)).
UsbDevice &AddUsbDevice (const std::u16string &PathText, const EFI_USB_DEVICE_DESCRIPTOR &Device,
                         const EFI_USB_INTERFACE_DESCRIPTOR &Interface, UsbStrings Strings = {});

// -- Disk Info

/// Installs Disk Info with this interface GUID on Handle; Identify and Inquiry
/// answer with Data (Size reports Data's length, capped at the caller's buffer).
void AddDiskInfo (EFI_HANDLE Handle, const EFI_GUID &Interface, Bytes Data);

// -- PCI

struct PciFunction {
  EFI_HANDLE  Handle = nullptr;
  Bytes       Config = Bytes (256, 0);
  std::size_t Connects = 0;     ///< ConnectController calls that reached its driver
  /// Location answered by GetLocation: bus 0 and the device and function of
  /// the path's last Pci() node unless a test moves it.
  UINTN       Bus = 0, Device = 0, Function = 0;
  /// Attributes turned on through Attributes (EfiPciIoAttributeOperationEnable).
  UINT64      EnabledAttributes = 0;
};

/// A PCI I/O function at PathText with a 256-byte configuration space whose
/// class code bytes (offset 9..11) are ProgIf, SubClass, BaseClass.
PciFunction &AddPciFunction (const std::u16string &PathText, UINT8 BaseClass, UINT8 SubClass, UINT8 ProgIf);

/// Gives the function an option ROM image (its PCI I/O's RomImage and RomSize).
void SetPciRom (PciFunction &Function, Bytes Rom);

/// A driver (driver binding) that manages PCI functions of one class: Start
/// opens the PCI I/O by driver and runs OnStart (which may add child devices).
void AddPciClassDriver (UINT8 BaseClass, UINT8 SubClass, std::function<void (PciFunction &)> OnStart);

// -- NVMe

struct NvmeController {
  PciFunction *Pci        = nullptr;
  EFI_HANDLE  Driver      = nullptr;    ///< image handle of the managing driver
  EFI_HANDLE  Namespace   = nullptr;    ///< child: device path, Disk Info (NVMe), block I/O
  std::u16string Name;                  ///< controller name given for the namespace
};

/// An NVMe controller at PciPathText (opened by driver by its managing driver,
/// which answers Component Name 2 with Name for the namespace child). Its
/// NVM Express Pass Thru on the controller handle answers Identify
/// Controller with a blank serial and model number.
NvmeController &AddNvmeController (const std::u16string &PciPathText, const std::u16string &Name);

/// The same with the serial and model number a controller reports (ASCII,
/// padded with blanks to 20 and 40 bytes in its Identify Controller data,
/// which its NVM Express Pass Thru answers); the driver names the namespace
/// child as EDK II's NvmExpressDxe does: "<serial>-<model>-<EUI-64 in hex>",
/// padding included.
NvmeController &AddNvmeController (const std::u16string &PciPathText, const std::string &Serial, const std::string &Model,
                                   UINT64 Eui64);

// -- Firmware volumes

struct FirmwareVolume {
  EFI_HANDLE                 Handle = nullptr;
  std::map<std::string, Bytes> Files;    ///< by GUID text
};

/// A firmware volume at PathText (MemoryMapped(...) or Fv(...)) holding
/// files, each one section of SectionType (an image's PE32 by default).
FirmwareVolume &AddFirmwareVolume (const std::u16string &PathText, const std::map<EFI_GUID, Bytes> &Files,
                                   EFI_SECTION_TYPE SectionType = EFI_SECTION_PE32);

// -- Platform protocols

/// Publishes Description on Handle through the description-string protocol.
void AddDescriptionString (EFI_HANDLE Handle, const std::u16string &Description);
/// Marks a file system handle's default boot file as excluded.
void AddDefaultBootFileExclusion (EFI_HANDLE Handle);

/// Drops every device (after the controllers were disconnected).
void Reset ();

} // namespace Emu::Devices

/// Ordering for std::map keys of GUIDs.
bool operator< (const EFI_GUID &A, const EFI_GUID &B);
