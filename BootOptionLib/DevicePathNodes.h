/** @file
  Node helpers shared by the image location and device classification code
  of BootOptionLib (internal to the library).

  Device paths handed to these helpers are well formed (from a handle, from a
  load option checked when it was read, or from a variable checked with
  IsDevicePathValid). The fields of a node are read only after its Length has
  been found long enough to hold them.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Library/DevicePathLib.h>
#include <Library/BaseMemoryLib.h>
}

#include <Library/CxxSupportLib.h>

namespace BootOption {

/// TRUE when Node is of the given type and subtype and at least MinLength bytes long.
inline BOOLEAN
NodeIs (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node,
  IN UINT8                           Type,
  IN UINT8                           SubType,
  IN UINTN                           MinLength
  )
{
  return (BOOLEAN)((DevicePathType (Node) == Type) && (DevicePathSubType (Node) == SubType) &&
                   (DevicePathNodeLength (Node) >= MinLength));
}

/// First node of the path (before its end) with this type and subtype, or NULL.
inline CONST EFI_DEVICE_PATH_PROTOCOL *
FindNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN UINT8                           Type,
  IN UINT8                           SubType
  )
{
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == Type) && (DevicePathSubType (Node) == SubType)) {
      return Node;
    }
  }

  return nullptr;
}

/// Size of the path in bytes without its end node.
inline UINTN
PathSizeWithoutEnd (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  UINTN  Size = GetDevicePathSize (DevicePath);

  return (Size >= END_DEVICE_PATH_LENGTH) ? Size - END_DEVICE_PATH_LENGTH : 0;
}

/// TRUE when the path of a handle, without its end node, is a leading part of Path.
inline BOOLEAN
PathStartsWith (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Prefix
  )
{
  UINTN  PrefixSize = PathSizeWithoutEnd (Prefix);

  return (BOOLEAN)((PathSizeWithoutEnd (Path) >= PrefixSize) && (CompareMem (Path, Prefix, PrefixSize) == 0));
}

/// TRUE when the path holds a USB device node (3/5) anywhere.
inline BOOLEAN
PathHasUsbNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  return (BOOLEAN)(FindNode (DevicePath, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr);
}

/// TRUE for a legacy (BBS) option path: its first node is 5/1.
inline BOOLEAN
IsLegacyPath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  return (BOOLEAN)((DevicePathType (DevicePath) == BBS_DEVICE_PATH) && (DevicePathSubType (DevicePath) == BBS_BBS_DP));
}

} // namespace BootOption
