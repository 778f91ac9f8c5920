/** @file
  The search for the recovery partition: a GPT file system holding a
  recovery loader, or an MBR partition whose NTFS volume label is
  "QZ_RECOVERY" (announced to the legacy BIOS through the mailbox). The
  devices found are kept in volatile variables for this boot.
**/
#include "LegacyBootInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/StorageSecurityCommand.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// MBR partition table: four 16-byte entries from byte 446.
constexpr UINTN  kPartitionTableOffset = 446;
constexpr UINTN  kPartitionEntrySize   = 16;
constexpr UINTN  kPartitionEntryCount  = 4;
constexpr UINTN  kEntryTypeOffset      = 4;
constexpr UINTN  kEntryStartOffset     = 8;
constexpr UINT8  kTypeNtfs             = 0x07;
constexpr UINT8  kTypeLinux            = 0x83;
constexpr UINTN  kMbrSize              = 512;

/// The volume label searched for, as UCS-2 with its NUL.
constexpr Cxx::Char16Literal  kRecoveryLabel{ u"QZ_RECOVERY" };

/// A handle list of one protocol, freed when it goes.
struct HandleList {
  UINTN                     Count = 0;
  Cxx::PoolPtr<EFI_HANDLE>  Handles;

  // On success the pool buffer that LocateHandleBuffer allocated passes to Handles, which frees it
  // with the list.
  explicit HandleList (EFI_GUID &Protocol)
  {
    EFI_HANDLE  *Buffer = nullptr;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &Protocol, nullptr, &Count, &Buffer))) {
      Handles.Reset (Buffer);
    } else {
      // Callers loop while the index is below Count and Handles is empty here, so a zero count
      // keeps operator[] from being reached with a null array.
      Count = 0;
    }
  }

  EFI_HANDLE operator[] (UINTN Index) const { return Handles.Get ()[Index]; }
};

// Stores the handle as an 8-byte integer, the width ReadRecoveryHandle insists on when it reads it
// back. The value is a pointer, so it means something only during the boot that wrote it.
EFI_STATUS
WriteRecoveryHandle (
  IN CONST CHAR16  *Name,
  IN EFI_HANDLE    Handle
  )
{
  UINT64  Value = (UINT64)(UINTN)Handle;
  return gRT->SetVariable (const_cast<CHAR16 *>(Name), &gQzPlatformVariableGuid, kRecoveryHandleAttributes,
                sizeof (Value), &Value);
}

/// TRUE when the file opens read-only below Root.
BOOLEAN
FileOpens (
  IN EFI_FILE_PROTOCOL  *Root,
  IN CONST CHAR16       *Path
  )
{
  EFI_FILE_PROTOCOL  *File = nullptr;
  // Opening for read serves as the existence test; nothing is read, and the file is closed again
  // at once.
  if (EFI_ERROR (Root->Open (Root, &File, const_cast<CHAR16 *>(Path), EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }

  File->Close (File);
  return TRUE;
}

/// Reads Size bytes (rounded up to whole blocks) from Lba into a new pool
/// buffer (caller frees); NULL on failure. *Read receives the bytes read.
UINT8 *
ReadBlocksAt (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN  UINT64                 Lba,
  IN  UINTN                  Size,
  OUT UINTN                  *Read
  )
{
  UINT32  BlockSize = BlockIo->Media->BlockSize;
  // Guards the two steps below: a zero block size would divide by zero, and a Size near MAX_UINTN
  // would wrap when BlockSize is added to it.
  if ((BlockSize == 0) || (Size > MAX_UINTN - BlockSize)) {
    return nullptr;
  }

  // ReadBlocks takes only whole blocks. With 4096-byte blocks a Size of 1024 gives (1024 + 4095) /
  // 4096 * 4096 = 4096.
  UINTN  Rounded = (Size + BlockSize - 1) / BlockSize * BlockSize;
  Cxx::PoolPtr<UINT8>  Buffer{ AllocatePool (Rounded) };
  if (!Buffer || EFI_ERROR (BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, Lba, Rounded, Buffer.Get ()))) {
    return nullptr;
  }

  *Read = Rounded;
  // Release hands the buffer to the caller; on the failure path above, the PoolPtr frees it
  // instead and *Read keeps the value the caller gave it.
  return Buffer.Release ();
}

// Slides over the buffer one byte at a time, so the label is found at odd offsets too. The
// compared text includes the NUL, 12 characters or 24 bytes, so a name that goes on after the
// label does not match. In a 512-byte buffer the last offset tried is 488; a buffer shorter than
// the text fails the loop condition at once.
BOOLEAN
HoldsRecoveryLabel (
  IN CONST UINT8  *Buffer,
  IN UINTN        Size
  )
{
  for (UINTN Offset = 0; Offset + sizeof (kRecoveryLabel.Text) <= Size; ++Offset) {
    if (CompareMem (Buffer + Offset, kRecoveryLabel.Text, sizeof (kRecoveryLabel.Text)) == 0) {
      return TRUE;
    }
  }

  return FALSE;
}

/// TRUE when the NTFS volume of the partition starting at Start carries the
/// recovery label in its $Volume record.
BOOLEAN
PartitionIsRecoveryVolume (
  IN EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN UINT32                 Start
  )
{
  UINTN                Read = 0;
  Cxx::PoolPtr<UINT8>  Boot{ ReadBlocksAt (BlockIo, Start, BlockIo->Media->BlockSize, &Read) };
  UINT64               RecordLba  = 0;
  UINTN                RecordSize = 0;
  // The order matters: the boot sector must have been read, and hold at least 512 bytes, before
  // LocateNtfsVolumeRecord gets it. A medium with smaller blocks fails the size test, because only
  // one block was read.
  if (!Boot || (Read < kMbrSize) || EFI_ERROR (LocateNtfsVolumeRecord (BlockIo, Boot.Get (), Start, &RecordLba, &RecordSize))) {
    return FALSE;
  }

  UINTN                RecordRead = 0;
  Cxx::PoolPtr<UINT8>  Record{ ReadBlocksAt (BlockIo, RecordLba, RecordSize, &RecordRead) };
  // The search covers RecordRead bytes, which is RecordSize rounded up to whole blocks.
  return (BOOLEAN)(Record && HoldsRecoveryLabel (Record.Get (), RecordRead));
}

/// The start LBA of the disk's recovery partition, or 0 when it has none.
UINT32
FindRecoveryPartitionOnDisk (
  IN EFI_BLOCK_IO_PROTOCOL  *BlockIo
  )
{
  UINTN                Read = 0;
  Cxx::PoolPtr<UINT8>  Mbr{ ReadBlocksAt (BlockIo, 0, BlockIo->Media->BlockSize, &Read) };
  // The table ends at 446 + 4 * 16 = 510, so a full 512 bytes keep every entry read below inside
  // the buffer.
  if (!Mbr || (Read < kMbrSize)) {
    return 0;
  }

  for (UINTN Index = 0; Index < kPartitionEntryCount; ++Index) {
    CONST UINT8  *Entry = Mbr.Get () + kPartitionTableOffset + Index * kPartitionEntrySize;
    // The start field is not aligned: for entry 0 it lies at 446 + 8 = 454, which is not a
    // multiple of 4.
    UINT32       Start  = ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Entry + kEntryStartOffset));
    UINT8        Type   = Entry[kEntryTypeOffset];
    // The cheap tests come first, so the disk is read again only for a used entry of a fitting
    // type. The type byte is just a filter; the label decides. Skipping a start of 0 also keeps 0
    // free to mean that nothing was found.
    if ((Start != 0) && ((Type == kTypeNtfs) || (Type == kTypeLinux)) && PartitionIsRecoveryVolume (BlockIo, Start)) {
      return Start;
    }
  }

  return 0;
}

} // namespace

// Returns 0 for a handle that was not recorded as well as for a record of the wrong size. A larger
// variable makes GetVariable fail, while a shorter one succeeds and is caught by comparing Size.
UINT64
ReadRecoveryHandle (
  IN CONST CHAR16  *Name
  )
{
  UINT64  Value = 0;
  UINTN   Size  = sizeof (Value);
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(Name), &gQzPlatformVariableGuid, nullptr, &Size, &Value)) ||
      (Size != sizeof (Value)))
  {
    return 0;
  }

  return Value;
}

// Decides by the first hard drive node of the handle's device path. A handle without a device
// path, or a whole disk whose path has no such node, gives FALSE.
BOOLEAN
IsGptPartitionHandle (
  IN EFI_HANDLE  Handle
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  if (Path == nullptr) {
    return FALSE;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *Node = FindNode (Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  // The node is checked against the full structure size before the cast, since SignatureType is
  // the last byte of that structure.
  return (BOOLEAN)((Node != nullptr) && NodeIs (Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof (HARDDRIVE_DEVICE_PATH)) &&
                   (reinterpret_cast<CONST HARDDRIVE_DEVICE_PATH *>(Node)->SignatureType == SIGNATURE_TYPE_GUID));
}

// The caller owns the returned root and must close it. Null covers both a handle without a file
// system and a volume that fails to open.
EFI_FILE_PROTOCOL *
OpenVolumeRoot (
  IN EFI_HANDLE  Handle
  )
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem = nullptr;
  EFI_FILE_PROTOCOL                *Root       = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem))) ||
      EFI_ERROR (FileSystem->OpenVolume (FileSystem, &Root)))
  {
    return nullptr;
  }

  return Root;
}

// The first GPT volume holding either loader path wins, in the order the firmware lists the
// handles. The handle list frees itself on both returns.
BOOLEAN
FindGptRecoveryPartition (
  VOID
  )
{
  HandleList  FileSystems (gEfiSimpleFileSystemProtocolGuid);
  for (UINTN Index = 0; Index < FileSystems.Count; ++Index) {
    if (!IsGptPartitionHandle (FileSystems[Index])) {
      continue;
    }

    EFI_FILE_PROTOCOL  *Root = OpenVolumeRoot (FileSystems[Index]);
    if (Root == nullptr) {
      continue;
    }

    BOOLEAN  Found = (BOOLEAN)(FileOpens (Root, kWindowsRecoveryLoaderPath) || FileOpens (Root, kGptRecoveryLoaderPath));
    // Closed before the result is looked at, so neither outcome leaves the volume root open.
    Root->Close (Root);
    if (Found) {
      WriteRecoveryHandle (kGptRecoveryHandleName, FileSystems[Index]);
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
FindMbrRecoveryPartition (
  VOID
  )
{
  // Cleared before the search, so an LBA from an earlier call cannot remain when this one finds no
  // labelled partition.
  SetRecoveryMailbox (static_cast<UINT8>(MailboxOperation::Clear), kMailboxNoLba);

  HandleList  Disks (gEfiBlockIoProtocolGuid);
  EFI_HANDLE  Fallback = nullptr;
  for (UINTN Index = 0; Index < Disks.Count; ++Index) {
    VOID  *Security = nullptr;
    // Remembers the first handle outside a GPT partition that offers the storage security
    // protocol. This happens before the label search, but the fallback counts only if the whole
    // loop ends without a labelled partition. Once it is set, the null test skips the other two
    // checks.
    if ((Fallback == nullptr) && !IsGptPartitionHandle (Disks[Index]) &&
        !EFI_ERROR (gBS->HandleProtocol (Disks[Index], &gEfiStorageSecurityCommandProtocolGuid, &Security)))
    {
      Fallback = Disks[Index];
    }

    EFI_BLOCK_IO_PROTOCOL  *BlockIo = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Disks[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)))) {
      continue;
    }

    UINT32  Start = FindRecoveryPartitionOnDisk (BlockIo);
    if (Start != 0) {
      // The mailbox gets the partition's start LBA, while the variable gets the handle of the
      // device whose partition table listed it.
      SetRecoveryMailbox (static_cast<UINT8>(MailboxOperation::SetLba), Start);
      WriteRecoveryHandle (kMbrRecoveryHandleName, Disks[Index]);
      return TRUE;
    }
  }

  if (Fallback == nullptr) {
    return FALSE;
  }

  // No labelled partition was found, so only the handle is recorded and the mailbox stays cleared.
  // The caller still gets TRUE.
  WriteRecoveryHandle (kMbrRecoveryHandleName, Fallback);
  return TRUE;
}

} // namespace BootOption
