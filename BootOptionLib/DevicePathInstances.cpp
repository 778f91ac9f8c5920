/** @file
  Multi-instance device path helpers: dropping and finding instances.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

EFI_DEVICE_PATH_PROTOCOL *
RemoveMatchingInstances (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  )
{
  if ((Multi == nullptr) || (Single == nullptr)) {
    return nullptr;
  }

  UINTN                     SingleSize = PathSizeWithoutEnd (Single);
  EFI_DEVICE_PATH_PROTOCOL  *Result    = nullptr;
  EFI_DEVICE_PATH_PROTOCOL  *Cursor    = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  UINTN                     InstanceSize;

  while (Cursor != nullptr) {
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Instance{GetNextDevicePathInstance (&Cursor, &InstanceSize)};
    if (!Instance) {
      //
      // Out of memory: a shortened list would drop instances.
      //
      if (Result != nullptr) {
        FreePool (Result);
      }

      return nullptr;
    }

    UINTN  Size    = InstanceSize - END_DEVICE_PATH_LENGTH;
    UINTN  Compare = (Size < SingleSize) ? Size : SingleSize;
    if (CompareMem (Instance.Get (), Single, Compare) == 0) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL  *Grown = AppendDevicePathInstance (Result, Instance.Get ());
    if (Result != nullptr) {
      FreePool (Result);
    }

    Result = Grown;
    if (Result == nullptr) {
      return nullptr;
    }
  }

  return Result;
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
