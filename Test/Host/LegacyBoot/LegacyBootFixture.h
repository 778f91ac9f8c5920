/** @file
  Fixture of the legacy boot tests: the emulated platform with EDK II's disk,
  partition and FAT drivers, disks from the suite's images, and BBS entries.
**/
#pragma once

#include "BootDevices.h"

extern "C" {
#include <Protocol/LegacyBios.h>
}

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

#include <string>

namespace LegacyBootTest {

using Emu::Bytes;

/// A disk image made by make-legacy-images.sh.
Bytes Image (const std::string &Name);

/// A BBS table entry of a device at a PCI location (strings at 0000:0000).
BBS_TABLE BbsEntry (UINT16 DeviceType, UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Ibv1 = 0, UINT32 Ibv2 = 0);

class LegacyBoot : public Emu::PlatformTest {
protected:
  void TearDown () override;

  /// A disk image on a block device at PathText, connected (partitions and
  /// file systems made by the EDK II drivers).
  Emu::Devices::BlockDevice &Disk (const std::u16string &PathText, const std::string &ImageName, bool Removable = false,
                                   UINT32 BlockSize = 512);
};

} // namespace LegacyBootTest
