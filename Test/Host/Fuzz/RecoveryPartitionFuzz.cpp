/** @file
  The readers of an MBR disk's partition table: the recovery partition
  search (the NTFS boot sector of each type 0x07/0x83 partition, the
  $Volume record it leads to and the label in it) and the BitLocker volume
  check of a fixed disk's primary partitions. Input mapping: byte 0 bit 0 picks the block size
  (0: 512, 1: 4096); then records of a 32-bit little-endian block number
  followed by one block of data make the disk, block by block (a later
  record for the same block wins); every other block is zero. The disk
  ends after the highest block given (at least 8 blocks; at most 4 MiB, so
  the numbers a record gives are taken modulo the blocks that fit); reads
  past the end fail as a disk's do. Real-mode memory and Legacy Region 2 hold the
  recovery mailbox.

  Checks: a disk found holds the recovery partition at the LBA the mailbox
  then gives, which is the start of one of its four type 0x07/0x83 entries,
  and it is the one Mbr_OS_Recovery_Handle names; a disk not found leaves
  the mailbox cleared (LBA 0xFFFFFFFF) and no handle; the legacy region is
  locked again. The disk holds a BitLocker volume exactly when the sector
  (the first 512 bytes of the block) at one entry's starting LBA carries
  the BitLocker boot sector signature, or, with no entry empty, sector 0
  does. The disk is not written; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>
#include <LegacyPlatform.h>

#include "LegacyBootInternal.h"

#include <Guid/QzBootSettings.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t  kMaxDiskBytes = 4 * 1024 * 1024;

/// The BitLocker boot sector signature.
bool
IsBitLockerSector (const uint8_t *Sector)
{
  uint16_t  Field22;
  uint32_t  Field32;
  std::memcpy (&Field22, Sector + 22, sizeof (Field22));
  std::memcpy (&Field32, Sector + 32, sizeof (Field32));
  return (std::memcmp (Sector + 3, "-FVE-FS-", 8) == 0) &&
         std::all_of (Sector + 14, Sector + 21, [](uint8_t Byte) { return Byte == 0; }) &&
         (Field22 == 0) && (Field32 == 0);
}

/// What the partition table and the sectors it points at say.
bool
HoldsBitLockerVolume (const Emu::Bytes &Image, size_t BlockSize)
{
  bool  SawEmpty = false;
  for (size_t Entry = 0; Entry < 4; ++Entry) {
    uint32_t  Start;
    std::memcpy (&Start, &Image[454 + Entry * 16], sizeof (Start));
    SawEmpty = SawEmpty || (Start == 0);
    if ((uint64_t (Start) + 1) * BlockSize <= Image.size () && IsBitLockerSector (&Image[size_t (Start) * BlockSize])) {
      return true;
    }
  }

  return !SawEmpty && IsBitLockerSector (Image.data ());
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  size_t       BlockSize = (In.Byte () & 1) ? 4096 : 512;
  Emu::Bytes   Image     = Fuzz::DiskFromBlockRecords (In, BlockSize, 8, kMaxDiskBytes / BlockSize);

  Fuzz::OnFreshPlatform ([&] {
    Emu::Legacy::Install ();
    auto  &Disk = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Image, false,
                                                static_cast<UINT32>(BlockSize));
    EFI_BLOCK_IO_PROTOCOL  *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Emu::ProtocolOn (Disk.Handle, gEfiBlockIoProtocolGuid));
    Fuzz::Check ((BootOption::DiskHasEncryptedVolume (BlockIo) ? true : false) == HoldsBitLockerVolume (Image, BlockSize),
                 "the BitLocker answer is not what the disk holds");

    BOOLEAN  Found = BootOption::FindMbrRecoveryPartition ();

    Emu::Bytes  Box = Emu::Legacy::Peek (0xF807A, 5);
    uint32_t    Lba;
    std::memcpy (&Lba, Box.data () + 1, sizeof (Lba));
    auto  Handle = Emu::FindVariable (u"Mbr_OS_Recovery_Handle", gQzPlatformVariableGuid);
    Fuzz::Check (!Emu::Legacy::Unlocked (0xF807A), "the legacy region is left unlocked");
    Fuzz::Check (Disk.Image == Image, "the disk was written");
    if (!Found) {
      Fuzz::Check (Lba == 0xFFFFFFFF, "the mailbox names a partition that was not found");
      Fuzz::Check (!Handle.has_value (), "a recovery handle without a recovery partition");
      return;
    }

    Fuzz::Check (Handle.has_value () && (Handle->size () == sizeof (UINT64)), "a recovery partition without its handle");
    UINT64  Value;
    std::memcpy (&Value, Handle->data (), sizeof (Value));
    Fuzz::Check (Value == reinterpret_cast<UINT64>(Disk.Handle), "the handle is not the disk's");
    bool  Listed = false;
    for (size_t Entry = 0; Entry < 4; ++Entry) {
      const uint8_t  *Raw = &Image[446 + Entry * 16];
      uint32_t       Start;
      std::memcpy (&Start, Raw + 8, sizeof (Start));
      Listed = Listed || (((Raw[4] == 0x07) || (Raw[4] == 0x83)) && (Start != 0) && (Start == Lba));
    }

    Fuzz::Check (Listed, "the mailbox LBA is no NTFS or Linux partition's start");
  });
  Emu::Devices::Reset ();
  return 0;
}
