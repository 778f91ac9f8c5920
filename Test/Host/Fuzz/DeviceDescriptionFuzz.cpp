/** @file
  Descriptions of boot devices from the identity data devices report.
  Input mapping, front to back: one byte picks the source (modulo 6), then
    0  USB: the 18-byte device descriptor, the 9-byte interface descriptor,
       then string descriptors 1, 2, 3 and 4 (each a 16-bit length and that
       many raw bytes: bLength, type, UTF-16LE text, as the device answers);
    1..4  Disk Info of the IDE, AHCI, SCSI or USB interface: the rest is the
       IDENTIFY or INQUIRY data the device answers;
    5  NVMe: the rest is the controller name its driver answers (UTF-16LE).
  Every builder runs on the device's handle. Checks: each answer is nothing
  (EFI_NOT_FOUND: memory never runs out here) or a non-empty text that is not wider than the data could give, and with no
  leading blank once tidied; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DiskInfo.h>
}

#include <cstring>

namespace {

using namespace BootOption;

EFI_HANDLE
AddDevice (Fuzz::Input &In)
{
  static const EFI_GUID *const  kDiskInfoInterfaces[] = {
    &gEfiDiskInfoIdeInterfaceGuid, &gEfiDiskInfoAhciInterfaceGuid,
    &gEfiDiskInfoScsiInterfaceGuid, &gEfiDiskInfoUsbInterfaceGuid
  };

  UINT8  Source = In.Byte () % 6;
  if (Source == 0) {
    auto                   Device    = In.Struct<EFI_USB_DEVICE_DESCRIPTOR>();
    auto                   Interface = In.Struct<EFI_USB_INTERFACE_DESCRIPTOR>();
    Emu::Devices::UsbStrings  Strings;
    for (UINT8 Index = 1; Index <= 4; ++Index) {
      Strings.Raw[Index] = In.Bytes (In.U16 ());
    }

    return Emu::Devices::AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", Device, Interface, Strings).Handle;
  }

  if (Source <= 4) {
    EFI_HANDLE  Handle = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
    Emu::Devices::AddDiskInfo (Handle, *kDiskInfoInterfaces[Source - 1], In.Rest ());
    return Handle;
  }

  auto            Raw = In.Rest ();
  std::u16string  Name (Raw.size () / 2, u'\0');
  if (!Name.empty ()) {
    std::memcpy (Name.data (), Raw.data (), Name.size () * 2);
  }
  Name = Name.c_str ();   // the driver answers a NUL-terminated text
  return Emu::Devices::AddNvmeController (u"PciRoot(0x0)/Pci(0x1,0x0)", Name).Namespace;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::OnFreshPlatform ([&] {
    Fuzz::Input  In (Data, Size);
    EFI_HANDLE   Handle = AddDevice (In);
    for (DescriptionBuilder Builder : DescriptionBuilders) {
      CHAR16      *Description = nullptr;
      EFI_STATUS  Status       = Builder (Handle, &Description);
      Fuzz::Check ((Status == EFI_SUCCESS) == (Description != nullptr), "a builder's status and answer disagree");
      Fuzz::Check ((Status == EFI_SUCCESS) || (Status == EFI_NOT_FOUND), "a builder failed with memory to spare");
      if (Description == nullptr) {
        continue;
      }

      UINTN  Length = StrLen (Description);
      Fuzz::Check (Length != 0, "a builder answered an empty description");
      Fuzz::Check (Length <= Size + 64, "a description longer than the identity data could give");
      TidyDescription (Description);
      Fuzz::Check (Description[0] != u' ', "a tidied description begins with a blank");
      FreePool (Description);
    }
  });
  Emu::Devices::Reset ();
  return 0;
}
