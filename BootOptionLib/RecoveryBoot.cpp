/** @file
  The recovery boot: fast boot off, the cold reset for a locked drive, then
  the GPT recovery loader (or the Windows boot manager with " /RecoveryBCD"),
  or the legacy boot of the MBR disk with the mailbox armed.
**/
#include "LegacyBootInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/PciIo.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// Extended CMOS byte with the fast boot flag in bit 0.
constexpr UINT8  kFastBootCmosIndex = 0x6B;
// Mask of the flag within the byte; the other seven bits must survive an update.
constexpr UINT8  kFastBootCmosBit   = 0x01;

// Cannot be mistaken for a real index: the count is a UINT16 of at most 65535, so the last index
// is 65534 at most.
constexpr UINT16  kNoBbsIndex = MAX_UINT16;

// Read, change and write back through an index and data port pair. A byte of 0x43 becomes 0x42,
// and one with the bit already clear is written back unchanged.
VOID
ClearFastBootFlag (
  VOID
  )
{
  UINT16  IndexPort = PcdGet16 (PcdQzExtCmosIndexPort);
  UINT16  DataPort  = PcdGet16 (PcdQzExtCmosDataPort);
  IoWrite8 (IndexPort, kFastBootCmosIndex);
  UINT8  Value = IoRead8 (DataPort);
  // Selects the byte again so that the write does not depend on the index port still holding its
  // value after the read.
  IoWrite8 (IndexPort, kFastBootCmosIndex);
  IoWrite8 (DataPort, (UINT8)(Value & ~kFastBootCmosBit));
}

/// Boots the file Path on the file system as a recovery load option.
EFI_STATUS
BootRecoveryFile (
  IN EFI_HANDLE    FileSystem,
  IN CONST CHAR16  *Path,
  IN CONST CHAR16  *Options OPTIONAL
  )
{
  // Every return of this function is an error code, because a boot that comes back counts as
  // failed. Callers use that to move on to the next loader.
  if (FileSystem == nullptr) {
    return EFI_NOT_STARTED;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  FilePath{ FileDevicePath (FileSystem, Path) };
  if (!FilePath) {
    return EFI_INVALID_PARAMETER;
  }

  LoadOption  Option{};
  // Size in bytes with the NUL: 13 characters of options give 28. Without options both the pointer
  // and the size are empty.
  UINT32      OptionsSize = (Options == nullptr) ? 0 : (UINT32)StrSize (Options);
  // The path also serves as the description, and the option gets no Boot#### number.
  EFI_STATUS  Status      = InitLoadOption (&Option, LOAD_OPTION_UNASSIGNED, LoadOptionType::Boot, LOAD_OPTION_ACTIVE, Path,
                              FilePath.Get (), Options, OptionsSize, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  BootLoadOption (&Option);
  if (Option.ExitData != nullptr) {
    FreePool (Option.ExitData);
  }

  ReleaseLoadOption (&Option);
  // The result of the started image is not looked at, so even a loader that exits with success
  // ends here.
  return EFI_LOAD_ERROR;
}

/// The BBS index of the legacy disk at DiskPath, or kNoBbsIndex.
UINT16
FindDiskBbsIndex (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DiskPath,
  IN CONST BBS_TABLE                 *Table,
  IN UINT16                          Count
  )
{
  // The path's kind picks the test, and a SATA or NVMe path without a match ends the search there.
  // A SATA disk must agree in port, port multiplier port (held in IBV2) and PCI location, since
  // several disks share one controller.
  CONST SATA_DEVICE_PATH  *Node = nullptr;
  if (FindSataNode (DiskPath, &Node)) {
    for (UINT16 Index = 0; Index < Count; ++Index) {
      CONST BBS_TABLE  &Entry = Table[Index];
      UINT16           Port   = 0;
      if (SataPortOf (Entry, &Port) && (Port == Node->HBAPortNumber) &&
          (Entry.IBV2 == Node->PortMultiplierPortNumber) && IsAtPciLocation (DiskPath, Entry.Bus, Entry.Device, Entry.Function))
      {
        return Index;
      }
    }

    return kNoBbsIndex;
  }

  // NVMe entries are compared by controller location alone, and the first match wins.
  if (FindNvmeNode (DiskPath, nullptr)) {
    for (UINT16 Index = 0; Index < Count; ++Index) {
      CONST BBS_TABLE  &Entry = Table[Index];
      if (IsNvmeEntry (Entry) &&
          IsAtPciLocation (DiskPath, Entry.Bus, Entry.Device, Entry.Function))
      {
        return Index;
      }
    }

    return kNoBbsIndex;
  }

  // No entry is compared for a vendor hardware path. The count check keeps the fixed index inside
  // the table.
  if ((FindNode (DiskPath, HARDWARE_DEVICE_PATH, HW_VENDOR_DP) != nullptr) && (Count > kFirstNetworkIndex)) {
    return kFirstNetworkIndex;
  }

  return kNoBbsIndex;
}

} // namespace

BOOLEAN
IsAtPciLocation (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN UINTN                           Bus,
  IN UINTN                           Device,
  IN UINTN                           Function
  )
{
  // LocateDevicePath moves this pointer past the part it matched, so it works on a local copy. It
  // finds the closest device with PCI I/O along the path, which for a disk is its controller.
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE                Handle     = nullptr;
  EFI_PCI_IO_PROTOCOL       *PciIo     = nullptr;
  UINTN                     Segment, PciBus, PciDevice, PciFunction;
  // The order matters, as each call uses what the one before it delivered; the first failure means
  // no match.
  if ((DevicePath == nullptr) ||
      EFI_ERROR (gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Remaining, &Handle)) ||
      EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
      EFI_ERROR (PciIo->GetLocation (PciIo, &Segment, &PciBus, &PciDevice, &PciFunction)))
  {
    return FALSE;
  }

  return (BOOLEAN)((PciBus == Bus) && (PciDevice == Device) && (PciFunction == Function));
}

EFI_STATUS
BootGptRecoveryLoader (
  IN EFI_HANDLE  FileSystem
  )
{
  return BootRecoveryFile (FileSystem, kGptRecoveryLoaderPath, nullptr);
}

EFI_STATUS
BootWindowsRecoveryLoader (
  IN EFI_HANDLE  FileSystem
  )
{
  return BootRecoveryFile (FileSystem, kWindowsRecoveryLoaderPath, kWindowsRecoveryOptions);
}

VOID
BootMbrRecoveryDisk (
  IN EFI_HANDLE  Disk
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  UINT16                    HddCount    = 0;
  HDD_INFO                  *HddInfo    = nullptr;
  UINT16                    BbsCount    = 0;
  BBS_TABLE                 *Table      = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios))) ||
      EFI_ERROR (LegacyBios->GetBbsInfo (LegacyBios, &HddCount, &HddInfo, &BbsCount, &Table)) || (Table == nullptr))
  {
    return;
  }

  EFI_DEVICE_PATH_PROTOCOL  *DiskPath = DevicePathFromHandle (Disk);
  if ((DiskPath == nullptr) || (HddInfo == nullptr)) {
    return;
  }

  UINT16  BbsIndex = FindDiskBbsIndex (DiskPath, Table, BbsCount);
  if (BbsIndex == kNoBbsIndex) {
    return;
  }

  UINTN       Count   = 0;
  // The disk is booted through an existing legacy boot option whose optional data begins with the
  // BBS index as a UINT16: bytes 03 00 select entry 3. The size is checked before the read. If a
  // boot returns, the loop goes on to later options with the same index.
  LoadOption  *Options = CollectBootOptions (&Count);
  for (UINTN Index = 0; Index < Count; ++Index) {
    LoadOption  &Option = Options[Index];
    if (IsLegacyPath (Option.FilePath) && (Option.OptionalDataSize >= sizeof (UINT16)) &&
        (ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Option.OptionalData)) == BbsIndex))
    {
      BootLoadOption (&Option);
    }
  }

  ReleaseLoadOptionList (Options, Count);
}

EFI_STATUS
StartSystemRecovery (
  VOID
  )
{
  // Fast boot is turned off first, because the cold reset for a locked drive would keep later
  // steps from running.
  ClearFastBootFlag ();
  ResetForLockedDrive ();

  EFI_HANDLE  GptHandle = (EFI_HANDLE)(UINTN)ReadRecoveryHandle (kGptRecoveryHandleName);
  if (GptHandle != nullptr) {
    // The Windows loader is tried whenever the first loader comes back. A stored GPT handle rules
    // out the MBR way, even when both loaders fail.
    if (EFI_ERROR (BootGptRecoveryLoader (GptHandle))) {
      BootWindowsRecoveryLoader (GptHandle);
    }

    return EFI_LOAD_ERROR;
  }

  EFI_HANDLE  MbrHandle = (EFI_HANDLE)(UINTN)ReadRecoveryHandle (kMbrRecoveryHandleName);
  if (MbrHandle == nullptr) {
    return EFI_NOT_FOUND;
  }

  // The mailbox has to be armed before the legacy boot that reads it. Arming succeeds without
  // setting the flag when no LBA is stored.
  EFI_STATUS  Status = SetRecoveryMailbox (static_cast<UINT8>(MailboxOperation::Arm), 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT8  Request = 0;
  // Written before the disk is booted, since that boot may not return. A failed write does not
  // stop it.
  gRT->SetVariable (const_cast<CHAR16 *>(kMbrRequestName), &gQzPlatformVariableGuid, kMbrRequestAttributes, sizeof (Request),
    &Request);
  BootMbrRecoveryDisk (MbrHandle);
  return EFI_LOAD_ERROR;
}

BOOLEAN
DetectSystemRecovery (
  VOID
  )
{
  // The MBR search runs only when no GPT recovery partition was found.
  BOOLEAN  Found = (BOOLEAN)(FindGptRecoveryPartition () || FindMbrRecoveryPartition ());
  // With the cold reset marker present, recovery starts from within the detection. If it comes
  // back, the result is still TRUE, as it only tells that a partition exists.
  if (Found && ColdResetMarkerPresent ()) {
    StartSystemRecovery ();
  }

  return Found;
}

} // namespace BootOption
