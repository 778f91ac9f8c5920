/** @file
  Multi-instance device path helpers: dropping and finding instances.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

BOOLEAN
IsMultiInstancePathValid (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN UINTN                           MaxSize
  )
{
  if ((Path == nullptr) || !IsDevicePathValid (Path, MaxSize)) {
    return FALSE;
  }

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; ; Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == END_DEVICE_PATH_TYPE) && (DevicePathNodeLength (Node) != END_DEVICE_PATH_LENGTH)) {
      return FALSE;
    }

    if (IsDevicePathEnd (Node)) {
      return TRUE;
    }
  }
}

EFI_STATUS
FilterInstances (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Single,
  OUT EFI_DEVICE_PATH_PROTOCOL        **Left
  )
{
  *Left = nullptr;
  if ((Single == nullptr) || !IsMultiInstancePathValid (Multi, 0)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN                                   SingleSize = PathSizeWithoutEnd (Single);
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Result;
  EFI_DEVICE_PATH_PROTOCOL                *Cursor    = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  UINTN                                   InstanceSize;

  while (Cursor != nullptr) {
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Instance{GetNextDevicePathInstance (&Cursor, &InstanceSize)};
    if (!Instance) {
      // A valid path always yields its next instance: memory ran out.
      return EFI_OUT_OF_RESOURCES;
    }

    UINTN  Size    = InstanceSize - END_DEVICE_PATH_LENGTH;
    UINTN  Compare = (Size < SingleSize) ? Size : SingleSize;
    if (CompareMem (Instance.Get (), Single, Compare) == 0) {
      continue;
    }

    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Grown{AppendDevicePathInstance (Result.Get (), Instance.Get ())};
    if (!Grown) {
      return EFI_OUT_OF_RESOURCES;
    }

    Result.Reset (Grown.Release ());
  }

  *Left = Result.Release ();
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL *
RemoveMatchingInstances (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Left = nullptr;

  // The status is dropped, so NULL can mean bad input, no memory or nothing left.
  FilterInstances (Multi, Single, &Left);
  return Left;
}

BOOLEAN
ContainsInstance (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  )
{
  if ((Multi == nullptr) || (Single == nullptr)) {
    return FALSE;
  }

  // Counts the end node, as does the InstanceSize it is compared with.
  UINTN                     SingleSize = GetDevicePathSize (Single);
  EFI_DEVICE_PATH_PROTOCOL  *Cursor    = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  UINTN                     InstanceSize;

  while (Cursor != nullptr) {
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Instance{GetNextDevicePathInstance (&Cursor, &InstanceSize)};
    if (!Instance) {
      break;
    }

    if ((InstanceSize == SingleSize) && (CompareMem (Instance.Get (), Single, SingleSize) == 0)) {
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace BootOption
