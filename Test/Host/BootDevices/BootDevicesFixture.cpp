/** @file
  Fixture of the boot-device tests.
**/
#include "BootDevicesFixture.h"

extern "C" {
#include <Guid/HddpVariable.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

#include <cstring>

namespace BootDevicesTest {

std::string
ImagePath (const std::string &Name)
{
  return std::string (QZ_BOOT_DEVICE_IMAGES) + "/" + Name;
}

Bytes
Image (const std::string &Name)
{
  return Emu::Devices::ReadFile (ImagePath (Name));
}

// Gives an empty string for a handle without a device path, so callers can compare the text
// without a null check.
std::u16string
PathOf (EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  return (Path == nullptr) ? std::u16string () : Emu::DevicePathText (Path);
}

// Digits come out lowest first and are put in front: 31 gives F, then 1, so the result is 0x1F.
// The loop runs at least once, which makes 0 come out as 0x0 and not as a bare prefix.
std::u16string
Hex (unsigned Value)
{
  std::u16string  Digits;
  do {
    Digits.insert (Digits.begin (), u"0123456789ABCDEF"[Value % 16]);
    Value /= 16;
  } while (Value != 0);

  return u"0x" + Digits;
}

// Port 2 gives Sata(0x2,0xFFFF,0x0) behind the controller's path. The 0xFFFF says that the disk is
// attached directly, without a port multiplier.
std::u16string
SataPort (unsigned Port)
{
  return u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(" + Hex (Port) + u",0xFFFF,0x0)";
}

std::u16string
Text (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  return (Path == nullptr) ? std::u16string () : Emu::DevicePathText (Path);
}

// The copy comes from pool memory, so whoever receives it frees it with FreePool.
EFI_DEVICE_PATH_PROTOCOL *
PoolPath (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  return DuplicateDevicePath (Path);
}

EFI_DEVICE_PATH_PROTOCOL *
PoolPath (const std::u16string &PathText)
{
  return PoolPath (Emu::DevicePathFromText (PathText));
}

// Copies the bytes as they are, without checking that they form a valid path.
EFI_DEVICE_PATH_PROTOCOL *
PoolPath (const Bytes &PathBytes)
{
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool (PathBytes.size (), PathBytes.data ()));
}

std::vector<EFI_HANDLE>
PartitionsOf (EFI_HANDLE Disk)
{
  std::u16string           DiskPath = PathOf (Disk);
  std::vector<EFI_HANDLE>  Found;
  for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiBlockIoProtocolGuid)) {
    std::u16string  Path = PathOf (Handle);
    // The added slash keeps out the disk itself and any device whose text merely starts with the
    // same characters. Requiring HD( leaves only handles on or below a hard-drive partition.
    if ((Path.rfind (DiskPath + u"/", 0) == 0) && (Path.find (u"HD(") != std::u16string::npos)) {
      Found.push_back (Handle);
    }
  }

  return Found;
}

// Returns the first hard-drive node with its header but without an end node, ready for ShortForm
// () or Renumbered (). The handle must have a device path, since the walk starts on it directly.
Bytes
HardDriveNode (EFI_HANDLE Partition)
{
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle (Partition); !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == MEDIA_DEVICE_PATH) && (DevicePathSubType (Node) == MEDIA_HARDDRIVE_DP)) {
      const UINT8  *Start = reinterpret_cast<const UINT8 *>(Node);
      return Bytes (Start, Start + DevicePathNodeLength (Node));
    }
  }

  ADD_FAILURE () << "no hard-drive node";
  return {};
}

// Builds a path that starts at the hard-drive node, without the controller and disk in front of
// it. An empty File leaves out the file node, so the path names the partition alone.
Bytes
ShortForm (const Bytes &HardDrive, const std::u16string &File)
{
  Bytes  Path = HardDrive;
  if (!File.empty ()) {
    Bytes  Node{ MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0, 0 };
    // The terminator is part of a file path node, so it is added before the characters are stored
    // low byte first.
    for (char16_t Char : File + u'\0') {
      Node.push_back (static_cast<UINT8>(Char & 0xFF));
      Node.push_back (static_cast<UINT8>(Char >> 8));
    }

    // The length covers the header and is known only now. A.EFI takes 4 + 6 * 2 = 16 bytes, stored
    // as 16, 0.
    Node[2] = static_cast<UINT8>(Node.size () & 0xFF);
    Node[3] = static_cast<UINT8>(Node.size () >> 8);
    Path.insert (Path.end (), Node.begin (), Node.end ());
  }

  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

// Works on its own copy of the node and leaves the disk signature alone, so the result still names
// the same disk but a different number, start and size. The input must hold at least a full
// hard-drive node.
Bytes
Renumbered (Bytes HardDrive, UINT32 Number)
{
  HARDDRIVE_DEVICE_PATH  Node;
  std::memcpy (&Node, HardDrive.data (), sizeof (Node));
  Node.PartitionNumber = Number;
  Node.PartitionStart += 0x100;
  Node.PartitionSize  += 0x100;
  std::memcpy (HardDrive.data (), &Node, sizeof (Node));
  return HardDrive;
}

std::vector<std::u16string>
CachedPartitions ()
{
  std::vector<std::u16string>  Instances;
  std::optional<Bytes>         Value = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
  if (!Value) {
    return Instances;
  }

  EXPECT_TRUE (IsDevicePathValid (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value->data ()), Value->size ()));
  EFI_DEVICE_PATH_PROTOCOL  *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value->data ());
  UINTN                     Size;
  while (Cursor != nullptr) {
    // Each call returns a pool copy of one instance and moves Cursor on, setting it to null after
    // the last. The copy is freed once its text is taken, while Cursor keeps pointing into Value.
    EFI_DEVICE_PATH_PROTOCOL  *Instance = GetNextDevicePathInstance (&Cursor, &Size);
    if (Instance == nullptr) {
      break;
    }

    Instances.push_back (Emu::DevicePathText (Instance));
    FreePool (Instance);
  }

  return Instances;
}

void
PutCache (const std::vector<EFI_HANDLE> &Partitions)
{
  Bytes  Value;
  for (EFI_HANDLE Partition : Partitions) {
    Bytes  Path = Emu::DevicePathBytes (DevicePathFromHandle (Partition));
    if (!Value.empty ()) {
      // A path ends with the four bytes type, subtype and length, so the subtype is third from the
      // end. Changing it from end-of-path to end-of-instance lets the next path follow; the last
      // path keeps its full end.
      Value[Value.size () - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    }

    Value.insert (Value.end (), Path.begin (), Path.end ());
  }

  Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Emu::kNvBs, Value);
}

void
BootDevices::SetUp ()
{
  Emu::PlatformTest::SetUp ();
  // Replaces the dispatcher with a counter. EFI_NOT_FOUND is its answer for nothing new to
  // dispatch.
  Emu::DxeServices ().Dispatch = [this]() -> EFI_STATUS {
    ++Dispatches;
    return EFI_NOT_FOUND;
  };
}

void
BootDevices::TearDown ()
{
  // Let the drivers release what they built on the devices before the leak
  // check.
  Emu::Devices::DisconnectBlockDevices ();

  Emu::PlatformTest::TearDown ();
  Emu::Devices::Reset ();
}

void
BootDevices::Unplug (Emu::Devices::BlockDevice &Device)
{
  // The partitions are listed before anything is disconnected, because they are found through the
  // Block I/O protocol and device path that their drivers provide.
  auto  Partitions = PartitionsOf (Device.Handle);
  for (auto Partition = Partitions.rbegin (); Partition != Partitions.rend (); ++Partition) {
    Emu::Devices::DisconnectDrivers (*Partition);
  }

  Emu::Devices::DisconnectDrivers (Device.Handle);
  // Block I/O goes last, after the drivers on the partitions and then on the disk have let go of
  // it.
  gBS->UninstallProtocolInterface (Device.Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Device.Handle, gEfiBlockIoProtocolGuid));
}

Emu::Devices::BlockDevice &
BootDevices::Disk (const std::u16string &PathText, const std::string &ImageName, bool Removable, UINT32 BlockSize)
{
  Emu::Devices::BlockDevice  &Device = Emu::Devices::AddBlockDevice (PathText, Image (ImageName), Removable, BlockSize);
  // The recursive connect lets the drivers build on the disk at once, so its partitions can be
  // looked up as soon as this returns.
  gBS->ConnectController (Device.Handle, nullptr, nullptr, TRUE);
  return Device;
}

} // namespace BootDevicesTest
