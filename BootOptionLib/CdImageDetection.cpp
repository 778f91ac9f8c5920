/** @file
  Whether the medium behind a legacy CD-ROM (or USB) BBS entry carries a
  bootable El Torito image: the UEFI block device behind the entry, its boot
  record volume descriptor and the first entries of its boot catalog.
**/
#include "LegacyBootInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

/// Inquiry peripheral device types accepted for a USB entry.
constexpr UINT8  kInquiryCdDvd         = 5;
constexpr UINT8  kInquiryOpticalMemory = 7;
constexpr UINT32 kInquiryDataSize      = 36;

/// Boot record volume descriptor (block 17) and its fields.
constexpr EFI_LBA  kBootRecordBlock        = 17;
constexpr UINTN    kStandardIdOffset       = 1;
constexpr UINTN    kSystemIdOffset         = 7;
constexpr UINTN    kCatalogPointerOffset   = 71;
constexpr CHAR8    kStandardId[]           = "CD001";
constexpr CHAR8    kElToritoId[]           = "EL TORITO SPECIFICATION";

/// Boot catalog: validation entry header and key bytes, initial entry.
constexpr UINTN  kValidationHeaderOffset = 0;
constexpr UINTN  kKeyByte0Offset         = 30;
constexpr UINTN  kKeyByte1Offset         = 31;
constexpr UINTN  kInitialEntryOffset     = 32;

/// TRUE when the handle's path leads, after the entry's PCI function, to a
/// SATA node of the entry's port (or, with Usb, to a USB node).
BOOLEAN
PathMatchesEntry (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN CONST BBS_TABLE                 *Entry,
  IN BOOLEAN                         Usb
  )
{
  BOOLEAN  PciPassed = FALSE;
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!PciPassed && NodeIs (Node, HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof (PCI_DEVICE_PATH))) {
      CONST PCI_DEVICE_PATH  *Pci = reinterpret_cast<CONST PCI_DEVICE_PATH *>(Node);
      PciPassed = (BOOLEAN)((Pci->Device == (UINT8)Entry->Device) && (Pci->Function == (UINT8)Entry->Function));
    }

    if (!PciPassed) {
      continue;
    }

    if (Usb && NodeIs (Node, MESSAGING_DEVICE_PATH, MSG_USB_DP, sizeof (EFI_DEVICE_PATH_PROTOCOL))) {
      return TRUE;
    }

    if (NodeIs (Node, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof (SATA_DEVICE_PATH))) {
      CONST SATA_DEVICE_PATH  *Sata = reinterpret_cast<CONST SATA_DEVICE_PATH *>(Node);
      UINT16                  Port = 0;
      return (BOOLEAN)(SataPortOf (*Entry, &Port) && (Sata->HBAPortNumber == Port));
    }
  }

  return FALSE;
}

/// Peripheral device type of a USB device's inquiry data; 0 for any other
/// device or when the inquiry fails.
UINT8
UsbPeripheralType (
  IN EFI_HANDLE  Handle
  )
{
  EFI_DISK_INFO_PROTOCOL  *DiskInfo = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo))) ||
      !CompareGuid (&DiskInfo->Interface, &gEfiDiskInfoUsbInterfaceGuid))
  {
    return 0;
  }

  UINT8   Inquiry[kInquiryDataSize] = {};
  UINT32  Size = sizeof (Inquiry);
  if (EFI_ERROR (DiskInfo->Inquiry (DiskInfo, Inquiry, &Size))) {
    return 0;
  }

  return Inquiry[0];
}

/// Reads one block into a new zeroed pool buffer (caller frees), or NULL.
/// A block too small to hold the fields read from it counts as unreadable.
UINT8 *
ReadOneBlock (
  IN EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN EFI_LBA                Lba,
  IN UINTN                  MinimumSize,
  IN BOOLEAN                RetryMediaChanged
  )
{
  UINT32  BlockSize = BlockIo->Media->BlockSize;
  if (BlockSize < MinimumSize) {
    return nullptr;
  }

  Cxx::PoolPtr<UINT8>  Buffer{ AllocateZeroPool (BlockSize) };
  if (!Buffer) {
    return nullptr;
  }

  EFI_STATUS  Status = BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, Lba, BlockSize, Buffer.Get ());
  if (RetryMediaChanged && (Status == EFI_MEDIA_CHANGED)) {
    Status = BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, Lba, BlockSize, Buffer.Get ());
  }

  return EFI_ERROR (Status) ? nullptr : Buffer.Release ();
}

} // namespace

EFI_BLOCK_IO_PROTOCOL *
FindCdBlockIo (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Handles = nullptr;
  if ((Entry == nullptr) ||
      EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles)))
  {
    return nullptr;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Owner{ Handles };
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    if ((Path == nullptr) || !PathMatchesEntry (Path, Entry, Usb)) {
      continue;
    }

    EFI_BLOCK_IO_PROTOCOL  *BlockIo = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)))) {
      continue;
    }

    UINT8  PeripheralType = UsbPeripheralType (Handles[Index]);
    BOOLEAN  Accepted = Usb ? (BOOLEAN)((PeripheralType == kInquiryCdDvd) || (PeripheralType == kInquiryOpticalMemory))
                            : BlockIo->Media->RemovableMedia;
    if (Accepted) {
      return BlockIo;
    }
  }

  return nullptr;
}

BOOLEAN
ReadBootCatalogLocation (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  OUT UINT32                 *Lba
  )
{
  if ((BlockIo == nullptr) || (Lba == nullptr)) {
    return FALSE;
  }

  Cxx::PoolPtr<UINT8>  Block{ ReadOneBlock (BlockIo, kBootRecordBlock, kCatalogPointerOffset + sizeof (UINT32), TRUE) };
  if (!Block ||
      (CompareMem (Block.Get () + kStandardIdOffset, kStandardId, sizeof (kStandardId) - 1) != 0) ||
      (CompareMem (Block.Get () + kSystemIdOffset, kElToritoId, sizeof (kElToritoId) - 1) != 0))
  {
    return FALSE;
  }

  *Lba = ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Block.Get () + kCatalogPointerOffset));
  return TRUE;
}

BOOLEAN
IsBootableCdImage (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  )
{
  EFI_BLOCK_IO_PROTOCOL  *BlockIo = FindCdBlockIo (Entry, Usb);
  UINT32                 CatalogLba = 0;
  if ((BlockIo == nullptr) || !BlockIo->Media->RemovableMedia || !ReadBootCatalogLocation (BlockIo, &CatalogLba)) {
    return FALSE;
  }

  Cxx::PoolPtr<UINT8>  Catalog{ ReadOneBlock (BlockIo, CatalogLba, kInitialEntryOffset + 1, FALSE) };
  return (BOOLEAN)(Catalog &&
                   (Catalog.Get ()[kValidationHeaderOffset] == 0x01) &&
                   (Catalog.Get ()[kKeyByte0Offset] == 0x55) &&
                   (Catalog.Get ()[kKeyByte1Offset] == 0xAA) &&
                   (Catalog.Get ()[kInitialEntryOffset] == 0x88));
}

} // namespace BootOption
