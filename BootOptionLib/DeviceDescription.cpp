/** @file
  Descriptions of boot devices from what the devices say about themselves:
  USB string descriptors, ATA IDENTIFY or SCSI INQUIRY data, the NVMe
  controller name of the managing driver, or a string another driver
  published on the handle.
**/
#include <Library/BootOptionLib.h>
#include <Protocol/DescriptionString.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Protocol/PciIo.h>
#include <Protocol/ComponentName2.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

constexpr UINTN  kIdentifySize       = 512;
constexpr UINTN  kModelNumberOffset  = 54;
constexpr UINTN  kModelNumberLength  = 40;
constexpr UINTN  kInquirySize        = 96;
constexpr UINTN  kVendorIdOffset     = 8;
constexpr UINTN  kVendorIdLength     = 8;
constexpr UINTN  kProductIdOffset    = 16;
constexpr UINTN  kProductIdLength    = 16;
constexpr UINTN  kNvmeModelLength    = 39;
constexpr UINTN  kNvmePrefixLength   = 19;
constexpr UINT16 kUsEnglishLanguage  = 0x0409;

/// A string descriptor of the device, or NULL (index 0 names none).
CHAR16 *
ReadUsbString (
  IN EFI_USB_IO_PROTOCOL  *UsbIo,
  IN UINT8                Index
  )
{
  CHAR16  *String = nullptr;

  if ((Index == 0) || EFI_ERROR (UsbIo->UsbGetStringDescriptor (UsbIo, kUsEnglishLanguage, Index, &String))) {
    return nullptr;
  }

  return String;
}

UINTN
LengthOf (
  IN CONST CHAR16  *String
  )
{
  return (String == nullptr) ? 0 : StrLen (String);
}

/// Appends Count characters of Source at Destination, returns the position after them.
CHAR16 *
Put (
  OUT CHAR16        *Destination,
  IN  CONST CHAR16  *Source,
  IN  UINTN         Count
  )
{
  if (Count > 0) {
    CopyMem (Destination, Source, Count * sizeof (CHAR16));
  }

  return Destination + Count;
}

/// Length of Text without its trailing blanks, looking at no more than Max characters.
UINTN
TrimmedLength (
  IN CONST CHAR16  *Text,
  IN UINTN         Max
  )
{
  UINTN  Length = 0;

  while ((Length < Max) && (Text[Length] != 0)) {
    ++Length;
  }

  while ((Length > 0) && (Text[Length - 1] == u' ')) {
    --Length;
  }

  return Length;
}

/// The agent that opened a protocol of Controller by driver: its managing driver.
EFI_HANDLE
FindManagingDriver (
  IN EFI_HANDLE  Controller
  )
{
  EFI_GUID  **Protocols;
  UINTN     ProtocolCount;

  if (EFI_ERROR (gBS->ProtocolsPerHandle (Controller, &Protocols, &ProtocolCount))) {
    return nullptr;
  }

  EFI_HANDLE  Driver = nullptr;
  for (UINTN Index = 0; (Index < ProtocolCount) && (Driver == nullptr); ++Index) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY  *Entries;
    UINTN                                EntryCount;
    if (EFI_ERROR (gBS->OpenProtocolInformation (Controller, Protocols[Index], &Entries, &EntryCount))) {
      continue;
    }

    for (UINTN Entry = 0; Entry < EntryCount; ++Entry) {
      if (((Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) && (Entries[Entry].ControllerHandle == Controller)) {
        Driver = Entries[Entry].AgentHandle;
        break;
      }
    }

    FreePool (Entries);
  }

  FreePool (Protocols);
  return Driver;
}

/// TRUE when the last node before the end is a USB device, USB class or
/// USB WWID node: the path of a device on a USB port.
BOOLEAN
EndsInUsbNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  // The node headers are read as bytes: this runs for every device described.
  CONST UINT8  *Last = nullptr;
  CONST UINT8  *Node = reinterpret_cast<CONST UINT8 *>(Path);
  for (UINTN Length; (Node[0] != END_DEVICE_PATH_TYPE) && ((Length = Node[2] | (Node[3] << 8)) >= sizeof (EFI_DEVICE_PATH_PROTOCOL));
       Node += Length)
  {
    Last = Node;
  }

  return (BOOLEAN)((Last != nullptr) && (Last[0] == MESSAGING_DEVICE_PATH) &&
                   ((Last[1] == MSG_USB_DP) || (Last[1] == MSG_USB_CLASS_DP) || (Last[1] == MSG_USB_WWID_DP)));
}

/// Tidies a new description; blank text is no description (it is freed and
/// NULL returned, so that the next builder gets its turn).
CHAR16 *
TidiedOrNothing (
  IN CHAR16  *Description
  )
{
  TidyDescription (Description);
  if ((Description != nullptr) && (Description[0] == 0)) {
    FreePool (Description);
    return nullptr;
  }

  return Description;
}

} // namespace

VOID
TidyDescription (
  IN OUT CHAR16  *Description
  )
{
  if (Description == nullptr) {
    return;
  }

  UINTN  Out = 0;
  for (UINTN In = 0; Description[In] != 0; ++In) {
    CHAR16  Char = Description[In];
    if ((Char != u' ') || ((Out > 0) && (Description[Out - 1] != u' '))) {
      Description[Out++] = Char;
    }
  }

  Description[Out] = 0;
}

CHAR16 *
UsbDescription (
  IN EFI_HANDLE  Handle
  )
{
  // The USB I/O handle owning the device's path: the handle itself when it
  // is a USB device carrying USB I/O (its own path is the longest there
  // is), else the one a search of the USB I/O handles finds. Only a path
  // ending in a USB node is asked first: any other device would be asked
  // for nothing, and goes to the search at once.
  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  EFI_HANDLE                UsbHandle;
  EFI_USB_IO_PROTOCOL       *UsbIo;
  if (Path == nullptr) {
    return nullptr;
  }

  if ((!EndsInUsbNode (Path) ||
       EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) &&
      (EFI_ERROR (gBS->LocateDevicePath (&gEfiUsbIoProtocolGuid, &Path, &UsbHandle)) ||
       EFI_ERROR (gBS->HandleProtocol (UsbHandle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))))
  {
    return nullptr;
  }

  EFI_USB_DEVICE_DESCRIPTOR  Device;
  if (EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device))) {
    return nullptr;
  }

  Cxx::PoolPtr<CHAR16>  Manufacturer{ReadUsbString (UsbIo, Device.StrManufacturer)};
  Cxx::PoolPtr<CHAR16>  Product{ReadUsbString (UsbIo, Device.StrProduct)};
  Cxx::PoolPtr<CHAR16>  Serial{ReadUsbString (UsbIo, Device.StrSerialNumber)};
  UINTN                 ManufacturerLength = LengthOf (Manufacturer.Get ());
  UINTN                 ProductLength      = LengthOf (Product.Get ());
  UINTN                 SerialLength       = LengthOf (Serial.Get ());
  if ((ManufacturerLength == 0) && (ProductLength == 0) && (SerialLength == 0)) {
    return nullptr;
  }

  CHAR16  *Description = static_cast<CHAR16 *>(AllocatePool ((ManufacturerLength + ProductLength + SerialLength + 3) * sizeof (CHAR16)));
  if (Description == nullptr) {
    return nullptr;
  }

  CHAR16  *End = Put (Description, Manufacturer.Get (), ManufacturerLength);
  *End++ = u' ';
  End    = Put (End, Product.Get (), ProductLength);
  *End++ = u' ';
  End    = Put (End, Serial.Get (), SerialLength);
  *End   = 0;
  return TidiedOrNothing (Description);
}

CHAR16 *
DiskInfoDescription (
  IN EFI_HANDLE  Handle
  )
{
  EFI_DISK_INFO_PROTOCOL  *DiskInfo;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo)))) {
    return nullptr;
  }

  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoAhciInterfaceGuid) ||
      CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid))
  {
    UINT8   Identify[kIdentifySize];
    UINT32  Size = kIdentifySize;
    ZeroMem (Identify, sizeof (Identify));
    if (EFI_ERROR (DiskInfo->Identify (DiskInfo, Identify, &Size)) ||
        (Size < kModelNumberOffset + kModelNumberLength) || (Size > kIdentifySize))
    {
      return nullptr;
    }

    CHAR16  *Description = static_cast<CHAR16 *>(AllocatePool ((kModelNumberLength + 1) * sizeof (CHAR16)));
    if (Description == nullptr) {
      return nullptr;
    }

    CONST UINT8  *Model = Identify + kModelNumberOffset;
    for (UINTN Index = 0; Index < kModelNumberLength; Index += 2) {
      Description[Index]     = Model[Index + 1];
      Description[Index + 1] = Model[Index];
    }

    Description[kModelNumberLength] = 0;
    return TidiedOrNothing (Description);
  }

  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8   Inquiry[kInquirySize];
    UINT32  Size = kInquirySize;
    ZeroMem (Inquiry, sizeof (Inquiry));
    if (EFI_ERROR (DiskInfo->Inquiry (DiskInfo, Inquiry, &Size)) || (Size > kInquirySize)) {
      return nullptr;
    }

    //
    // Bytes past what the device returned read as zero and end a field.
    //
    ZeroMem (Inquiry + Size, kInquirySize - Size);

    CHAR16  *Description = static_cast<CHAR16 *>(AllocateZeroPool ((kVendorIdLength + 1 + kProductIdLength + 1) * sizeof (CHAR16)));
    if (Description == nullptr) {
      return nullptr;
    }

    CONST UINT8  *Data = Inquiry;
    for (UINTN Index = 0; (Index < kVendorIdLength) && (Data[kVendorIdOffset + Index] != 0); ++Index) {
      Description[Index] = Data[kVendorIdOffset + Index];
    }

    Description[kVendorIdLength] = u' ';
    for (UINTN Index = 0; (Index < kProductIdLength) && (Data[kProductIdOffset + Index] != 0); ++Index) {
      Description[kVendorIdLength + 1 + Index] = Data[kProductIdOffset + Index];
    }

    return TidiedOrNothing (Description);
  }

  return nullptr;
}

CHAR16 *
NvmeDescription (
  IN EFI_HANDLE  Handle
  )
{
  EFI_DISK_INFO_PROTOCOL  *DiskInfo;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo))) ||
      !CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoNvmeInterfaceGuid))
  {
    return nullptr;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  EFI_HANDLE                Controller;
  if ((Path == nullptr) || EFI_ERROR (gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Path, &Controller))) {
    return nullptr;
  }

  EFI_HANDLE                    Driver = FindManagingDriver (Controller);
  EFI_COMPONENT_NAME2_PROTOCOL  *ComponentName;
  CHAR16                        *Name = nullptr;
  if ((Driver == nullptr) ||
      EFI_ERROR (gBS->HandleProtocol (Driver, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **>(&ComponentName))) ||
      EFI_ERROR (ComponentName->GetControllerName (ComponentName, Controller, Handle, ComponentName->SupportedLanguages, &Name)) ||
      (Name == nullptr))
  {
    return nullptr;
  }

  CONST CHAR16  *Dash = StrStr (Name, u"-"_s);
  if (Dash == nullptr) {
    return nullptr;
  }

  UINTN   ModelLength  = TrimmedLength (Dash + 1, kNvmeModelLength);
  UINTN   PrefixLength = TrimmedLength (Name, kNvmePrefixLength);
  CHAR16  *Description = static_cast<CHAR16 *>(AllocatePool ((ModelLength + 1 + PrefixLength + 1) * sizeof (CHAR16)));
  if (Description == nullptr) {
    return nullptr;
  }

  CHAR16  *End = Put (Description, Dash + 1, ModelLength);
  *End++ = u'-';
  End    = Put (End, Name, PrefixLength);
  *End   = 0;
  return Description;
}

CHAR16 *
SuppliedDescription (
  IN EFI_HANDLE  Handle
  )
{
  VOID  *Interface;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gQzDescriptionStringProtocolGuid, &Interface)) || (Interface == nullptr) ||
      (*static_cast<CHAR16 *>(Interface) == 0))
  {
    return nullptr;
  }

  return static_cast<CHAR16 *>(AllocateCopyPool (StrSize (static_cast<CHAR16 *>(Interface)), Interface));
}

} // namespace BootOption
