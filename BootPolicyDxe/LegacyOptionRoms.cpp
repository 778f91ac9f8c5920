/** @file
  Legacy option ROMs shadowed through the Compatibility Support Module: PCI
  option ROM images that the firmware volume carries for known devices, and
  the ROMs of add-in cards chosen by device class.
**/
#include "MeStatusAndDeviceHooks.h"
#include "ModuleState.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/PciIo.h>
}

namespace BootPolicy {
namespace {

/// Firmware files holding a PCI option ROM image each, in table order.
constexpr const EFI_GUID  *kFirmwareRomFiles[] = { &gQzOptionRomImage0FileGuid, &gQzOptionRomImage1FileGuid };
static_assert (ARRAY_SIZE (kFirmwareRomFiles) == ARRAY_SIZE (ModuleState{}.FirmwareOptionRomEnabled));

// Offsets in a PCI option ROM image and its PCI data structure.
constexpr UINTN  kRomSignatureOffset    = 0x00;
constexpr UINTN  kRomBlocksOffset       = 0x02;   ///< image size in 512-byte blocks
constexpr UINTN  kRomPcirPointerOffset  = 0x18;
constexpr UINTN  kPcirVendorOffset      = 0x04;
constexpr UINTN  kPcirDeviceOffset      = 0x06;
constexpr UINTN  kPcirDeviceListOffset  = 0x08;
constexpr UINTN  kPcirRevisionOffset    = 0x0C;
constexpr UINTN  kPcirCodeTypeOffset    = 0x14;
constexpr UINTN  kPcirMinimumSize       = kPcirCodeTypeOffset + 1;
constexpr UINT8  kCodeTypeLegacy        = 0x00;
constexpr UINT8  kPcirRevisionWithList  = 3;

/// QZ_DeviceOptions byte 3: option ROM launch policy, 0 = all legacy.
constexpr UINTN  kDeviceOptionsRomPolicy = 3;

UINT16
Read16 (
  IN CONST UINT8  *Image,
  IN UINTN        Offset
  )
{
  return static_cast<UINT16>(Image[Offset] | (Image[Offset + 1] << 8));
}

/// TRUE when the zero-terminated device id list at Offset holds DeviceId;
/// a list that runs past the image holds nothing.
BOOLEAN
DeviceListHolds (
  IN CONST UINT8  *Image,
  IN UINTN        Size,
  IN UINTN        Offset,
  IN UINT16       DeviceId
  )
{
  for ( ; Offset + sizeof (UINT16) <= Size; Offset += sizeof (UINT16)) {
    UINT16  Id = Read16 (Image, Offset);
    if (Id == 0) {
      return FALSE;
    }

    if (Id == DeviceId) {
      return TRUE;
    }
  }

  return FALSE;
}

/// TRUE when a legacy PCI option ROM image serves the device. Every offset
/// the image gives is checked against its size, and the image holds the
/// size its header states (what the compatibility module copies).
BOOLEAN
RomServesDevice (
  IN CONST UINT8  *Image,
  IN UINTN        Size,
  IN UINT16       VendorId,
  IN UINT16       DeviceId
  )
{
  if ((Size < kRomPcirPointerOffset + sizeof (UINT16)) || (Read16 (Image, kRomSignatureOffset) != 0xAA55)) {
    return FALSE;
  }

  UINTN  StatedSize = Image[kRomBlocksOffset] * 512u;
  if ((StatedSize == 0) || (StatedSize > Size)) {
    return FALSE;
  }

  UINTN  Pcir = Read16 (Image, kRomPcirPointerOffset);
  if ((Pcir > Size) || (Size - Pcir < kPcirMinimumSize) || (Image[Pcir + kPcirCodeTypeOffset] != kCodeTypeLegacy)) {
    return FALSE;
  }

  if (Read16 (Image, Pcir + kPcirVendorOffset) != VendorId) {
    return FALSE;
  }

  if (Read16 (Image, Pcir + kPcirDeviceOffset) == DeviceId) {
    return TRUE;
  }

  UINTN  List = Read16 (Image, Pcir + kPcirDeviceListOffset);
  return (Image[Pcir + kPcirRevisionOffset] >= kPcirRevisionWithList) && (List != 0)
         && DeviceListHolds (Image, Size, Pcir + List, DeviceId);
}

EFI_LEGACY_BIOS_PROTOCOL *
LocateLegacyBios (
  VOID
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  return EFI_ERROR (gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios)))
         ? nullptr : LegacyBios;
}

/// Shadows the first enabled firmware ROM image that serves the device.
VOID
InstallFirmwareRomFor (
  IN EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios,
  IN EFI_HANDLE                Handle
  )
{
  EFI_PCI_IO_PROTOCOL  *PciIo = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo)))) {
    return;
  }

  UINT16  VendorId = 0;
  UINT16  DeviceId = 0;
  PciIo->Pci.Read (PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 1, &VendorId);
  PciIo->Pci.Read (PciIo, EfiPciIoWidthUint16, PCI_DEVICE_ID_OFFSET, 1, &DeviceId);

  for (UINTN Entry = 0; Entry < ARRAY_SIZE (kFirmwareRomFiles); ++Entry) {
    if (!gModule.FirmwareOptionRomEnabled[Entry]) {
      continue;
    }

    VOID   *Image = nullptr;
    UINTN  Size   = 0;
    if (EFI_ERROR (GetSectionFromAnyFv (kFirmwareRomFiles[Entry], EFI_SECTION_RAW, 0, &Image, &Size)) || (Image == nullptr)) {
      continue;
    }

    if (!RomServesDevice (static_cast<UINT8 *>(Image), Size, VendorId, DeviceId)) {
      FreePool (Image);
      continue;
    }

    //
    // The shadowed image stays with the compatibility module.
    //
    UINTN  Flags = 0;
    LegacyBios->InstallPciRom (LegacyBios, Handle, &Image, &Flags, nullptr, nullptr, nullptr, nullptr);
    return;
  }
}

/// TRUE when the add-in card ROM callback shadows a device of this class.
BOOLEAN
ShadowAddInClass (
  IN CONST UINT8  ClassCode[3],
  IN BOOLEAN      Storage,
  IN BOOLEAN      Other,
  IN CONST UINT8  *DeviceOptions,
  IN UINTN        DeviceOptionsSize
  )
{
  UINT8  SubClass  = ClassCode[1];
  UINT8  BaseClass = ClassCode[2];

  if ((BaseClass == PCI_CLASS_DISPLAY) && ((SubClass == 0x00) || (SubClass == 0x02) || (SubClass == 0x80))) {
    return FALSE;
  }

  if ((BaseClass == PCI_CLASS_OLD) && (SubClass == PCI_CLASS_OLD_VGA)) {
    return FALSE;
  }

  BOOLEAN  IsStorage = (BaseClass == PCI_CLASS_MASS_STORAGE) || ((BaseClass == 0x0E) && (SubClass == 0x00));
  if (!(IsStorage ? Storage : Other)) {
    return FALSE;
  }

  if ((BaseClass == PCI_CLASS_NETWORK) && (SubClass == PCI_CLASS_NETWORK_ETHERNET)
      && (DeviceOptions != nullptr) && (DeviceOptionsSize > kDeviceOptionsRomPolicy)
      && (DeviceOptions[kDeviceOptionsRomPolicy] != 0))
  {
    return FALSE;
  }

  return TRUE;
}

/// Runs Body for each PCI I/O handle.
template <typename Body>
VOID
ForEachPciHandle (
  Body  &&Visit
  )
{
  UINTN       Count    = 0;
  EFI_HANDLE  *Handles = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }

  for (UINTN Index = 0; Index < Count; ++Index) {
    Visit (Handles[Index]);
  }

  FreePool (Handles);
}

} // namespace

VOID
InstallFirmwareOptionRoms (
  IN BOOLEAN  Enable
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = LocateLegacyBios ();
  if (LegacyBios == nullptr) {
    return;
  }

  if (!Enable) {
    for (BOOLEAN &Enabled : gModule.FirmwareOptionRomEnabled) {
      Enabled = FALSE;
    }
  }

  ForEachPciHandle ([LegacyBios](EFI_HANDLE Handle) { InstallFirmwareRomFor (LegacyBios, Handle); });
}

VOID
InstallAddInCardRoms (
  IN BOOLEAN  Storage,
  IN BOOLEAN  Other
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = LocateLegacyBios ();
  if (LegacyBios == nullptr) {
    return;
  }

  UINTN               OptionsSize = 0;
  Cxx::PoolPtr<UINT8> Options{BootOption::ReadWholeVariable (u"QZ_DeviceOptions"_s, &gQzPlatformVariableGuid, &OptionsSize)};

  ForEachPciHandle ([&](EFI_HANDLE Handle) {
    EFI_PCI_IO_PROTOCOL  *PciIo = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo)))
        || (PciIo->RomImage == nullptr) || (PciIo->RomSize == 0))
    {
      return;
    }

    UINTN  Segment, Bus, Device, Function;
    if (EFI_ERROR (PciIo->GetLocation (PciIo, &Segment, &Bus, &Device, &Function)) || (Bus == 0)) {
      return;
    }

    UINT8  ClassCode[3] = {};
    PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof (ClassCode), ClassCode);
    if (!ShadowAddInClass (ClassCode, Storage, Other, Options.Get (), OptionsSize)) {
      return;
    }

    PciIo->Attributes (
             PciIo,
             EfiPciIoAttributeOperationEnable,
             EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER,
             nullptr
             );

    UINTN  Flags     = 0;
    UINT8  DiskStart = 0;
    UINT8  DiskEnd   = 0;
    LegacyBios->CheckPciRom (LegacyBios, Handle, nullptr, nullptr, &Flags);
    LegacyBios->InstallPciRom (LegacyBios, Handle, nullptr, &Flags, &DiskStart, &DiskEnd, nullptr, nullptr);
  });
}

} // namespace BootPolicy
