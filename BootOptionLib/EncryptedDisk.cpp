/** @file
  Whether a boot option boots from a fixed disk that holds a BitLocker
  volume: the option's path is matched against every disk, and a matching
  fixed disk's primary partitions are checked for the volume signature.
**/
#include <Library/BootOptionLib.h>
#include "BlockBuffer.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

// Tells whether an option's device path leads to a fixed disk whose sectors carry the volume
// signature. OptionTargetsEncryptedDisk settles the full path of the option, then walks the block
// I/O handles. OptionPathMatchesDisk keeps those the path runs through, and only for them does
// DiskHasEncryptedVolume read sectors. No error reaches the caller: a disk that cannot be compared
// or read counts as not encrypted.
constexpr UINTN  kSectorSize          = 512;
// Byte offsets in sector 0: the start of entry 1, for example, lies at 446 + 1 * 16 + 8 = 470.
constexpr UINTN  kPartitionTable      = 446;
constexpr UINTN  kPartitionEntrySize  = 16;
constexpr UINTN  kStartingLbaField    = 8;
constexpr UINTN  kPrimaryPartitions   = 4;
// Held as single characters, so that sizeof gives the 8 bytes to compare without a terminating
// zero.
constexpr UINT8  kVolumeSignature[]   = { '-', 'F', 'V', 'E', '-', 'F', 'S', '-' };

// The length check is what lets PciNodesAlign cast a node to PCI_DEVICE_PATH and read its fields.
BOOLEAN
IsPciNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  return NodeIs (Node, HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof (PCI_DEVICE_PATH));
}

/// Each PCI node of the disk path has its counterpart, in order, in the option path.
BOOLEAN
PciNodesAlign (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DiskPath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *OptionPath
  )
{
  // The cursor only moves forward, which adds the order that NodesContained ignores: a disk at
  // Pci(1,0)/Pci(0,0) is refused for an option at Pci(0,0)/Pci(1,0), although both hold the same
  // nodes. PCI nodes left over in the option path do no harm.
  CONST EFI_DEVICE_PATH_PROTOCOL  *Cursor = OptionPath;

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DiskPath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (!IsPciNode (Node)) {
      continue;
    }

    while (!IsDevicePathEnd (Cursor) && !IsPciNode (Cursor)) {
      Cursor = NextDevicePathNode (Cursor);
    }

    if (IsDevicePathEnd (Cursor)) {
      return FALSE;
    }

    CONST PCI_DEVICE_PATH  *Disk   = reinterpret_cast<CONST PCI_DEVICE_PATH *>(Node);
    CONST PCI_DEVICE_PATH  *Option = reinterpret_cast<CONST PCI_DEVICE_PATH *>(Cursor);
    if ((Disk->Device != Option->Device) || (Disk->Function != Option->Function)) {
      return FALSE;
    }

    Cursor = NextDevicePathNode (Cursor);
  }

  return TRUE;
}

/// Copy of a disk path cut before its first hard-drive node.
EFI_DEVICE_PATH_PROTOCOL *
WholeDiskPath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Copy = DuplicateDevicePath (Path);
  if (Copy == nullptr) {
    return nullptr;
  }

  for (EFI_DEVICE_PATH_PROTOCOL *Node = Copy; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == MEDIA_DEVICE_PATH) && (DevicePathSubType (Node) == MEDIA_HARDDRIVE_DP)) {
      // The cut is made in the copy, since the path passed in belongs to the handle. Sata/HD
      // becomes Sata; the caller frees the copy.
      SetDevicePathEndNode (Node);
      break;
    }
  }

  return Copy;
}

/// Reads the 512-byte sector at Lba (of a disk of any block size).
BOOLEAN
ReadSector (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN  EFI_LBA                Lba,
  IN  VOID                   *Block,
  IN  UINTN                  BlockBytes,
  OUT UINT8                  *Sector
  )
{
  // The range test comes first, so a table entry pointing past the end of the disk costs no read.
  // BlockBytes must be a multiple of the block size and at least 512, as a full sector is copied
  // out below.
  if ((Lba > BlockIo->Media->LastBlock) || EFI_ERROR (BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, Lba, BlockBytes, Block))) {
    return FALSE;
  }

  CopyMem (Sector, Block, kSectorSize);
  return TRUE;
}

} // namespace

BOOLEAN
IsEncryptedVolumeBootSector (
  IN CONST UINT8  *Sector
  )
{
  if ((Sector == nullptr) || (CompareMem (Sector + 3, kVolumeSignature, sizeof (kVolumeSignature)) != 0)) {
    return FALSE;
  }

  // Bytes 14 to 20 must be zero as well as the signature matching; byte 21 is not tested.
  for (UINTN Index = 14; Index <= 20; ++Index) {
    if (Sector[Index] != 0) {
      return FALSE;
    }
  }

  return (BOOLEAN)((ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Sector + 22)) == 0) &&
                   (ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Sector + 32)) == 0));
}

BOOLEAN
DiskHasEncryptedVolume (
  IN EFI_BLOCK_IO_PROTOCOL  *BlockIo
  )
{
  if ((BlockIo == nullptr) || (BlockIo->Media == nullptr) || (BlockIo->Media->BlockSize == 0)) {
    return FALSE;
  }

  //
  // One block holds the sector on disks with blocks of 512 bytes or more;
  // smaller blocks are read in as many as make up a sector.
  //
  UINT32              BlockSize  = BlockIo->Media->BlockSize;
  // Rounds 512 up to whole blocks: 4096-byte blocks give 1 * 4096, 128-byte blocks give 4 * 128 =
  // 512.
  UINTN               BlockBytes = ((kSectorSize + BlockSize - 1) / BlockSize) * BlockSize;
  BlockBuffer  Block (BlockBytes, *BlockIo->Media);
  UINT8        Sector0[kSectorSize];
  UINT8        Sector[kSectorSize];
  if ((Block.Get () == nullptr) || !ReadSector (BlockIo, 0, Block.Get (), BlockBytes, Sector0)) {
    return FALSE;
  }

  BOOLEAN  SawEmptyEntry = FALSE;
  for (UINTN Entry = 0; Entry < kPrimaryPartitions; ++Entry) {
    UINT32  StartingLba = ReadUnaligned32 (reinterpret_cast<UINT32 *>(Sector0 + kPartitionTable + Entry * kPartitionEntrySize + kStartingLbaField));
    // A zero start makes the read below fetch sector 0 again, so sector 0 is then tested as a
    // volume within the loop. The test after the loop is needed only when all four entries have a
    // nonzero start, as when a volume without a partition table begins at sector 0.
    if (StartingLba == 0) {
      SawEmptyEntry = TRUE;
    }

    if (ReadSector (BlockIo, StartingLba, Block.Get (), BlockBytes, Sector) && IsEncryptedVolumeBootSector (Sector)) {
      return TRUE;
    }
  }

  return (BOOLEAN)(!SawEmptyEntry && IsEncryptedVolumeBootSector (Sector0));
}

BOOLEAN
OptionPathMatchesDisk (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DiskPath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *OptionPath
  )
{
  if ((DiskPath == nullptr) || (OptionPath == nullptr)) {
    return FALSE;
  }

  return (BOOLEAN)(PciNodesAlign (DiskPath, OptionPath) && NodesContained (DiskPath, OptionPath));
}

BOOLEAN
OptionTargetsEncryptedDisk (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr)) {
    return FALSE;
  }

  BOOLEAN                                 Legacy = IsLegacyPath (Option->FilePath);
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Expanded;
  if (!Legacy) {
    // Has to run before the handles are listed: the expansion may connect controllers, and their
    // disks must be in the list. It gives NULL for a path that does not start at a partition, and
    // the option's own path is then used.
    Expanded.Reset (ExpandPartitionPathCopy (Option->FilePath));
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *Target = Legacy ? NextDevicePathNode (Option->FilePath)
                                                   : (Expanded ? Expanded.Get () : Option->FilePath);
  UINTN       Count;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    return FALSE;
  }

  BOOLEAN  Encrypted = FALSE;
  for (UINTN Index = 0; (Index < Count) && !Encrypted; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    EFI_BLOCK_IO_PROTOCOL     *BlockIo;
    if ((Path == nullptr) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))))
    {
      continue;
    }

    BOOLEAN  Matches;
    if (Legacy) {
      Matches = OptionPathMatchesDisk (Path, Target);
    } else {
      // A partition's handle is compared by the path of its disk, so it also matches an option
      // naming another partition there. BlockIo stays the handle's own.
      Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Disk{WholeDiskPath (Path)};
      Matches = (BOOLEAN)(Disk && OptionPathMatchesDisk (Disk.Get (), Target));
    }

    if (Matches && !BlockIo->Media->RemovableMedia) {
      Encrypted = DiskHasEncryptedVolume (BlockIo);
    }
  }

  FreePool (Handles);
  return Encrypted;
}

} // namespace BootOption
