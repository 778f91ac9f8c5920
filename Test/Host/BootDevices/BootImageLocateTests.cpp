/** @file
  Boot image location: partition short forms and the HDDP cache, USB class
  and WWID short forms, firmware volume paths, the default boot file.
**/
#include "BootDevicesFixture.h"

extern "C" {
#include <Guid/HddpVariable.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace BootDevicesTest {
namespace {

using namespace BootOption;
using Emu::Devices::AddUsbDevice;
using Emu::Devices::UsbStrings;

// Both paths lie behind the same controller and differ only in the port number (0x0 and 0x1). A
// test can therefore hold two disks at once, or take an image from one port and put it on the
// other, which changes the full path but not the partition data.
constexpr char16_t  kSataPort0[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
constexpr char16_t  kSataPort1[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";

/// Runs LocateBootImage on a pool copy of Path; returns the file and leaves the final path text.
struct Located {
  // All three members keep their defaults when the search fails, so File and Path are empty then.
  // Found is kept apart because it records whether a buffer came back, which an empty File alone
  // could not tell.
  Bytes          File;
  std::u16string Path;
  bool           Found = false;
};

// Takes over the pool path handed in, so callers pass a fresh PoolPath and must not use it
// afterwards. The search may replace or clear the pointer, and whatever it leaves is freed here
// together with the file buffer. The result holds copies only and stays valid after both are gone.
Located
Locate (EFI_DEVICE_PATH_PROTOCOL *Path)
{
  Located  Result;
  // Starts at a nonzero value, so the zero expected after a failed search proves that the callee
  // wrote it.
  UINTN    Size = 1;
  VOID     *File = LocateBootImage (&Path, &Size);
  Result.Found = (File != nullptr);
  if (File != nullptr) {
    EXPECT_NE (Path, nullptr);
    Result.File.assign (static_cast<UINT8 *>(File), static_cast<UINT8 *>(File) + Size);
    Result.Path = Text (Path);
    FreePool (File);
  } else {
    EXPECT_EQ (Path, nullptr) << "a failed search leaves no path";
    EXPECT_EQ (Size, 0u);
  }

  // The expectations above don't end the function, so a path wrongly left behind by a failed
  // search is still released here.
  if (Path != nullptr) {
    FreePool (Path);
  }

  return Result;
}

/// ExpandPartitionPath on a pool copy; returns the text of the result ("" for none).
std::u16string
Expand (const Bytes &Short)
{
  // The helper owns this copy, and the call may exchange it for the full path or set it to NULL.
  // Text turns NULL into an empty string, so the tests compare with u"" to say that no partition
  // was found.
  EFI_DEVICE_PATH_PROTOCOL  *Path = PoolPath (Short);
  ExpandPartitionPath (&Path);
  std::u16string  Result = Text (Path);
  if (Path != nullptr) {
    FreePool (Path);
  }

  return Result;
}

// ---------------------------------------------------------------------------
// Partition short forms and HDDP
// ---------------------------------------------------------------------------

TEST_F (BootDevices, PartitionShortFormResolvesByScanThenFromTheCache) {
  EFI_HANDLE  Gpt = Disk (kSataPort0, "gpt-disk.img").Handle;
  auto        Partitions = PartitionsOf (Gpt);
  ASSERT_EQ (Partitions.size (), 2u);

  // The short form holds only the hard-drive node and the file path, with nothing about the
  // controller or port. The first lookup has no HDDP to consult, so it has to connect everything
  // and compare partitions before it can build the full path.
  Located  First = Locate (PoolPath (ShortForm (HardDriveNode (Partitions[0]), u"\\EFI\\QZ\\LOADER.EFI")));
  ASSERT_TRUE (First.Found);
  EXPECT_EQ (First.Path, PathOf (Partitions[0]) + u"/\\EFI\\QZ\\LOADER.EFI");
  EXPECT_EQ (First.File, Image ("x64-app.efi"));
  EXPECT_EQ (Dispatches, 1u) << "a miss connects everything";

  UINT32  Attributes = 0;
  ASSERT_TRUE (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid, &Attributes));
  EXPECT_EQ (Attributes, Emu::kNvBs);
  // Only the partition that matched goes into the cache, although the scan also had the disk's
  // second partition in view.
  EXPECT_EQ (CachedPartitions (), std::vector<std::u16string>{ PathOf (Partitions[0]) });

  // Clearing the write log limits the count below to the second lookup. Dispatches is not reset,
  // so the value 1 still expected there means that the second lookup added none.
  Emu::ClearVariableWrites ();
  Located  Second = Locate (PoolPath (ShortForm (HardDriveNode (Partitions[0]), u"\\EFI\\QZ\\LOADER.EFI")));
  EXPECT_TRUE (Second.Found);
  EXPECT_EQ (Dispatches, 1u) << "a hit connects only the cached disk";
  EXPECT_EQ (Emu::VariableWriteCount (u"HDDP", gQzHddpVariableGuid), 0u) << "first instance: no rewrite";
}

// The cache starts as { Small[0], Gpt[1] }, so the wanted partition is found only at the second
// place. No dispatcher run shows that the later instance was enough, and the final order { Gpt[1],
// Small[0] } shows that a hit is moved to the front without losing or doubling an entry.
TEST_F (BootDevices, SecondCachedInstanceResolvesWithoutFullConnectAndMovesToFront) {
  auto  Gpt   = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);
  auto  Small = PartitionsOf (Disk (kSataPort1, "gpt-small-1.img").Handle);
  ASSERT_EQ (Small.size (), 1u);
  PutCache ({ Small[0], Gpt[1] });

  // The file part behind the hard-drive node has to come through unchanged: only the node is
  // exchanged for the partition's full path.
  EXPECT_EQ (Expand (ShortForm (HardDriveNode (Gpt[1]), u"\\EFI\\OTHER\\OS.EFI")), PathOf (Gpt[1]) + u"/\\EFI\\OTHER\\OS.EFI");
  EXPECT_EQ (Dispatches, 0u);
  EXPECT_EQ (CachedPartitions (), (std::vector<std::u16string>{ PathOf (Gpt[1]), PathOf (Small[0]) }));
}

/// The boot-device platform with small GPT disks (one partition each).
class SmallDisks : public BootDevices {
protected:
  /// The partitions of small disks 1..Count, disk n on SATA port n.
  std::vector<EFI_HANDLE>
  AddSmallDisks (int Count)
  {
    std::vector<EFI_HANDLE>  Partitions;
    for (int Number = 1; Number <= Count; ++Number) {
      auto  Found = PartitionsOf (Disk (SataPort (Number), "gpt-small-" + std::to_string (Number) + ".img").Handle);
      // A fatal assertion can't be used in a function that returns a value, so a wrong count is
      // only recorded here. The checked at() below then throws on an empty list instead of reading
      // past it.
      EXPECT_EQ (Found.size (), 1u);
      Partitions.push_back (Found.at (0));
    }

    return Partitions;
  }
};

// Each lookup misses the cache, scans, and puts its partition in front. After thirteen lookups
// Partitions[12] is first and Partitions[1] is twelfth, while Partitions[0], the oldest, has been
// pushed out by the limit of twelve.
TEST_F (SmallDisks, ThirteenthDiskLeavesTwelveInstancesNewestFirst) {
  auto  Partitions = AddSmallDisks (13);

  for (EFI_HANDLE Partition : Partitions) {
    EXPECT_EQ (Expand (ShortForm (HardDriveNode (Partition))), PathOf (Partition));
  }

  auto  Cache = CachedPartitions ();
  ASSERT_EQ (Cache.size (), 12u);
  for (std::size_t Index = 0; Index < 12; ++Index) {
    // The cache runs backwards through the lookups: Index 0 is Partitions[12] and Index 11 is
    // Partitions[1].
    EXPECT_EQ (Cache[Index], PathOf (Partitions[12 - Index])) << Index;
  }
}

// The size limit, not the limit of twelve instances, decides here. The cache holds partitions 0 to
// 7 with 7 as the oldest. The paths consist of the same kinds of nodes and are equally long, so
// dropping one instance makes room for the new one: the result is 8, then 0 to 6.
TEST_F (SmallDisks, CacheAboveTheVariableSizeLosesItsOldestInstancesOnly) {
  auto  Partitions = AddSmallDisks (9);
  std::vector<EFI_HANDLE>  Cached (Partitions.begin (), Partitions.begin () + 8);
  PutCache (Cached);
  // Eight instances fill the largest variable the store takes.
  Emu::SetMaxVariableSize (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid)->size ());

  // The lookup itself has to succeed even though the full list of nine instances would not fit
  // into the variable.
  EXPECT_EQ (Expand (ShortForm (HardDriveNode (Partitions[8]))), PathOf (Partitions[8]));

  std::vector<std::u16string>  Expected{ PathOf (Partitions[8]) };
  for (std::size_t Index = 0; Index < 7; ++Index) {
    Expected.push_back (PathOf (Partitions[Index]));
  }

  EXPECT_EQ (CachedPartitions (), Expected) << "the newest first, the oldest dropped";
}

// When an allocation fails, the update may be given up but may not store a partial list. The first
// case reorders instances that are already cached, the second adds one found by a scan, so both
// ways of rewriting HDDP are covered.
TEST_F (SmallDisks, CacheIsNeverShortenedForWantOfMemory) {
  auto  Partitions = AddSmallDisks (4);
  std::vector<std::u16string>  Before{ PathOf (Partitions[0]), PathOf (Partitions[1]), PathOf (Partitions[2]) };
  const struct {
    const char                   *What;
    EFI_HANDLE                   Partition;
    std::vector<std::u16string>  After;
  } Cases[] = {
    { "second instance moves to the front", Partitions[1], { Before[1], Before[0], Before[2] } },
    { "a scan adds a first instance", Partitions[3], { PathOf (Partitions[3]), Before[0], Before[1], Before[2] } },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // A first run without failures gives the value the other runs may
    // write (and lets the drivers fill the caches they keep).
    PutCache ({ Partitions[0], Partitions[1], Partitions[2] });
    // Old and New are kept as raw bytes, so the runs with failures are held to exactly these two
    // values, not merely to a list that reads alike.
    Bytes  Old = *Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
    Expand (ShortForm (HardDriveNode (Case.Partition)));
    ASSERT_EQ (CachedPartitions (), Case.After);
    Bytes  New = *Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
    Emu::KeepAllocations ();
    Emu::FailEachAllocationInTurn ([&](std::size_t FailingIndex) {
      PutCache ({ Partitions[0], Partitions[1], Partitions[2] });
      // The returned path is ignored on purpose, since a lookup short of memory may yield nothing.
      // Only the state of the cache counts in these runs.
      Expand (ShortForm (HardDriveNode (Case.Partition)));
      // An empty optional equals neither value, so a run that deletes HDDP is reported as well as
      // one that shortens it.
      std::optional<Bytes>  Value = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
      EXPECT_TRUE ((Value == Old) || (Value == New)) << "allocation " << FailingIndex << ": "
                                                     << (Value ? Value->size () : 0) << " bytes";
    });
  }
}

TEST_F (BootDevices, GptShortFormMatchesBySignatureWhateverThePartitionNumber) {
  auto  Gpt = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);

  // The number 7 exists on neither of the disk's two partitions. In the next line the second
  // partition's node gets the number 1, so a match that looked at the number first could pick the
  // wrong partition. In both cases the GUID decides.
  EXPECT_EQ (Expand (ShortForm (Renumbered (HardDriveNode (Gpt[0]), 7))), PathOf (Gpt[0]));
  EXPECT_EQ (Expand (ShortForm (Renumbered (HardDriveNode (Gpt[1]), 1))), PathOf (Gpt[1]));
}

/// A hard-drive node with its MBR disk signature replaced.
Bytes
WithMbrSignature (Bytes HardDrive, UINT32 Signature)
{
  // Overwrites only the first four bytes of the signature field, which is where an MBR disk
  // signature is kept, and leaves the rest of the node as it was. The node comes by value, so the
  // caller's bytes don't change, and it must be a full hard-drive node.
  std::memcpy (HardDrive.data () + offsetof (HARDDRIVE_DEVICE_PATH, Signature), &Signature, sizeof (Signature));
  return HardDrive;
}

TEST_F (BootDevices, MbrShortFormMatchesDiskSignatureAndPartitionNumber) {
  // Two MBR disks (sfdisk label ids 0x51A2B3C4 and 0x6C7D8E9F): every
  // partition of a disk carries the disk's signature, so the partition
  // number tells them apart.
  auto  First  = PartitionsOf (Disk (kSataPort0, "mbr-plain.img").Handle);
  auto  Second = PartitionsOf (Disk (kSataPort1, "mbr-second.img").Handle);
  ASSERT_EQ (First.size (), 4u);
  ASSERT_EQ (Second.size (), 3u);
  HARDDRIVE_DEVICE_PATH  Node;
  // The node is copied into a structure because the byte vector gives no promise of alignment. The
  // checks that follow make sure that the image is what the cases assume: an MBR signature type,
  // and partition 3 at index 2.
  std::memcpy (&Node, HardDriveNode (First[2]).data (), sizeof (Node));
  ASSERT_EQ (Node.SignatureType, SIGNATURE_TYPE_MBR);
  ASSERT_EQ (Node.PartitionNumber, 3u);
  UINT32  Signature;
  std::memcpy (&Signature, Node.Signature, sizeof (Signature));
  ASSERT_EQ (Signature, 0x51A2B3C4u);

  // The cached entries are chosen as near misses. First[0] has the right signature but the wrong
  // number for First[2], and First[1] sits at the same place on its disk as Second[1] but has the
  // other signature. Both must be passed over in favour of a scan. Number 4 is asked of the second
  // disk, which has three partitions.
  const struct {
    const char               *What;
    std::vector<EFI_HANDLE>  Cached;
    Bytes                    Short;
    EFI_HANDLE               Expected;   ///< nullptr: nothing
  } Cases[] = {
    { "third partition by scan", {}, HardDriveNode (First[2]), First[2] },
    { "same disk's first partition cached", { First[0] }, HardDriveNode (First[2]), First[2] },
    { "the other disk cached", { First[0], First[1] }, HardDriveNode (Second[1]), Second[1] },
    { "no disk with the signature", { First[0] }, WithMbrSignature (HardDriveNode (First[1]), 0x0BADF00D), nullptr },
    { "no such partition on the disk", { First[0] }, Renumbered (HardDriveNode (Second[0]), 4), nullptr },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // Without this, the partition stored by one case could answer the next one from the cache, and
    // the scan would not be tested.
    Emu::RemoveVariable (u"HDDP", gQzHddpVariableGuid);
    if (!Case.Cached.empty ()) {
      PutCache (Case.Cached);
    }

    EXPECT_EQ (Expand (ShortForm (Case.Short)), (Case.Expected != nullptr) ? PathOf (Case.Expected) : u"");
    std::vector<std::u16string>  Cache = CachedPartitions ();
    if (Case.Expected != nullptr) {
      ASSERT_FALSE (Cache.empty ());
      EXPECT_EQ (Cache[0], PathOf (Case.Expected)) << "HDDP holds the partition found";
    }

    // Entries that did not match stay cached whether the lookup succeeded or not; a successful one
    // may only push them further back.
    for (EFI_HANDLE Cached : Case.Cached) {
      EXPECT_NE (std::find (Cache.begin (), Cache.end (), PathOf (Cached)), Cache.end ()) << "kept in HDDP";
    }
  }
}

TEST_F (BootDevices, ShortFormOfNoDiskYieldsNothingAndKeepsTheCache) {
  auto  Gpt = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);
  // PutCache leaves no entry in the write log, so the zero count expected below covers the lookup
  // alone. Comparing the values is not enough, because a rewrite with equal bytes would go
  // unnoticed.
  PutCache ({ Gpt[0] });
  auto   Before = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
  Bytes  Other  = HardDriveNode (Gpt[0]);
  // The signature starts at offset 24: 4 bytes of header, 4 of partition number, 8 of start and 8
  // of size come first. Flipping every bit of one byte is sure to give a different GUID.
  Other[24] ^= 0xFF;   // first byte of the partition GUID

  EXPECT_EQ (Expand (ShortForm (Other)), u"");
  EXPECT_EQ (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid), Before);
  EXPECT_EQ (Emu::VariableWriteCount (u"HDDP", gQzHddpVariableGuid), 0u);
  EXPECT_FALSE (Locate (PoolPath (ShortForm (Other, u"\\EFI\\QZ\\LOADER.EFI"))).Found);
}

TEST_F (BootDevices, DamagedCacheIsDeletedAndTheScanStillResolves) {
  auto  Gpt = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);

  struct Damage {
    const char *What;
    Bytes      Value;
  };
  const Damage  Cases[] = {
    { "node longer than the value", { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 0x2A, 0x00, 1, 2, 3, 4, 0x7F, 0xFF } },
    { "node length below a header", { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00 } },
    { "no end node", { HARDWARE_DEVICE_PATH, HW_PCI_DP, 0x06, 0x00, 0x02, 0x1F } },
    { "shorter than a node", { 0x7F, 0xFF, 0x04 } },
    { "an instance end longer than 4 bytes",
      { HARDWARE_DEVICE_PATH, HW_PCI_DP, 0x06, 0x00, 0x02, 0x1F, 0x7F, 0x01, 0x06, 0x00, 0, 0,
        HARDWARE_DEVICE_PATH, HW_PCI_DP, 0x06, 0x00, 0x02, 0x1F, 0x7F, 0xFF, 0x04, 0x00 } },
  };
  for (const Damage &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Emu::kNvBs, Case.Value);
    EXPECT_EQ (Expand (ShortForm (HardDriveNode (Gpt[0]))), PathOf (Gpt[0]));
    EXPECT_EQ (CachedPartitions (), std::vector<std::u16string>{ PathOf (Gpt[0]) });
  }
}

TEST_F (BootDevices, CachedInstanceOfAGoneOrMovedDiskIsSkippedAndTheScanRuns) {
  auto &Drive = Disk (kSataPort0, "gpt-disk.img");
  auto  Old   = PartitionsOf (Drive.Handle);
  // The short form and the old path text are copied while the partition exists. Unplug takes the
  // partition away, and its handle can't be asked for its path afterwards.
  Bytes Short = ShortForm (HardDriveNode (Old[0]), u"\\EFI\\QZ\\LOADER.EFI");
  PutCache ({ Old[0] });
  std::u16string  OldPath = PathOf (Old[0]);
  Unplug (Drive);

  // Gone: nothing holds the partition; the cache stays as it was.
  auto  Before = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
  // The cached path leads nowhere and the scan finds no disk. The stale entry is kept all the
  // same, since the disk may come back to its port.
  EXPECT_EQ (Expand (Short), u"");
  EXPECT_EQ (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid), Before);

  // Moved to another port: the scan finds it and puts it first in the cache.
  auto  Moved = PartitionsOf (Disk (kSataPort1, "gpt-disk.img").Handle);
  // The same image carries the same partition GUID, so the unchanged short form matches on the new
  // port. The entry for the old port is not removed but moves to second place.
  EXPECT_EQ (Expand (Short), PathOf (Moved[0]) + u"/\\EFI\\QZ\\LOADER.EFI");
  EXPECT_EQ (CachedPartitions (), (std::vector<std::u16string>{ PathOf (Moved[0]), OldPath }));
  EXPECT_TRUE (Locate (PoolPath (Short)).Found);
}

TEST_F (BootDevices, DamagedCacheWithNoMatchingDiskIsDeletedAndYieldsNothing) {
  auto   Gpt   = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);
  Bytes  Other = HardDriveNode (Gpt[0]);
  Other[24] ^= 0xFF;   // a partition no disk holds
  // The node claims 42 bytes in a value of 6. A readable cache survives a failed lookup, but this
  // one has to go even though there is no partition to write in its place.
  Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Emu::kNvBs, { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 0x2A, 0x00, 1, 2 });

  EXPECT_EQ (Expand (ShortForm (Other)), u"");
  EXPECT_FALSE (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid));
}

TEST_F (BootDevices, CacheLeftWithOtherAttributesIsReplaced) {
  auto  Gpt = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);
  auto  Small = PartitionsOf (Disk (kSataPort1, "gpt-small-2.img").Handle);
  PutCache ({ Small[0] });
  Bytes  Value = *Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
  // The same bytes are stored again with runtime access added. UEFI's SetVariable refuses to
  // change the attributes of an existing variable, so the cache can only be updated once the old
  // variable is deleted. Its instances must survive this: Small[0] is still there in second place.
  Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Emu::kNvBsRt, Value);

  EXPECT_EQ (Expand (ShortForm (HardDriveNode (Gpt[0]))), PathOf (Gpt[0]));
  UINT32  Attributes = 0;
  ASSERT_TRUE (Emu::FindVariable (u"HDDP", gQzHddpVariableGuid, &Attributes));
  EXPECT_EQ (Attributes, Emu::kNvBs);
  EXPECT_EQ (CachedPartitions (), (std::vector<std::u16string>{ PathOf (Gpt[0]), PathOf (Small[0]) }));
}

TEST_F (BootDevices, HardDriveNodesTooShortNeverMatch) {
  auto   Gpt  = PartitionsOf (Disk (kSataPort0, "gpt-disk.img").Handle);
  Bytes  Node = HardDriveNode (Gpt[0]);
  // A full hard-drive node has 42 bytes. Length 4 is the header alone, 24 stops right before the
  // signature, and 41 lacks just the last byte, the signature type.
  for (std::size_t Length : { std::size_t{ 4 }, std::size_t{ 24 }, std::size_t{ 41 } }) {
    SCOPED_TRACE (Length);
    Bytes  Cut (Node.begin (), Node.begin () + Length);
    // The length field is set to the shortened size and an end node is added, so the path as a
    // whole is well formed and only the missing fields can be the cause of a refusal. The high
    // length byte is already zero.
    Cut[2] = static_cast<UINT8>(Length);
    Cut.insert (Cut.end (), { 0x7F, 0xFF, 4, 0 });
    // The short node is tried on either side of the comparison, since neither argument may be read
    // beyond its stated length.
    EXPECT_FALSE (MatchHardDriveNode (DevicePathFromHandle (Gpt[0]), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Cut.data ())));
    EXPECT_FALSE (MatchHardDriveNode (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Cut.data ()), DevicePathFromHandle (Gpt[0])));
    EXPECT_EQ (Expand (Cut), u"");
  }
}

// ---------------------------------------------------------------------------
// USB short forms
// ---------------------------------------------------------------------------

EFI_USB_DEVICE_DESCRIPTOR
DeviceDescriptor (UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 Serial = 0)
{
  // Fields not set below are zero. A Serial of 0 means that the device has no serial number
  // string, and a Class of 0 leaves the class to the interface descriptor.
  EFI_USB_DEVICE_DESCRIPTOR  Device{};
  Device.Length          = sizeof (Device);
  Device.DescriptorType  = USB_DESC_TYPE_DEVICE;
  Device.IdVendor        = Vendor;
  Device.IdProduct       = Product;
  Device.DeviceClass     = Class;
  Device.StrSerialNumber = Serial;
  return Device;
}

EFI_USB_INTERFACE_DESCRIPTOR
InterfaceDescriptor (UINT8 Class, UINT8 SubClass, UINT8 Protocol, UINT8 Number = 0)
{
  EFI_USB_INTERFACE_DESCRIPTOR  Interface{};
  Interface.Length            = sizeof (Interface);
  Interface.DescriptorType    = USB_DESC_TYPE_INTERFACE;
  Interface.InterfaceNumber   = Number;
  Interface.InterfaceClass    = Class;
  Interface.InterfaceSubClass = SubClass;
  Interface.InterfaceProtocol = Protocol;
  return Interface;
}

/// A USB stick: mass storage (class in the interface), holding Image.
EFI_HANDLE
Stick (const std::u16string &PathText, const std::string &ImageName, UINT16 Vendor = 0x0781, UINT8 InterfaceClass = 0x08)
{
  // The device class is 0, so the mass storage class can be found in the interface only. Block I/O
  // goes on the USB handle itself, which lets one handle serve both the USB match and the file
  // system search. Passing another InterfaceClass gives a bootable image on a device that must not
  // match.
  auto  &Usb = AddUsbDevice (PathText, DeviceDescriptor (Vendor, 0x5567, 0), InterfaceDescriptor (InterfaceClass, 0x06, 0x50));
  Emu::Devices::AddBlockDeviceOn (Usb.Handle, Image (ImageName), true);
  return Usb.Handle;
}

TEST_F (BootDevices, UsbClassWildcardTakesTheFirstMassStorageDeviceHoldingAFile) {
  // Each neighbour of the expected device catches a different mistake. Port 1 has a loadable file
  // but the wrong class, port 2 has the right class but no file, and port 4 has both but comes
  // later. Port 3 is the first that satisfies class and file together.
  Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", "stick-x64-app.img", 0x046D, 0x03);   // a keyboard's class
  Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", "stick-empty.img");
  EFI_HANDLE  Loadable = Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", "stick-x64-app.img");
  Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x4,0x0)", "stick-ebc-app.img");

  Located  Found = Locate (PoolPath (u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)"));
  ASSERT_TRUE (Found.Found);
  EXPECT_EQ (Found.Path, PathOf (Loadable) + u"/\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ (Found.File, Image ("x64-app.efi"));
}

TEST_F (BootDevices, UsbClassFieldsAndWildcards) {
  auto  &Usb = AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", DeviceDescriptor (0x0781, 0x5567, 0),
                             InterfaceDescriptor (0x08, 0x06, 0x50));
  auto  *UsbIo = static_cast<EFI_USB_IO_PROTOCOL *>(Emu::ProtocolOn (Usb.Handle, gEfiUsbIoProtocolGuid));

  // 0xFFFF stands for any vendor or product and 0xFF for any class, subclass or protocol. Each
  // refused node differs from the device in exactly one field, with wildcards in the others or the
  // device's own class, so a field left out of the comparison shows up as a single failing case.
  const struct {
    const char16_t *Node;
    bool           Matches;
  } Cases[] = {
    { u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)", true },
    { u"UsbClass(0x781,0x5567,0x8,0x6,0x50)", true },
    { u"UsbClass(0x781,0xFFFF,0xFF,0xFF,0xFF)", true },
    { u"UsbClass(0x782,0xFFFF,0xFF,0xFF,0xFF)", false },
    { u"UsbClass(0xFFFF,0x5568,0xFF,0xFF,0xFF)", false },
    { u"UsbClass(0xFFFF,0xFFFF,0x3,0xFF,0xFF)", false },
    { u"UsbClass(0xFFFF,0xFFFF,0x8,0x5,0xFF)", false },
    { u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0x62)", false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Node));
    EXPECT_EQ (bool (MatchUsbClass (UsbIo, Emu::DevicePathFromText (Case.Node))), Case.Matches);
    // A class node must be refused by the WWID matcher even where its fields fit the device,
    // because the node's subtype decides how its bytes are read.
    EXPECT_FALSE (MatchUsbWwid (UsbIo, Emu::DevicePathFromText (Case.Node)));
  }

  //
  // A node one byte short of its fields is not read.
  //
  Bytes  Short{ MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0xFF };
  // The full node takes 11 bytes: 4 of header, 2 each for vendor and product, and 1 each for
  // class, subclass and protocol. These 10 bytes end before the protocol, and nothing follows them
  // in the buffer.
  EXPECT_FALSE (MatchUsbClass (UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Short.data ())));
}

/// A USB WWID node with Serial (UCS-2, as many characters as given).
Bytes
WwidNode (UINT16 Interface, UINT16 Vendor, UINT16 Product, const std::u16string &Serial)
{
  Bytes  Node{ MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 0, 0,
               UINT8 (Interface), UINT8 (Interface >> 8), UINT8 (Vendor), UINT8 (Vendor >> 8), UINT8 (Product), UINT8 (Product >> 8) };
  // Characters go in low byte first, and no terminator is added unless the given text contains
  // one.
  for (char16_t Char : Serial) {
    Node.push_back (UINT8 (Char));
    Node.push_back (UINT8 (Char >> 8));
  }

  // The length is known only now: 10 bytes plus 2 for each character, so the 20-character serial
  // gives 50. Only the low byte is filled in, which limits a node to 122 characters.
  Node[2] = UINT8 (Node.size ());
  return Node;
}

TEST_F (BootDevices, UsbWwidMatchesTheSerialNumberEnd) {
  UsbStrings  Strings;
  // The index 3 has to agree with the serial string index given to DeviceDescriptor below.
  Strings.Raw[3]   = Emu::Devices::StringDescriptor (u"4C530001230608117433");
  Strings.Languages = { 0x0407, 0x0409 };
  auto  &Usb  = AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", DeviceDescriptor (0x0781, 0x5567, 0, 3),
                              InterfaceDescriptor (0x08, 0x06, 0x50, 0), Strings);
  auto  *UsbIo = static_cast<EFI_USB_IO_PROTOCOL *>(Emu::ProtocolOn (Usb.Handle, gEfiUsbIoProtocolGuid));

  // The node's text is compared with the end of the device's serial, so "08117433" matches while
  // "08117434" fails on its last character. The text with X in front is one character longer than
  // the serial and must not match. The last three cases use a fitting serial end, so only the
  // changed number can refuse them.
  const struct {
    const char *What;
    Bytes      Node;
    bool       Matches;
  } Cases[] = {
    { "whole serial", WwidNode (0, 0x0781, 0x5567, u"4C530001230608117433"), true },
    { "last characters", WwidNode (0, 0x0781, 0x5567, u"08117433"), true },
    { "terminating NUL in the node", WwidNode (0, 0x0781, 0x5567, std::u16string (u"7433") + u'\0'), true },
    { "other serial", WwidNode (0, 0x0781, 0x5567, u"08117434"), false },
    { "serial longer than the device's", WwidNode (0, 0x0781, 0x5567, u"X4C530001230608117433"), false },
    { "other interface", WwidNode (1, 0x0781, 0x5567, u"7433"), false },
    { "other vendor", WwidNode (0, 0x0782, 0x5567, u"7433"), false },
    { "other product", WwidNode (0, 0x0781, 0x5568, u"7433"), false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Bytes  Node = Case.Node;
    EXPECT_EQ (bool (MatchUsbWwid (UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data ()))), Case.Matches);
  }

  Bytes  Truncated = WwidNode (0, 0x0781, 0x5567, u"");
  // Eight bytes leave the header, interface and vendor, but cut off the product number.
  Truncated.resize (8);
  Truncated[2] = 8;
  EXPECT_FALSE (MatchUsbWwid (UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Truncated.data ())));

  // Index 0 takes the serial string away. An empty serial in the node would be the end of any
  // string, so this shows that a device without one is refused before the text is compared.
  Usb.Device.StrSerialNumber = 0;
  Bytes  Any = WwidNode (0, 0x0781, 0x5567, u"");
  EXPECT_FALSE (MatchUsbWwid (UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Any.data ()))) << "no serial number string";
}

TEST_F (BootDevices, UsbShortFormConnectsHostControllersWhenNothingIsFound) {
  EFI_HANDLE  Found = nullptr;
  auto        &Xhci = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x1F,0x2)", 0x01, 0x06, 0x01);
  Emu::Devices::AddPciClassDriver (0x0C, 0x03, [&Found](Emu::Devices::PciFunction &) {
    Found = Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)", "stick-x64-app.img");
  });

  Located  Result = Locate (PoolPath (u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)"));
  EXPECT_EQ (Xhci.Connects, 1u);
  ASSERT_TRUE (Result.Found);
  EXPECT_EQ (Result.Path, PathOf (Found) + u"/\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ (Dispatches, 0u);

  EXPECT_EQ (ConnectUsbHostsForShortForm (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x14,0x0)")), EFI_INVALID_PARAMETER);

  // A short-form node shorter than its type, which stands for no device, is
  // not handed on to the host controllers' drivers (EDK II's text form of a
  // WWID node under 10 bytes reads past it).
  for (Bytes Node : { Bytes{ MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 8, 0, 0, 0, 0x81, 0x07 },
                      Bytes{ MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF } }) {
    Node.insert (Node.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
    EXPECT_EQ (ConnectUsbHostsForShortForm (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data ())), EFI_INVALID_PARAMETER);
    EXPECT_EQ (Xhci.Connects, 1u);
    EXPECT_FALSE (Locate (PoolPath (Node)).Found);
    EXPECT_EQ (Xhci.Connects, 1u);
  }
}

TEST_F (BootDevices, UsbShortFormBehindAPrefixDoesNotConnectHosts) {
  auto  &Xhci = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  Emu::Devices::AddPciClassDriver (0x0C, 0x03, [](Emu::Devices::PciFunction &) {});

  EXPECT_FALSE (Locate (PoolPath (u"PciRoot(0x0)/Pci(0x14,0x0)/UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)")).Found);
  // A second connect would mean that the search for host controllers had run too, though the
  // prefix already names the one controller to look behind.
  EXPECT_EQ (Xhci.Connects, 1u) << "only the path's own connect reaches the controller";
}

// ---------------------------------------------------------------------------
// Removable media without a file name: the default boot file
// ---------------------------------------------------------------------------

TEST_F (BootDevices, DefaultBootFileOnlyForX64OrEbcApplications) {
  // The refused images cover separate reasons: another machine type, a driver instead of an
  // application, damaged PE headers and no file at all. The EBC image loads from the same
  // BOOTX64.EFI name as the x64 one.
  const struct {
    const char *Stick;
    bool       Loads;
  } Cases[] = {
    { "stick-x64-app.img", true },
    { "stick-ebc-app.img", true },
    { "stick-ia32-app.img", false },
    { "stick-x64-driver.img", false },
    { "stick-pe-offset-past-end.img", false },
    { "stick-pe-truncated.img", false },
    { "stick-empty.img", false },
  };
  unsigned  Port = 2;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Stick);
    // Every case gets a port of its own, because the devices of earlier cases stay in place and
    // could otherwise answer for a later one.
    std::u16string  Drive = SataPort (Port++);
    Emu::Devices::AddBlockDevice (Drive, Image (Case.Stick), true);
    Located  Result = Locate (PoolPath (Drive));
    EXPECT_EQ (Result.Found, Case.Loads);
    if (Case.Loads) {
      EXPECT_EQ (Result.Path, Drive + u"/\\EFI\\BOOT\\BOOTX64.EFI");
      // The name of the expected file comes from the image name by cutting "stick-" (6 characters)
      // and ".img" (4). For "stick-x64-app.img", 17 characters long, substr (6, 7) gives
      // "x64-app", and ".efi" is added.
      EXPECT_EQ (Result.File, Image (std::string (Case.Stick).substr (6, std::strlen (Case.Stick) - 10) + ".efi"));
    }
  }
}

TEST_F (BootDevices, CdWithoutAFileNameBootsItsElToritoImage) {
  auto  &Cd = Disk (kSataPort1, "cd.iso", true, 2048);
  EXPECT_EQ (PartitionsOf (Cd.Handle).size (), 0u) << "El Torito makes a CD-ROM node, not a hard-drive node";

  Located  Result = Locate (PoolPath (kSataPort1));
  ASSERT_TRUE (Result.Found);
  EXPECT_EQ (Result.Path.rfind (std::u16string (kSataPort1) + u"/CDROM(", 0), 0u) << Emu::Utf8 (Result.Path);
  EXPECT_NE (Result.Path.find (u"/\\EFI\\BOOT\\BOOTX64.EFI"), std::u16string::npos);
  EXPECT_EQ (Result.File, Image ("x64-app.efi"));

  CHAR16  *Description = nullptr;
  ASSERT_EQ (GenericDescription (Cd.Handle, &Description), EFI_SUCCESS);
  EXPECT_EQ (Emu::U16 (Description), u"DVD/CDROM");
  FreePool (Description);
}

TEST_F (BootDevices, CheckDefaultBootFileRefusesHeadersPastTheFile) {
  const struct {
    const char *Stick;
    EFI_STATUS Status;
    UINT16     Machine;
  } Cases[] = {
    { "stick-x64-app.img", EFI_SUCCESS, 0x8664 },
    { "stick-ia32-app.img", EFI_SUCCESS, 0x014C },
    { "stick-pe-offset-past-end.img", EFI_LOAD_ERROR, 0 },
    { "stick-pe-truncated.img", EFI_LOAD_ERROR, 0 },
    { "stick-empty.img", EFI_LOAD_ERROR, 0 },
  };
  unsigned  Port = 2;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Stick);
    auto  &Drive = Disk (SataPort (Port++), Case.Stick, true);
    // Makes sure that the volume was mounted, so a load error below comes from the file and not
    // from a missing file system.
    auto  *FileSystem = Emu::ProtocolOn (Drive.Handle, gEfiSimpleFileSystemProtocolGuid);
    ASSERT_NE (FileSystem, nullptr);
    UINT8  Dos[64];
    UINT8  Pe[264];
    // The ia32 image passes here although the boot search refuses it: this function only checks
    // that the headers can be read and hands them back, and the choice by machine type is made
    // from them afterwards.
    EXPECT_EQ (CheckDefaultBootFile (Drive.Handle, Dos, Pe), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      // The machine field follows the 4-byte PE signature, low byte first: 0x64 and 0x86 give
      // 0x8664.
      EXPECT_EQ (UINT16 (Pe[4] | (Pe[5] << 8)), Case.Machine);
    }
  }
}

TEST_F (BootDevices, ExcludedFileSystemsOutsideUsbAreSkipped) {
  auto  &Fixed = Disk (kSataPort1, "stick-x64-app.img", true);
  Emu::Devices::AddDefaultBootFileExclusion (Fixed.Handle);
  // The disk does hold a default boot file, so the empty result is due to the exclusion alone. The
  // second half puts the same mark on a USB stick, where it has no effect.
  EXPECT_EQ (FindDefaultBootFileSystem (Emu::DevicePathFromText (kSataPort1)), nullptr);

  EFI_HANDLE  Usb = Stick (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", "stick-x64-app.img");
  // Stick adds block I/O without starting drivers, so the FAT driver has to be connected before
  // there is a file system to find. Disk has already done this for the first device.
  gBS->ConnectController (Usb, nullptr, nullptr, TRUE);
  Emu::Devices::AddDefaultBootFileExclusion (Usb);
  EXPECT_EQ (FindDefaultBootFileSystem (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x14,0x0)")), Usb);
}

// ---------------------------------------------------------------------------
// Firmware volume files named by memory range
// ---------------------------------------------------------------------------

constexpr EFI_GUID  kAppFile = { 0x5C3E1B6A, 0x77D2, 0x4E0B, { 0x9A, 0x51, 0x2B, 0x0C, 0x8E, 0x61, 0x4F, 0x13 } };
// The file GUID must stay the same as kAppFile; it is all that can lead to the file when no volume
// lies at this address range.
constexpr char16_t  kStaleRange[] = u"MemoryMapped(0xB,0xFF000000,0xFF0FFFFF)/FvFile(5C3E1B6A-77D2-4E0B-9A51-2B0C8E614F13)";

TEST_F (BootDevices, MemoryMappedVolumePathResolvesInTheImagesOwnVolumeFirst) {
  Bytes  Other{ 'O', 'T', 'H', 'E', 'R' };
  Bytes  Own{ 'O', 'W', 'N' };
  auto   &OtherFv = Emu::Devices::AddFirmwareVolume (u"Fv(0A5B9C1E-1111-4222-8333-444455556666)", { { kAppFile, Other } });
  auto   &OwnFv   = Emu::Devices::AddFirmwareVolume (u"Fv(0A5B9C1E-1111-4222-8333-777788889999)", { { kAppFile, Own } });
  // Both volumes hold a file with this GUID but different content, and the other one was added
  // first. Getting "OWN" therefore shows that the running image's volume is asked before the rest.
  Emu::ModuleLoadedImage ()->DeviceHandle = OwnFv.Handle;

  Located  Result = Locate (PoolPath (kStaleRange));
  ASSERT_TRUE (Result.Found);
  EXPECT_EQ (Result.Path, PathOf (OwnFv.Handle) + u"/FvFile(5C3E1B6A-77D2-4E0B-9A51-2B0C8E614F13)");
  EXPECT_EQ (Result.File, Own);

  // Without a volume of its own, the image gets the file from the other volume, so the search goes
  // on beyond the preferred one.
  Emu::ModuleLoadedImage ()->DeviceHandle = nullptr;
  Located  Elsewhere = Locate (PoolPath (kStaleRange));
  ASSERT_TRUE (Elsewhere.Found);
  EXPECT_EQ (Elsewhere.Path, PathOf (OtherFv.Handle) + u"/FvFile(5C3E1B6A-77D2-4E0B-9A51-2B0C8E614F13)");
}

TEST_F (BootDevices, VolumeStillAtTheRangeWithoutTheFileYieldsNothing) {
  Emu::Devices::AddFirmwareVolume (u"MemoryMapped(0xB,0xFF000000,0xFF0FFFFF)", {});
  auto  &Own = Emu::Devices::AddFirmwareVolume (u"Fv(0A5B9C1E-1111-4222-8333-777788889999)", { { kAppFile, Bytes{ 1 } } });
  Emu::ModuleLoadedImage ()->DeviceHandle = Own.Handle;

  EFI_DEVICE_PATH_PROTOCOL  *Path = PoolPath (kStaleRange);
  // A volume at the named range means that the path is not stale, so the file's absence is final.
  // The copy in the image's own volume must not be used instead, and the caller's path is freed
  // and set to NULL.
  ExpandFvFilePath (&Path);
  EXPECT_EQ (Path, nullptr);
  Emu::ModuleLoadedImage ()->DeviceHandle = nullptr;
}

// ---------------------------------------------------------------------------
// Multi-instance helpers and ConnectDevicePath
// ---------------------------------------------------------------------------

TEST_F (BootDevices, InstancesDroppedByPrefixAndFoundByEquality) {
  EFI_DEVICE_PATH_PROTOCOL  *Multi = Emu::DevicePathFromText (
    u"PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0),PciRoot(0x0)/Pci(0x3,0x0)");

  // Removal works in both directions: an instance goes if it begins with Single, or if Single
  // begins with it, as Pci(0x3,0x0) does for the longer path ending in Ctrl(0x1). PciRoot(0x0)
  // begins all three, so nothing is left. ContainsInstance wants an equal instance, which only the
  // first case has.
  const struct {
    const char16_t *Single;
    const char16_t *Left;
    bool           Contained;
  } Cases[] = {
    // (EDK II's text form starts each further instance with "/".)
    { u"PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)", u"PciRoot(0x0)/Pci(0x1,0x0),/PciRoot(0x0)/Pci(0x3,0x0)", true },
    { u"PciRoot(0x0)/Pci(0x2,0x0)", u"PciRoot(0x0)/Pci(0x1,0x0),/PciRoot(0x0)/Pci(0x3,0x0)", false },
    { u"PciRoot(0x0)/Pci(0x3,0x0)/Ctrl(0x1)", u"PciRoot(0x0)/Pci(0x1,0x0),/PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)", false },
    { u"PciRoot(0x0)/Pci(0x4,0x0)", u"PciRoot(0x0)/Pci(0x1,0x0),/PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0),/PciRoot(0x0)/Pci(0x3,0x0)", false },
    { u"PciRoot(0x0)", u"", false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Single));
    // Multi serves all the cases, so the removal must leave it unchanged and return a separate
    // pool path, or NULL when no instance remains.
    EFI_DEVICE_PATH_PROTOCOL  *Left = RemoveMatchingInstances (Multi, Emu::DevicePathFromText (Case.Single));
    EXPECT_EQ (Text (Left), Case.Left);
    if (Left != nullptr) {
      FreePool (Left);
    }

    EXPECT_EQ (bool (ContainsInstance (Multi, Emu::DevicePathFromText (Case.Single))), Case.Contained);
  }
}

TEST_F (BootDevices, ConnectDevicePathConnectsAlongThePath) {
  EXPECT_EQ (ConnectDevicePath (nullptr, nullptr), EFI_INVALID_PARAMETER);

  // Nothing is connected at this point, so the two partitions found at the end must come from the
  // call under test. The last node of the path is connected as well, not just the way to it.
  auto        &Drive = Emu::Devices::AddBlockDevice (kSataPort0, Image ("gpt-disk.img"));
  EFI_HANDLE  Last   = nullptr;
  EXPECT_EQ (ConnectDevicePath (Emu::DevicePathFromText (kSataPort0), &Last), EFI_SUCCESS);
  EXPECT_EQ (Last, Drive.Handle);
  EXPECT_EQ (PartitionsOf (Drive.Handle).size (), 2u) << "the disk's drivers ran";
}

TEST_F (BootDevices, ConnectDevicePathOnAStuckPathRunsTheDispatcherOnceAtApplicationLevel) {
  constexpr char16_t  kController[] = u"PciRoot(0x0)/Pci(0x1F,0x2)";
  // The controller exists but the disk below it doesn't, so connecting gets stuck there. A
  // dispatch helps only if it leads to the next handle; its success alone still ends in
  // EFI_NOT_FOUND. Above application level the dispatcher is not run, even though it would have
  // produced the disk.
  const struct {
    const char   *What;
    EFI_TPL      Tpl;
    EFI_STATUS   DispatchStatus;
    bool         DispatchMakesTheDisk;   ///< a driver the dispatch loads produces the next handle
    EFI_STATUS   Expected;
    std::size_t  Dispatches;
  } Cases[] = {
    { "dispatcher fails", TPL_APPLICATION, EFI_NOT_FOUND, false, EFI_NOT_FOUND, 1 },
    { "dispatcher succeeds without progress", TPL_APPLICATION, EFI_SUCCESS, false, EFI_NOT_FOUND, 1 },
    { "dispatcher makes progress", TPL_APPLICATION, EFI_SUCCESS, true, EFI_SUCCESS, 1 },
    { "above application level", TPL_CALLBACK, EFI_SUCCESS, true, EFI_NOT_FOUND, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    EFI_HANDLE  Controller = Emu::AddDevicePathHandle (kController);
    EFI_HANDLE  Disk       = nullptr;
    Dispatches = 0;
    Emu::DxeServices ().Dispatch = [&]() -> EFI_STATUS {
      ++Dispatches;
      // The handle is made once at most, however often the dispatcher is called.
      if (Case.DispatchMakesTheDisk && (Disk == nullptr)) {
        Disk = Emu::AddDevicePathHandle (kSataPort0);
      }

      return Case.DispatchStatus;
    };

    EFI_HANDLE  Last = nullptr;
    EFI_TPL     Old  = gBS->RaiseTPL (Case.Tpl);
    EFI_STATUS  Status = ConnectDevicePath (Emu::DevicePathFromText (kSataPort0), &Last);
    gBS->RestoreTPL (Old);

    EXPECT_EQ (Status, Case.Expected);
    EXPECT_EQ (Dispatches, Case.Dispatches);
    // Last names the deepest handle reached even on failure, which here is the controller.
    EXPECT_EQ (Last, (Case.Expected == EFI_SUCCESS) ? Disk : Controller);
    // A handle left over would let the next case start with progress already made. Disk is still
    // null in the cases where no dispatch created it.
    for (EFI_HANDLE Handle : { Controller, Disk }) {
      if (Handle != nullptr) {
        gBS->UninstallProtocolInterface (Handle, &gEfiDevicePathProtocolGuid, Emu::ProtocolOn (Handle, gEfiDevicePathProtocolGuid));
      }
    }
  }

  // No handle covers any part of the path: the lookup's failure, no dispatch.
  Dispatches = 0;
  EXPECT_EQ (ConnectDevicePath (Emu::DevicePathFromText (kSataPort0), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (Dispatches, 0u);
}

} // namespace
TEST_F (BootDevices, ConnectDevicePathThatMakesNoProgressDispatchesOnceAtMost) {
  // The controller is there; nothing ever produces the disk below it.
  EFI_HANDLE  Controller = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)");
  // A successful dispatch earns one more connect: connect, dispatch, connect, give up, which makes
  // 2 connects. A failed dispatch ends the call after the first connect, and at the higher level
  // the first connect is also the last.
  const struct {
    const char  *What;
    EFI_TPL     Tpl;
    EFI_STATUS  DispatchStatus;
    std::size_t Dispatches;
    std::size_t Connects;
  } Cases[] = {
    { "a dispatch that loads nothing new", TPL_APPLICATION, EFI_SUCCESS,   1, 2 },
    { "a failing dispatch ends it",        TPL_APPLICATION, EFI_NOT_FOUND, 1, 1 },
    { "above TPL_APPLICATION",             TPL_CALLBACK,    EFI_SUCCESS,   0, 1 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    Dispatches = 0;
    Emu::DxeServices ().Dispatch = [this, &Case]() -> EFI_STATUS {
      // Ends a loop that keeps dispatching without progress: the failure is recorded and the error
      // status gives the call a reason to stop, so the test reports instead of hanging.
      if (++Dispatches > 1) {
        ADD_FAILURE () << "dispatched again without progress";
        return EFI_NOT_FOUND;
      }

      return Case.DispatchStatus;
    };
    // The connect log is not cleared between cases, so its length is noted and only the calls
    // added after it are examined.
    std::size_t  Before = Emu::ConnectCalls ().size ();
    EFI_HANDLE   Last   = nullptr;
    EFI_TPL      Old    = gBS->RaiseTPL (Case.Tpl);
    EXPECT_EQ (ConnectDevicePath (Emu::DevicePathFromText (kSataPort0), &Last), EFI_NOT_FOUND);
    gBS->RestoreTPL (Old);
    EXPECT_EQ (Dispatches, Case.Dispatches);
    EXPECT_EQ (Last, Controller);
    // Each connect asks for the rest of the path and is not recursive.
    std::vector<Emu::ConnectCall>  Calls (Emu::ConnectCalls ().begin () + Before, Emu::ConnectCalls ().end ());
    EXPECT_EQ (Calls.size (), Case.Connects);
    for (const auto &Call : Calls) {
      EXPECT_EQ (Call.Controller, Controller);
      // The controller's handle covers the PciRoot and Pci nodes, which leaves the Sata node as
      // the remaining path.
      EXPECT_EQ (Call.Remaining, std::optional<std::u16string> (u"Sata(0x0,0xFFFF,0x0)"));
      EXPECT_FALSE (Call.Recursive);
    }
  }
}

} // namespace BootDevicesTest
