/** @file
  Fixture of the legacy boot tests.
**/
#include "LegacyBootFixture.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace LegacyBootTest {

// Supplies the inputs of the legacy boot tests and manages the life of their devices: Disk loads
// an image file onto a new block device and connects the drivers to it, TearDown releases them
// again, and BbsEntry starts from a zeroed entry, so fields it does not set stay 0.
Bytes
Image (const std::string &Name)
{
  return Emu::Devices::ReadFile (std::string (QZ_LEGACY_BOOT_IMAGES) + "/" + Name);
}

BBS_TABLE
BbsEntry (UINT16 DeviceType, UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Ibv1, UINT32 Ibv2)
{
  BBS_TABLE  Entry{};
  Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
  Entry.Bus          = Bus;
  Entry.Device       = Device;
  Entry.Function     = Function;
  Entry.DeviceType   = DeviceType;
  Entry.IBV1         = Ibv1;
  Entry.IBV2         = Ibv2;
  return Entry;
}

void
LegacyBoot::TearDown ()
{
  // The drivers release what they built on the devices before the leak check.
  Emu::Devices::DisconnectBlockDevices ();
  Emu::PlatformTest::TearDown ();
  Emu::Devices::Reset ();
}

Emu::Devices::BlockDevice &
LegacyBoot::Disk (const std::u16string &PathText, const std::string &ImageName, bool Removable, UINT32 BlockSize)
{
  Emu::Devices::BlockDevice  &Device = Emu::Devices::AddBlockDevice (PathText, Image (ImageName), Removable, BlockSize);
  // TRUE makes the connection recursive, so that file system drivers also reach the partition
  // handles created along the way.
  gBS->ConnectController (Device.Handle, nullptr, nullptr, TRUE);
  return Device;
}

} // namespace LegacyBootTest
