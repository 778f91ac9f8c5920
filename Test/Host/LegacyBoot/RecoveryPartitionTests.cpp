/** @file
  The recovery partition search and the mailbox: GPT file systems with the
  recovery loaders (mkfs.vfat, sgdisk), MBR disks whose type-0x07 partition
  is an NTFS volume made by mkntfs in several geometries, the $Volume record
  location from hostile boot sector numbers, and the mailbox written through
  Legacy Region 2.
**/
#include "RecoveryFixture.h"
#include "LegacyBootInternal.h"

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

namespace LegacyBootTest {
namespace {

// Checks the recovery search from disk image to its two results, the handle variable and the
// mailbox. The GPT and MBR tests attach images, run the search and compare the variable with the
// disk or file system handle expected. The record location tests skip the images and feed made-up
// boot sectors to LocateNtfsVolumeRecord, and the mailbox tests call SetRecoveryMailbox directly.
// Tests that loop over images put each disk on the same path, so every pass has to undo its
// variable, drivers and Block I/O before the next.
constexpr char16_t  kSataDisk[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";

std::vector<EFI_HANDLE>
FileSystemsBelow (EFI_HANDLE Disk)
{
  std::u16string           DiskPath = Emu::DevicePathText (DevicePathFromHandle (Disk));
  std::vector<EFI_HANDLE>  Found;
  for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiSimpleFileSystemProtocolGuid)) {
    // A match at position 0 means the path begins with the disk's path. The added slash leaves out
    // the disk itself and accepts only handles with further nodes below it.
    if (Emu::DevicePathText (DevicePathFromHandle (Handle)).rfind (DiskPath + u"/", 0) == 0) {
      Found.push_back (Handle);
    }
  }

  return Found;
}

using RecoverySearch = Recovery;

TEST_F (RecoverySearch, GptFileSystemWithEitherLoaderIsTheRecoveryHandle)
{
  struct Case {
    const char *Image;
    bool       Found;
  };
  for (const Case &C : { Case{ "gpt-both.img", true }, Case{ "gpt-qz-only.img", true }, Case{ "gpt-ms-only.img", true },
                         Case{ "gpt-none.img", false } }) {
    SCOPED_TRACE (C.Image);
    Emu::Devices::BlockDevice  &Gpt = Disk (kSataDisk, C.Image);
    // This one is an ASSERT because the lines below index element 0.
    ASSERT_EQ (FileSystemsBelow (Gpt.Handle).size (), 1u);
    EXPECT_TRUE (BootOption::IsGptPartitionHandle (FileSystemsBelow (Gpt.Handle)[0]));
    EXPECT_EQ (BootOption::FindGptRecoveryPartition (), C.Found);
    // RecoveryHandle returns null for a missing variable, so the last image also proves that no
    // variable was created.
    EXPECT_EQ (RecoveryHandle (u"Gpt_OS_Recovery_Handle"), C.Found ? FileSystemsBelow (Gpt.Handle)[0] : nullptr);
    UINT32  Attributes = 0;
    if (C.Found) {
      PlatformVariable (u"Gpt_OS_Recovery_Handle", &Attributes);
      // The variable is neither non-volatile nor visible at runtime: it holds a handle, which is a
      // pointer that means nothing after this boot.
      EXPECT_EQ (Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
    }

    // Without this removal the handle of this pass would still be stored when the next image is
    // searched, and the case that expects no variable would fail.
    Emu::RemoveVariable (u"Gpt_OS_Recovery_Handle", gQzPlatformVariableGuid);
    // Drivers go first, so that nothing still sits on the Block I/O protocol when it is
    // uninstalled.
    Emu::Devices::DisconnectBlockDevices ();
    gBS->UninstallProtocolInterface (Gpt.Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Gpt.Handle, gEfiBlockIoProtocolGuid));
  }
}

TEST_F (RecoverySearch, FileSystemOnAnMbrPartitionIsNotAGptRecoveryPartition)
{
  // A FAT volume holding the loader, on an MBR disk: not a GPT partition.
  Emu::Devices::BlockDevice  &Gpt = Disk (kSataDisk, "gpt-both.img");
  EFI_HANDLE                 Fs   = FileSystemsBelow (Gpt.Handle)[0];
  EXPECT_TRUE (BootOption::IsGptPartitionHandle (Fs));
  // The whole disk carries a GPT but is not itself a partition, so the answer depends on the
  // handle and not on the disk's layout.
  EXPECT_FALSE (BootOption::IsGptPartitionHandle (Gpt.Handle));
  Disk (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", "ntfs-512-512.img");
  for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiBlockIoProtocolGuid)) {
    std::u16string  Path = Emu::DevicePathText (DevicePathFromHandle (Handle));
    if (Path.find (u"MBR") != std::u16string::npos) {
      EXPECT_FALSE (BootOption::IsGptPartitionHandle (Handle));
    }
  }
}

TEST_F (RecoverySearch, NtfsRecoveryVolumeOfEachGeometryIsFoundAndAnnounced)
{
  struct Case {
    const char *Image;
    UINT32     BlockSize;
    // Both start values are the same byte offset of 1 MiB: 2048 * 512 and 256 * 4096.
    UINT32     Start;      ///< the partition's start LBA (sfdisk table of the fixture)
    bool       Found;
  };
  const Case  Cases[] = {
    { "ntfs-512-512.img", 512, 2048, true },
    { "ntfs-512-1024.img", 512, 2048, true },
    { "ntfs-512-4096.img", 512, 2048, true },
    { "ntfs-4096-4096.img", 4096, 256, true },
    { "ntfs-4096-8192.img", 4096, 256, true },
    { "ntfs-other-label.img", 512, 2048, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Image);
    Emu::Devices::BlockDevice  &Mbr = Disk (kSataDisk, C.Image, false, C.BlockSize);
    EXPECT_EQ (BootOption::FindMbrRecoveryPartition (), C.Found);
    EXPECT_EQ (RecoveryHandle (u"Mbr_OS_Recovery_Handle"), C.Found ? Mbr.Handle : nullptr);
    Mailbox  Box = ReadMailbox ();
    // SetUp left 0xEE here, so a zero shows that the search wrote the flag, also when it found
    // nothing.
    EXPECT_EQ (Box.Flag, 0);
    // The mailbox gets the start of the partition in the disk's own blocks, or all ones when no
    // volume carries the label.
    EXPECT_EQ (Box.Lba, C.Found ? C.Start : 0xFFFFFFFFu);
    EXPECT_FALSE (Emu::Legacy::Unlocked (0xF807A));
    Emu::RemoveVariable (u"Mbr_OS_Recovery_Handle", gQzPlatformVariableGuid);
    Emu::Devices::DisconnectBlockDevices ();
    gBS->UninstallProtocolInterface (Mbr.Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Mbr.Handle, gEfiBlockIoProtocolGuid));
  }
}

TEST_F (RecoverySearch, SelfEncryptingMbrDiskIsTheFallbackWithTheMailboxCleared)
{
  // This image is the one the geometry test expects not to be found, so only the security drive
  // attached next can make the search succeed.
  Emu::Devices::BlockDevice  &Plain = Disk (kSataDisk, "ntfs-other-label.img");
  Emu::Legacy::AddSecurityDrive (Plain.Handle, { EFI_SUCCESS, Emu::Legacy::Level0Discovery (0x03) });
  EXPECT_TRUE (BootOption::FindMbrRecoveryPartition ());
  EXPECT_EQ (RecoveryHandle (u"Mbr_OS_Recovery_Handle"), Plain.Handle);
  // The two results differ here: the variable names the disk, but there is no partition start to
  // announce, so the LBA stays all ones.
  EXPECT_EQ (ReadMailbox ().Lba, 0xFFFFFFFFu);

  // A labelled volume on a later disk wins over the fallback.
  Emu::RemoveVariable (u"Mbr_OS_Recovery_Handle", gQzPlatformVariableGuid);
  Emu::Devices::BlockDevice  &Labelled = Disk (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", "ntfs-512-4096.img");
  EXPECT_TRUE (BootOption::FindMbrRecoveryPartition ());
  EXPECT_EQ (RecoveryHandle (u"Mbr_OS_Recovery_Handle"), Labelled.Handle);
  EXPECT_EQ (ReadMailbox ().Lba, 2048u);
}

// -- $Volume record location from the boot sector's numbers.

/// A boot sector with these fields (the rest zero).
Bytes
BootSector (UINT16 BytesPerSector, UINT8 SectorsPerCluster, UINT64 MftCluster, UINT16 RecordClusters)
{
  Bytes  Sector (512, 0);
  // These are the NTFS boot sector offsets: 11 bytes per sector, 13 sectors per cluster, 48 first
  // MFT cluster, 64 record size. The field at 11 is not aligned, hence memcpy.
  std::memcpy (Sector.data () + 11, &BytesPerSector, 2);
  Sector[13] = SectorsPerCluster;
  std::memcpy (Sector.data () + 48, &MftCluster, 8);
  // The record size is written as 16 bits, so values such as 0x1C0 also put something in the byte
  // behind the one-byte NTFS field.
  std::memcpy (Sector.data () + 64, &RecordClusters, 2);
  return Sector;
}

TEST_F (RecoverySearch, VolumeRecordOfEveryBootSectorIsOnTheMediumOrNotFound)
{
  // A medium of 0x10000 blocks: LastBlock 0xFFFF.
  Emu::Devices::BlockDevice  &Medium  = Emu::Devices::AddBlockDevice (kSataDisk, Bytes (0x10000 * 512, 0));
  auto                       *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Emu::ProtocolOn (Medium.Handle, gEfiBlockIoProtocolGuid));
  // The overflow rows are built to wrap to small, plausible blocks. kMax / 2 + 1 is 2^63, which
  // times 2 sectors gives 0; kMax + 1 gives 0; and kMax - 5 plus the record offset of 6 gives 0 as
  // well. Unchecked arithmetic would therefore report success instead of EFI_NOT_FOUND.
  constexpr UINT64  kMax = ~UINT64{0};
  struct Case {
    const char *Name;
    UINT16     Bps;
    UINT8      Spc;
    UINT64     Mft;
    // As the rows expect it, values up to 0x7F count clusters, and from 0x80 on the low byte is a
    // negative power of two: 0xF6 is 256 - 246 = 10, so 2^10 bytes, and 0x101 is a shift of 255.
    UINT16     Value;
    UINT64     Start;
    EFI_STATUS Status;
    // The expected block is Start plus Mft * Spc plus the offset of record 3, which is $Volume. In
    // the first row a record is 2 * 512 = 1024 bytes, so three records are 6 sectors: 2048 + 32 +
    // 6.
    UINT64     Lba;
    // The successful rows that count clusters all expect 1024 here, even with 4 KiB records; rows
    // with a shift expect the full record size.
    UINTN      Size;
  };
  const Case  Cases[] = {
    // mkntfs geometries: 2 clusters of 512 bytes, 1 of 1024, 2^10 bytes.
    { "512 B clusters", 512, 1, 32, 2, 2048, EFI_SUCCESS, 2048 + 32 + 6, 1024 },
    { "1 KiB clusters", 512, 2, 16, 1, 2048, EFI_SUCCESS, 2048 + 32 + 6, 1024 },
    { "4 KiB clusters", 512, 8, 4, 0xF6, 2048, EFI_SUCCESS, 2048 + 32 + 6, 1024 },
    { "4 KiB sectors, 4 KiB records", 4096, 1, 4, 1, 256, EFI_SUCCESS, 256 + 4 + 3, 1024 },
    { "4 KiB sectors, 2^12 records", 4096, 2, 2, 0xF4, 256, EFI_SUCCESS, 256 + 4 + 3, 4096 },
    // A record smaller than a sector lies in the sector of record 0.
    { "records below a sector", 4096, 1, 4, 0xF6, 0, EFI_SUCCESS, 4, 1024 },
    { "no sectors per cluster", 512, 0, 4, 2, 0, EFI_INVALID_PARAMETER, 0, 0 },
    { "no bytes per sector, power-of-two record", 0, 1, 4, 0xF6, 0, EFI_INVALID_PARAMETER, 0, 0 },
    { "no bytes per sector, cluster record", 0, 1, 4, 2, 0, EFI_SUCCESS, 4 + 6, 1024 },
    { "shift 128", 512, 1, 4, 0x80, 0, EFI_NOT_FOUND, 0, 0 },
    { "shift 23: 8 MiB", 512, 1, 4, 0xE9, 0, EFI_NOT_FOUND, 0, 0 },
    { "shift 22: 4 MiB", 512, 1, 4, 0xEA, 0, EFI_SUCCESS, 4 + 3 * 8192, 0x400000 },
    { "shift 0: one byte", 512, 1, 4, 0x100, 0, EFI_SUCCESS, 4, 1 },
    { "shift 1 from 0xFFFF", 512, 1, 4, 0xFFFF, 0, EFI_SUCCESS, 4, 2 },
    { "shift 64 from 0x1C0", 512, 1, 4, 0x1C0, 0, EFI_NOT_FOUND, 0, 0 },
    { "shift 255 from 0x101", 512, 1, 4, 0x101, 0, EFI_NOT_FOUND, 0, 0 },
    { "MFT cluster times sectors overflows", 512, 2, kMax / 2 + 1, 2, 0, EFI_NOT_FOUND, 0, 0 },
    { "start plus MFT sector overflows", 512, 1, 1, 2, kMax, EFI_NOT_FOUND, 0, 0 },
    { "start plus record offset overflows", 512, 1, 0, 2, kMax - 5, EFI_NOT_FOUND, 0, 0 },
    { "largest MFT cluster", 512, 255, kMax / 255, 0x7F, 0, EFI_NOT_FOUND, 0, 0 },
    { "last block", 512, 1, 0xFFFF - 6, 2, 0, EFI_SUCCESS, 0xFFFF, 1024 },
    { "past the last block", 512, 1, 0xFFFF - 5, 2, 0, EFI_NOT_FOUND, 0, 0 },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    Bytes   Sector = BootSector (C.Bps, C.Spc, C.Mft, C.Value);
    // The outputs start with a pattern that no row expects, so a success that leaves them unset
    // fails the comparison. On an error status they are not checked.
    UINT64  Lba    = 0xA5A5;
    UINTN   Size   = 0xA5A5;
    EXPECT_EQ (BootOption::LocateNtfsVolumeRecord (BlockIo, Sector.data (), C.Start, &Lba, &Size), C.Status);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ (Lba, C.Lba);
      EXPECT_EQ (Size, C.Size);
    }
  }

  // This sector is valid, so the null argument is the only reason for each call below to fail.
  Bytes   Sector = BootSector (512, 1, 4, 2);
  UINT64  Lba;
  UINTN   Size;
  EXPECT_EQ (BootOption::LocateNtfsVolumeRecord (nullptr, Sector.data (), 0, &Lba, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BootOption::LocateNtfsVolumeRecord (BlockIo, nullptr, 0, &Lba, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BootOption::LocateNtfsVolumeRecord (BlockIo, Sector.data (), 0, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BootOption::LocateNtfsVolumeRecord (BlockIo, Sector.data (), 0, &Lba, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (RecoverySearch, EveryByteOfTheFieldsGivesADefinedResult)
{
  // All values of the one-byte fields and the record field, with MFT
  // clusters at the top of the range (UBSan watches the arithmetic).
  Emu::Devices::BlockDevice  &Medium  = Emu::Devices::AddBlockDevice (kSataDisk, Bytes (64 * 512, 0));
  auto                       *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Emu::ProtocolOn (Medium.Handle, gEfiBlockIoProtocolGuid));
  // The step of 0x3F is odd, so the low byte of the record field still takes all 256 values. The
  // loop makes 1041 steps, and with 5 cluster sizes and 3 MFT clusters that is 15615 calls.
  for (UINT32 Value = 0; Value <= 0xFFFF; Value += 0x3F) {
    for (UINT32 Spc : { 0u, 1u, 2u, 0x80u, 0xFFu }) {
      for (UINT64 Mft : { UINT64{0}, UINT64{1}, ~UINT64{0} }) {
        // Value * 7 is cut to 16 bits, which varies the bytes per sector along with the record
        // field, including 0 in the first step.
        Bytes   Sector = BootSector (static_cast<UINT16>(Value * 7), static_cast<UINT8>(Spc), Mft, static_cast<UINT16>(Value));
        UINT64  Lba    = 0;
        UINTN   Size   = 0;
        EFI_STATUS  Status = BootOption::LocateNtfsVolumeRecord (BlockIo, Sector.data (), 1, &Lba, &Size);
        if (Status == EFI_SUCCESS) {
          // The medium has 64 blocks, so 63 is the last one.
          ASSERT_LE (Lba, 63u);
          // The partition starts at block 1; a result of 0 would mean that a sum had wrapped.
          ASSERT_GE (Lba, 1u);
          ASSERT_GT (Size, 0u);
          // 0x400000 is 2^22, the largest record the table above accepts; a shift of 23 is
          // expected to be refused.
          ASSERT_LE (Size, 0x400000u);
        } else {
          ASSERT_TRUE ((Status == EFI_NOT_FOUND) || (Status == EFI_INVALID_PARAMETER));
        }
      }
    }
  }
}

// -- The mailbox.

TEST_F (RecoverySearch, MailboxWritesHappenUnlockedAndLeaveTheRegionLocked)
{
  EXPECT_EQ (BootOption::SetRecoveryMailbox (1, 0x12345678), EFI_SUCCESS);
  EXPECT_EQ (ReadMailbox ().Lba, 0x12345678u);
  // Operation 1 stores the LBA only: the flag still has the pattern from SetUp.
  EXPECT_EQ (ReadMailbox ().Flag, 0xEE);
  EXPECT_EQ (BootOption::SetRecoveryMailbox (2, 0), EFI_SUCCESS);
  EXPECT_EQ (ReadMailbox ().Flag, 1);
  // Operation 0 ignores the LBA passed to it. The mailbox gets all ones, not 0x55.
  EXPECT_EQ (BootOption::SetRecoveryMailbox (0, 0x55), EFI_SUCCESS);
  EXPECT_EQ (ReadMailbox ().Flag, 0);
  EXPECT_EQ (ReadMailbox ().Lba, 0xFFFFFFFFu);
  // Arming without an LBA leaves the flag clear.
  EXPECT_EQ (BootOption::SetRecoveryMailbox (2, 0), EFI_SUCCESS);
  EXPECT_EQ (ReadMailbox ().Flag, 0);
  EXPECT_EQ (Emu::Legacy::RefusedWrites (), 0u);
  for (const Emu::Legacy::RegionCall &Call : Emu::Legacy::RegionCalls ()) {
    // Each call covers 0xF8000 up to 0xF8084, a range that contains the five mailbox bytes at
    // 0xF807A.
    EXPECT_EQ (Call.Start, 0xF8000u);
    EXPECT_EQ (Call.Length, 0x85u);
  }

  // Four mailbox calls make eight region calls, an unlock and a lock each. The call that refuses
  // to arm the flag is among them, so it also ends locked.
  ASSERT_EQ (Emu::Legacy::RegionCalls ().size (), 8u);
  EXPECT_FALSE (Emu::Legacy::RegionCalls ()[0].Lock);
  EXPECT_TRUE (Emu::Legacy::RegionCalls ()[1].Lock);
  EXPECT_FALSE (Emu::Legacy::Unlocked (0xF807A));
}

TEST_F (RecoverySearch, UnknownMailboxOperationClearsAndLocksAgain)
{
  // This stores a real LBA first, so the check below shows that the unknown operation wiped it and
  // did not store 0x900.
  BootOption::SetRecoveryMailbox (1, 0x800);
  EXPECT_EQ (BootOption::SetRecoveryMailbox (3, 0x900), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ReadMailbox ().Lba, 0xFFFFFFFFu);
  EXPECT_EQ (ReadMailbox ().Flag, 0);
  EXPECT_FALSE (Emu::Legacy::Unlocked (0xF807A));
}

TEST_F (RecoverySearch, MailboxUntouchedWhenTheRegionDoesNotUnlock)
{
  Emu::Legacy::FailNextUnlock (EFI_DEVICE_ERROR);
  EXPECT_EQ (BootOption::SetRecoveryMailbox (1, 0x800), EFI_DEVICE_ERROR);
  // This is still the fill pattern of SetUp, so nothing was written after the failed unlock.
  EXPECT_EQ (ReadMailbox ().Lba, 0xEEEEEEEEu);
  EXPECT_EQ (Emu::Legacy::RefusedWrites (), 0u);
}

// Derived from LegacyBoot and not from Recovery, because Recovery::SetUp installs the legacy
// platform with its default argument and fills the mailbox. Tests here must not expect the 0xEE
// pattern.
class RecoveryWithoutRegion : public LegacyBoot {
protected:
  void SetUp () override
  {
    LegacyBoot::SetUp ();
    Emu::Legacy::Install (false);
  }
};

TEST_F (RecoveryWithoutRegion, MailboxNeedsLegacyRegion2)
{
  EXPECT_EQ (BootOption::SetRecoveryMailbox (1, 0x800), EFI_NOT_FOUND);
  EXPECT_EQ (Emu::Legacy::RefusedWrites (), 0u);
  // The partition is still found; only the announcement is missing.
  Disk (kSataDisk, "ntfs-512-512.img");
  EXPECT_TRUE (BootOption::FindMbrRecoveryPartition ());
}

} // namespace
} // namespace LegacyBootTest
