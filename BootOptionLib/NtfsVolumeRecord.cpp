/** @file
  Where the $Volume record (MFT record 3, which holds the volume label) of an
  NTFS volume lies, from the numbers of its boot sector. The numbers come
  from a disk: every product and sum is checked, so any value a boot sector
  can hold gives a block on the medium or EFI_NOT_FOUND.
**/
#include "LegacyBootInternal.h"

extern "C" {
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

/// Boot sector fields.
constexpr UINTN  kBytesPerSectorOffset    = 11;
constexpr UINTN  kSectorsPerClusterOffset = 13;
constexpr UINTN  kMftClusterOffset        = 48;
constexpr UINTN  kRecordClustersOffset    = 64;

/// Values below this count clusters per record; the others are a negative
/// byte n: records of 2^-n bytes.
constexpr UINT16  kRecordSizeIsPowerOfTwo = 0x80;
constexpr UINTN   kClusterRecordSize      = 1024;
constexpr UINT64  kLargestRecordSize      = 0x400000;
constexpr UINT64  kVolumeRecordNumber     = 3;

} // namespace

EFI_STATUS
LocateNtfsVolumeRecord (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN  CONST UINT8            *Boot,
  IN  UINT64                 Start,
  OUT UINT64                 *Lba,
  OUT UINTN                  *Size
  )
{
  if ((BlockIo == nullptr) || (Boot == nullptr) || (Lba == nullptr) || (Size == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  UINT8   SectorsPerCluster = Boot[kSectorsPerClusterOffset];
  UINT16  BytesPerSector    = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Boot + kBytesPerSectorOffset));
  UINT16  RecordClusters    = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Boot + kRecordClustersOffset));
  UINT64  MftCluster        = ReadUnaligned64 (reinterpret_cast<CONST UINT64 *>(Boot + kMftClusterOffset));
  if (SectorsPerCluster == 0) {
    return EFI_INVALID_PARAMETER;
  }

  UINT64  RecordSize    = 0;
  UINT64  RecordSectors = 0;
  if (RecordClusters < kRecordSizeIsPowerOfTwo) {
    //
    // A record of whole clusters: clusters per record times sectors per
    // cluster sectors (1 KiB records, as NTFS has them).
    //
    RecordSectors = (UINT64)RecordClusters * SectorsPerCluster;
    RecordSize    = kClusterRecordSize;
  } else {
    if (BytesPerSector == 0) {
      return EFI_INVALID_PARAMETER;
    }

    UINT8  Shift = (UINT8)((0x100u - RecordClusters) & 0xFF);
    if ((Shift >= 64) || ((1ULL << Shift) > kLargestRecordSize)) {
      return EFI_NOT_FOUND;
    }

    RecordSize    = 1ULL << Shift;
    RecordSectors = RecordSize / BytesPerSector;
  }

  UINT64  MftSector    = 0;
  UINT64  RecordOffset = 0;
  UINT64  RecordLba    = 0;
  if (__builtin_mul_overflow (MftCluster, (UINT64)SectorsPerCluster, &MftSector) ||
      __builtin_mul_overflow (kVolumeRecordNumber, RecordSectors, &RecordOffset) ||
      __builtin_add_overflow (Start, MftSector, &RecordLba) ||
      __builtin_add_overflow (RecordLba, RecordOffset, &RecordLba))
  {
    return EFI_NOT_FOUND;
  }

  if ((RecordSize == 0) || (RecordSize > kLargestRecordSize) || (RecordLba > BlockIo->Media->LastBlock)) {
    return EFI_NOT_FOUND;
  }

  *Lba  = RecordLba;
  *Size = (UINTN)RecordSize;
  return EFI_SUCCESS;
}

} // namespace BootOption
