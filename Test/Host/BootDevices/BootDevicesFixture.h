/** @file
  Fixture of the boot-device tests: the emulated platform with EDK II's disk,
  partition and FAT drivers, the emulated devices, and path helpers.
**/
#pragma once

#include "BootDevices.h"

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

#include <string>

namespace BootDevicesTest {

using Emu::Bytes;

/// Path of a disk image made by make-disk-images.sh.
std::string ImagePath (const std::string &Name);
Bytes       Image (const std::string &Name);

/// Hexadecimal text of a number as device path text writes it ("0x1F").
std::u16string Hex (unsigned Value);
/// Path text of a SATA disk behind the AHCI controller at 00:1F.2.
std::u16string SataPort (unsigned Port);

/// Device path text of a handle ("" for none).
std::u16string PathOf (EFI_HANDLE Handle);
/// Text of a pool path owned by the caller ("" for NULL).
std::u16string Text (const EFI_DEVICE_PATH_PROTOCOL *Path);

/// A pool copy of a path (the operations that take an in/out path free it).
EFI_DEVICE_PATH_PROTOCOL *PoolPath (const EFI_DEVICE_PATH_PROTOCOL *Path);
EFI_DEVICE_PATH_PROTOCOL *PoolPath (const std::u16string &PathText);
EFI_DEVICE_PATH_PROTOCOL *PoolPath (const Bytes &PathBytes);

/// Block I/O handles whose path holds a hard-drive node (the partitions),
/// below the given disk handle.
std::vector<EFI_HANDLE> PartitionsOf (EFI_HANDLE Disk);
/// Bytes of the first hard-drive node of a handle's path.
Bytes HardDriveNode (EFI_HANDLE Partition);
/// A short form: the hard-drive node, then the file path (if any), then the end.
Bytes ShortForm (const Bytes &HardDrive, const std::u16string &File = u"");
/// A hard-drive node with a changed partition number, start and size.
Bytes Renumbered (Bytes HardDrive, UINT32 Number);

/// The HDDP value as path text of each instance, newest first.
std::vector<std::u16string> CachedPartitions ();
/// Stores HDDP as the given instances (no write logged).
void PutCache (const std::vector<EFI_HANDLE> &Partitions);

class BootDevices : public Emu::PlatformTest {
protected:
  void SetUp () override;
  void TearDown () override;

  /// Disk image on a block device at PathText, connected (partitions and
  /// file systems made by the EDK II drivers).
  Emu::Devices::BlockDevice &Disk (const std::u16string &PathText, const std::string &ImageName, bool Removable = false,
                                   UINT32 BlockSize = 512);

  /// Stops the drivers on a disk and its partitions and removes its block I/O.
  void Unplug (Emu::Devices::BlockDevice &Device);

  std::size_t Dispatches = 0;   ///< DXE dispatcher runs (ConnectAllControllers)
};

} // namespace BootDevicesTest
