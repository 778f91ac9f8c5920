/** @file
  The GPT recovery partition search over a disk whose partitions and file
  systems EDK II's own drivers make (DiskIoDxe, PartitionDxe, the FAT
  driver): the GPT (or MBR) the disk holds becomes partition handles with
  their hard-drive nodes, each FAT volume on them a file system, and the
  search looks for the recovery loaders on the GPT partitions' file
  systems. Input mapping: records of a 32-bit little-endian block number
  followed by one 512-byte block make the disk, block by block (a later
  record for the same block wins); every other block is zero. The disk ends
  after the highest block given (at least 64 blocks; at most 4 MiB, so the
  numbers a record gives are taken modulo the blocks that fit); reads past
  the end fail as a disk's do. The disk drivers are connected recursively,
  as the boot manager's connect does.

  Checks, besides no crash, leak or ASSERT: a partition found is a file
  system below the disk with a hard-drive node of GPT signature type on
  which one of the loaders opens, it is the handle Gpt_OS_Recovery_Handle
  names (boot-service access only); when none is found no such handle is
  written and no GPT file system holds a loader; the disk is not written.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>

#include "LegacyBootInternal.h"

#include <Guid/QzBootSettings.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleFileSystem.h>
}

#include <algorithm>
#include <cstring>

namespace {

using Fuzz::Check;

constexpr size_t  kBlockSize    = 512;
constexpr size_t  kMaxDiskBytes = 4 * 1024 * 1024;

/// TRUE when the path has a hard-drive node (read here, not by the search)
/// whose signature type is GPT.
bool
OnGptPartition (EFI_HANDLE Handle)
{
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle (Handle); (Node != nullptr) && !IsDevicePathEnd (Node);
       Node = NextDevicePathNode (Node))
  {
    if ((DevicePathType (Node) == MEDIA_DEVICE_PATH) && (DevicePathSubType (Node) == MEDIA_HARDDRIVE_DP)) {
      return (DevicePathNodeLength (Node) >= sizeof (HARDDRIVE_DEVICE_PATH)) &&
             (reinterpret_cast<HARDDRIVE_DEVICE_PATH *>(Node)->SignatureType == SIGNATURE_TYPE_GUID);
    }
  }

  return false;
}

/// TRUE when one of the recovery loaders opens on the file system.
bool
HoldsLoader (EFI_HANDLE Handle)
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem = nullptr;
  EFI_FILE_PROTOCOL                *Root       = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem))) ||
      EFI_ERROR (FileSystem->OpenVolume (FileSystem, &Root)))
  {
    return false;
  }

  bool  Holds = false;
  for (const char16_t *Path : { u"EFI\\QZ\\SystemRecovery\\bootmgfw.efi", u"EFI\\Microsoft\\Boot\\bootmgfw.efi" }) {
    EFI_FILE_PROTOCOL  *File = nullptr;
    if (!EFI_ERROR (Root->Open (Root, &File, const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Path)), EFI_FILE_MODE_READ, 0))) {
      File->Close (File);
      Holds = true;
    }
  }

  Root->Close (Root);
  return Holds;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  Emu::Bytes   Image = Fuzz::DiskFromBlockRecords (In, kBlockSize, 64, kMaxDiskBytes / kBlockSize);

  Fuzz::OnFreshPlatform ([&] {
    auto  &Disk = Emu::Devices::AddBlockDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", Image);
    Emu::Devices::ConnectBlockDevices ();

    BOOLEAN  Found = BootOption::FindGptRecoveryPartition ();
    UINT32   Attributes = 0;
    auto     Named      = Emu::FindVariable (u"Gpt_OS_Recovery_Handle", gQzPlatformVariableGuid, &Attributes);
    auto     FileSystems = Emu::HandlesWith (gEfiSimpleFileSystemProtocolGuid);
    if (Found) {
      Check (Named.has_value () && (Named->size () == sizeof (UINT64)) && (Attributes == EFI_VARIABLE_BOOTSERVICE_ACCESS),
             "a recovery partition without its handle");
      UINT64  Value;
      std::memcpy (&Value, Named->data (), sizeof (Value));
      EFI_HANDLE  Handle = reinterpret_cast<EFI_HANDLE>(Value);
      Check (std::find (FileSystems.begin (), FileSystems.end (), Handle) != FileSystems.end (), "the handle is no file system");
      Check (OnGptPartition (Handle), "the recovery partition is not a GPT partition");
      Check (HoldsLoader (Handle), "the recovery partition holds no recovery loader");
    } else {
      Check (!Named.has_value (), "a recovery handle without a recovery partition");
      for (EFI_HANDLE Handle : FileSystems) {
        Check (!OnGptPartition (Handle) || !HoldsLoader (Handle), "a GPT file system with a recovery loader was not found");
      }
    }

    Emu::Devices::DisconnectBlockDevices ();
    Check (Disk.Image == Image, "the disk was written");
  });
  Emu::Devices::Reset ();
  return 0;
}
