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

// Builds a readable description for a boot device handle, with one builder for each source of
// text. A builder returns a new pool string that the caller frees, or NULL when its source does
// not apply or fails, so that another can be tried. Text from USB, ATA and SCSI devices passes
// through TidiedOrNothing; the NVMe name is trimmed while it is assembled, and a supplied string
// is copied unchanged. The USB and NVMe lookups may climb the device path, because the text can
// belong to a parent of the handle.
constexpr UINTN  kIdentifySize       = 512;
// ATA words 27 to 46 hold the model number: 27 * 2 = 54, and 20 words give 40 bytes.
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

/// A failed lookup or read means "nothing here" unless memory ran out,
/// which the builder must pass on.
EFI_STATUS
NothingUnlessOutOfMemory (
  IN EFI_STATUS  Cause
  )
{
  return (Cause == EFI_OUT_OF_RESOURCES) ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
}

/// A string descriptor of the device in *String, or NULL when the device
/// has none or it cannot be read (index 0 names none); EFI_OUT_OF_RESOURCES
/// only when memory ran out reading it.
EFI_STATUS
ReadUsbString (
  IN  EFI_USB_IO_PROTOCOL  *UsbIo,
  IN  UINT8                Index,
  OUT CHAR16               **String
  )
{
  *String = nullptr;
  if (Index == 0) {
    return EFI_SUCCESS;
  }

  EFI_STATUS  Status = UsbIo->UsbGetStringDescriptor (UsbIo, kUsEnglishLanguage, Index, String);
  if (EFI_ERROR (Status)) {
    *String = nullptr;
    return (Status == EFI_OUT_OF_RESOURCES) ? Status : EFI_SUCCESS;
  }

  return EFI_SUCCESS;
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
  // With a zero Count, Source may be NULL: a missing USB string arrives this way.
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

  // The limit is tested before the character, so Text is not read at or beyond Max. With Max 3,
  // "AB  " stops at 3 and is then cut back to 2.
  while ((Length < Max) && (Text[Length] != 0)) {
    ++Length;
  }

  while ((Length > 0) && (Text[Length - 1] == u' ')) {
    --Length;
  }

  return Length;
}

/// The agent that opened a protocol of Controller by driver: its managing
/// driver, in *Driver (NULL when none did); EFI_OUT_OF_RESOURCES when the
/// protocols or their open records could not be listed.
EFI_STATUS
FindManagingDriver (
  IN  EFI_HANDLE  Controller,
  OUT EFI_HANDLE  *Driver
  )
{
  EFI_GUID  **Protocols;
  UINTN     ProtocolCount;

  *Driver = nullptr;
  EFI_STATUS  Status = gBS->ProtocolsPerHandle (Controller, &Protocols, &ProtocolCount);
  if (EFI_ERROR (Status)) {
    return NothingUnlessOutOfMemory (Status);
  }

  for (UINTN Index = 0; (Index < ProtocolCount) && (*Driver == nullptr); ++Index) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY  *Entries;
    UINTN                                EntryCount;
    Status = gBS->OpenProtocolInformation (Controller, Protocols[Index], &Entries, &EntryCount);
    if (Status == EFI_OUT_OF_RESOURCES) {
      break;
    }

    if (EFI_ERROR (Status)) {
      continue;
    }

    for (UINTN Entry = 0; Entry < EntryCount; ++Entry) {
      if (((Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) && (Entries[Entry].ControllerHandle == Controller)) {
        *Driver = Entries[Entry].AgentHandle;
        break;
      }
    }

    FreePool (Entries);
  }

  FreePool (Protocols);
  if (Status == EFI_OUT_OF_RESOURCES) {
    *Driver = nullptr;
    return Status;
  }

  return (*Driver != nullptr) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

/// Tidies a new description (NULL: memory ran out making it) into
/// *Description; blank text is no description (it is freed and
/// EFI_NOT_FOUND returned, so that the next builder gets its turn).
EFI_STATUS
TidiedOrNothing (
  IN  CHAR16  *New,
  OUT CHAR16  **Description
  )
{
  if (New == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  TidyDescription (New);
  if (New[0] == 0) {
    FreePool (New);
    return EFI_NOT_FOUND;
  }

  *Description = New;
  return EFI_SUCCESS;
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

  // Works in place: Out never passes In, so no unread character is overwritten.
  UINTN  Out = 0;
  for (UINTN In = 0; Description[In] != 0; ++In) {
    CHAR16  Char = Description[In];
    // A blank survives only after a written character that is not one. This drops leading blanks
    // and shrinks runs, so "  AB   CD" becomes "AB CD", and text of blanks alone becomes empty.
    if ((Char != u' ') || ((Out > 0) && (Description[Out - 1] != u' '))) {
      Description[Out++] = Char;
    }
  }

  Description[Out] = 0;
}

EFI_STATUS
UsbDescription (
  IN  EFI_HANDLE  Handle,
  OUT CHAR16      **Description
  )
{
  *Description = nullptr;

  // The USB I/O handle owning the device's path: the handle itself when it
  // carries USB I/O (its own path is the longest there is), else the one a
  // search of the USB I/O handles finds.
  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  EFI_HANDLE                UsbHandle;
  EFI_USB_IO_PROTOCOL       *UsbIo;
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) {
    EFI_STATUS  Status = gBS->LocateDevicePath (&gEfiUsbIoProtocolGuid, &Path, &UsbHandle);
    if (EFI_ERROR (Status)) {
      return NothingUnlessOutOfMemory (Status);
    }

    if (EFI_ERROR (gBS->HandleProtocol (UsbHandle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) {
      return EFI_NOT_FOUND;
    }
  }

  EFI_USB_DEVICE_DESCRIPTOR  Device;
  EFI_STATUS                 Status = UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device);
  if (EFI_ERROR (Status)) {
    return NothingUnlessOutOfMemory (Status);
  }

  // A string that cannot be read counts as empty, unless memory ran out
  // reading it: the text would then name the device differently.
  CHAR16  *Strings[3] = {};
  Status = ReadUsbString (UsbIo, Device.StrManufacturer, &Strings[0]);
  Cxx::PoolPtr<CHAR16>  Manufacturer{Strings[0]};
  if (!EFI_ERROR (Status)) {
    Status = ReadUsbString (UsbIo, Device.StrProduct, &Strings[1]);
  }

  Cxx::PoolPtr<CHAR16>  Product{Strings[1]};
  if (!EFI_ERROR (Status)) {
    Status = ReadUsbString (UsbIo, Device.StrSerialNumber, &Strings[2]);
  }

  Cxx::PoolPtr<CHAR16>  Serial{Strings[2]};
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN  ManufacturerLength = LengthOf (Manufacturer.Get ());
  UINTN  ProductLength      = LengthOf (Product.Get ());
  UINTN  SerialLength       = LengthOf (Serial.Get ());
  if ((ManufacturerLength == 0) && (ProductLength == 0) && (SerialLength == 0)) {
    return EFI_NOT_FOUND;
  }

  CHAR16  *Text = static_cast<CHAR16 *>(AllocatePool ((ManufacturerLength + ProductLength + SerialLength + 3) * sizeof (CHAR16)));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  CHAR16  *End = Put (Text, Manufacturer.Get (), ManufacturerLength);
  *End++ = u' ';
  End    = Put (End, Product.Get (), ProductLength);
  *End++ = u' ';
  End    = Put (End, Serial.Get (), SerialLength);
  *End   = 0;
  return TidiedOrNothing (Text, Description);
}

EFI_STATUS
DiskInfoDescription (
  IN  EFI_HANDLE  Handle,
  OUT CHAR16      **Description
  )
{
  *Description = nullptr;

  EFI_DISK_INFO_PROTOCOL  *DiskInfo;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo)))) {
    return EFI_NOT_FOUND;
  }

  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoAhciInterfaceGuid) ||
      CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid))
  {
    UINT8   Identify[kIdentifySize];
    UINT32  Size = kIdentifySize;
    ZeroMem (Identify, sizeof (Identify));
    EFI_STATUS  Status = DiskInfo->Identify (DiskInfo, Identify, &Size);
    if (EFI_ERROR (Status)) {
      return NothingUnlessOutOfMemory (Status);
    }

    if ((Size < kModelNumberOffset + kModelNumberLength) || (Size > kIdentifySize)) {
      return EFI_NOT_FOUND;
    }

    CHAR16  *Text = static_cast<CHAR16 *>(AllocatePool ((kModelNumberLength + 1) * sizeof (CHAR16)));
    if (Text != nullptr) {
      CONST UINT8  *Model = Identify + kModelNumberOffset;
      for (UINTN Index = 0; Index < kModelNumberLength; Index += 2) {
        Text[Index]     = Model[Index + 1];
        Text[Index + 1] = Model[Index];
      }

      Text[kModelNumberLength] = 0;
    }

    return TidiedOrNothing (Text, Description);
  }

  if (CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8   Inquiry[kInquirySize];
    UINT32  Size = kInquirySize;
    ZeroMem (Inquiry, sizeof (Inquiry));
    EFI_STATUS  Status = DiskInfo->Inquiry (DiskInfo, Inquiry, &Size);
    if (EFI_ERROR (Status)) {
      return NothingUnlessOutOfMemory (Status);
    }

    if (Size > kInquirySize) {
      return EFI_NOT_FOUND;
    }

    //
    // Bytes past what the device returned read as zero and end a field.
    //
    ZeroMem (Inquiry + Size, kInquirySize - Size);

    CHAR16  *Text = static_cast<CHAR16 *>(AllocateZeroPool ((kVendorIdLength + 1 + kProductIdLength + 1) * sizeof (CHAR16)));
    if (Text != nullptr) {
      CONST UINT8  *Data = Inquiry;
      for (UINTN Index = 0; (Index < kVendorIdLength) && (Data[kVendorIdOffset + Index] != 0); ++Index) {
        Text[Index] = Data[kVendorIdOffset + Index];
      }

      Text[kVendorIdLength] = u' ';
      for (UINTN Index = 0; (Index < kProductIdLength) && (Data[kProductIdOffset + Index] != 0); ++Index) {
        Text[kVendorIdLength + 1 + Index] = Data[kProductIdOffset + Index];
      }
    }

    return TidiedOrNothing (Text, Description);
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
NvmeDescription (
  IN  EFI_HANDLE  Handle,
  OUT CHAR16      **Description
  )
{
  *Description = nullptr;

  EFI_DISK_INFO_PROTOCOL  *DiskInfo;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo))) ||
      !CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoNvmeInterfaceGuid))
  {
    return EFI_NOT_FOUND;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  EFI_HANDLE                Controller;
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Status = gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Path, &Controller);
  if (EFI_ERROR (Status)) {
    return NothingUnlessOutOfMemory (Status);
  }

  EFI_HANDLE  Driver;
  Status = FindManagingDriver (Controller, &Driver);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_COMPONENT_NAME2_PROTOCOL  *ComponentName;
  CHAR16                        *Name = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Driver, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **>(&ComponentName)))) {
    return EFI_NOT_FOUND;
  }

  Status = ComponentName->GetControllerName (ComponentName, Controller, Handle, ComponentName->SupportedLanguages, &Name);
  if (EFI_ERROR (Status) || (Name == nullptr)) {
    return NothingUnlessOutOfMemory (Status);
  }

  CONST CHAR16  *Dash = StrStr (Name, u"-"_s);
  if (Dash == nullptr) {
    return EFI_NOT_FOUND;
  }

  UINTN   ModelLength  = TrimmedLength (Dash + 1, kNvmeModelLength);
  UINTN   PrefixLength = TrimmedLength (Name, kNvmePrefixLength);
  CHAR16  *Text        = static_cast<CHAR16 *>(AllocatePool ((ModelLength + 1 + PrefixLength + 1) * sizeof (CHAR16)));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  CHAR16  *End = Put (Text, Dash + 1, ModelLength);
  *End++ = u'-';
  End    = Put (End, Name, PrefixLength);
  *End   = 0;
  *Description = Text;
  return EFI_SUCCESS;
}

EFI_STATUS
SuppliedDescription (
  IN  EFI_HANDLE  Handle,
  OUT CHAR16      **Description
  )
{
  VOID  *Interface;

  *Description = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gQzDescriptionStringProtocolGuid, &Interface)) || (Interface == nullptr) ||
      (*static_cast<CHAR16 *>(Interface) == 0))
  {
    return EFI_NOT_FOUND;
  }

  *Description = static_cast<CHAR16 *>(AllocateCopyPool (StrSize (static_cast<CHAR16 *>(Interface)), Interface));
  return (*Description != nullptr) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

} // namespace BootOption
