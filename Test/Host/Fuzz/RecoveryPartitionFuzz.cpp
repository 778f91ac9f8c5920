/** @file
  The MBR recovery partition search: the partition table, the NTFS boot
  sector of each type 0x07/0x83 partition, the $Volume record it leads to
  and the label in it. Input mapping: byte 0 bit 0 picks the block size
  (0: 512, 1: 4096); then records of a 32-bit little-endian block number
  followed by one block of data make the disk, block by block (a later
  record for the same block wins); every other block is zero. The disk
  ends after the highest block given (at least 8 blocks; at most 4096, so
  the numbers a record gives are taken modulo 4096); reads past the end
  fail as a disk's do. Real-mode memory and Legacy Region 2 hold the
  recovery mailbox.

  Checks: a disk found holds the recovery partition at the LBA the mailbox
  then gives, which is the start of one of its four type 0x07/0x83 entries,
  and it is the one Mbr_OS_Recovery_Handle names; a disk not found leaves
  the mailbox cleared (LBA 0xFFFFFFFF) and no handle; the legacy region is
  locked again and the disk is not written; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>
#include <LegacyPlatform.h>

#include "LegacyBootInternal.h"

#include <Guid/QzBootSettings.h>

#include <cstring>
#include <map>

namespace {

constexpr size_t  kMaxBlocks = 4096;

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  size_t       BlockSize = (In.Byte () & 1) ? 4096 : 512;

  std::map<size_t, Emu::Bytes>  Blocks;
  size_t                        Count = 8;
  for (;;) {
    auto  Number = In.Bytes (4);
    if (Number.size () < 4) {
      break;
    }

    uint32_t  Lba;
    std::memcpy (&Lba, Number.data (), sizeof (Lba));
    Lba %= kMaxBlocks;
    Emu::Bytes  Block = In.Bytes (BlockSize);
    Block.resize (BlockSize, 0);
    Blocks[Lba] = Block;
    Count       = std::max (Count, size_t (Lba) + 1);
  }

  Emu::Bytes  Image (Count * BlockSize, 0);
  for (const auto &[Lba, Block] : Blocks) {
    std::copy (Block.begin (), Block.end (), Image.begin () + Lba * BlockSize);
  }

  Fuzz::OnFreshPlatform ([&] {
    Emu::Legacy::Install ();
    auto  &Disk = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Image, false,
                                                static_cast<UINT32>(BlockSize));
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
