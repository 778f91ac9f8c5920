/** @file
  Description of a boot device from the shape of its device path, for
  devices that say nothing about themselves.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

// Picks one of a few fixed names by walking the device path from its start and taking the first
// node that settles it. Where the node type alone is not enough, MediaOf asks the handle's block
// I/O whether the media is removable. Paths that settle nothing, and handles without a path, get
// "Misc Device".
constexpr UINT32  kFloppyControllerId = 0x0604;

enum class MediaKind {
  None,       ///< the handle has no block I/O
  Fixed,
  Removable
};

MediaKind
MediaOf (
  IN EFI_HANDLE  Handle
  )
{
  EFI_BLOCK_IO_PROTOCOL  *BlockIo;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
      (BlockIo->Media == nullptr))
  {
    return MediaKind::None;
  }

  return BlockIo->Media->RemovableMedia ? MediaKind::Removable : MediaKind::Fixed;
}

/// TRUE when only logical-unit nodes stand between Node and the end of the path.
BOOLEAN
IsLastMessagingNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  // Makes the last protocol give the name: in MAC/IPv4 the MAC node is passed over and IPv4
  // answers. Sata/HD fails here too, so a partition's path does not get the name of its disk.
  CONST EFI_DEVICE_PATH_PROTOCOL  *Next = NextDevicePathNode (Node);

  while (!IsDevicePathEnd (Next) && (DevicePathType (Next) == MESSAGING_DEVICE_PATH) &&
         (DevicePathSubType (Next) == MSG_DEVICE_LOGICAL_UNIT_DP))
  {
    Next = NextDevicePathNode (Next);
  }

  return IsDevicePathEnd (Next);
}

/// The name a messaging node at the end of the path gives, or NULL to go on.
CONST CHAR16 *
MessagingName (
  IN EFI_HANDLE                      Handle,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  switch (DevicePathSubType (Node)) {
    case MSG_ATAPI_DP:
    case MSG_SATA_DP:
      // A handle without block I/O also reads as a hard drive here, unlike at a controller node.
      return (MediaOf (Handle) == MediaKind::Removable) ? u"DVD/CDROM"_s : u"Hard Drive"_s;
    case MSG_SCSI_DP:
      return u"SCSI Device"_s;
    case MSG_USB_DP:
      return u"USB Device"_s;
    case MSG_MAC_ADDR_DP:
    case MSG_VLAN_DP:
    case MSG_NVME_NAMESPACE_DP:
      return u"Misc Device"_s;
    case MSG_IPv4_DP:
      return u"IPV4 Network"_s;
    case MSG_IPv6_DP:
      return u"IPV6 Network"_s;
    case MSG_URI_DP:
      return u"Http"_s;
    default:
      return nullptr;
  }
}

CONST CHAR16 *
NameFromPath (
  IN EFI_HANDLE                      Handle,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == HARDWARE_DEVICE_PATH) && (DevicePathSubType (Node) == HW_CONTROLLER_DP)) {
      // Each kind returns, so a controller node ends the walk whatever follows it.
      switch (MediaOf (Handle)) {
        case MediaKind::Removable:
          return u"Removable Disk"_s;
        case MediaKind::Fixed:
          return u"Hard Drive"_s;
        case MediaKind::None:
          return u"Misc Device"_s;
      }
    }

    // The length needed reaches just past HID, so a node without UID would do.
    if ((DevicePathType (Node) == ACPI_DEVICE_PATH) && (DevicePathNodeLength (Node) >= OFFSET_OF (ACPI_HID_DEVICE_PATH, UID))) {
      UINT32  Hid = ReadUnaligned32 (&reinterpret_cast<CONST ACPI_HID_DEVICE_PATH *>(Node)->HID);
      // The upper half of HID is the product number: 0x060441D0 >> 16 = 0x0604. The vendor half is
      // not compared.
      if ((Hid >> 16) == kFloppyControllerId) {
        return u"Floppy"_s;
      }
    }

    if ((DevicePathType (Node) == MESSAGING_DEVICE_PATH) && IsLastMessagingNode (Node)) {
      CONST CHAR16  *Name = MessagingName (Handle, Node);
      if (Name != nullptr) {
        return Name;
      }
    }
  }

  return u"Misc Device"_s;
}

} // namespace

EFI_STATUS
GenericDescription (
  IN  EFI_HANDLE  Handle,
  OUT CHAR16      **Description
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handle);
  CONST CHAR16              *Name = (Path == nullptr) ? u"Misc Device"_s : NameFromPath (Handle, Path);

  *Description = static_cast<CHAR16 *>(AllocateCopyPool (StrSize (Name), Name));
  return (*Description != nullptr) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

} // namespace BootOption
