/** @file
  Locating the image a boot path names: short forms (partition, USB class or
  WWID, memory-mapped firmware volume) are expanded, the file is read, and a
  removable device named without a file falls back to its default boot file.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <PiDxe.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

/// First USB class or USB WWID node before the end, or NULL.
CONST EFI_DEVICE_PATH_PROTOCOL *
FindUsbShortFormNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == MESSAGING_DEVICE_PATH) &&
        ((DevicePathSubType (Node) == MSG_USB_CLASS_DP) || (DevicePathSubType (Node) == MSG_USB_WWID_DP)))
    {
      return Node;
    }
  }

  return nullptr;
}

/// TRUE for exactly MemoryMapped(...)/FvFile(...)/End.
BOOLEAN
IsMemoryMappedFvFilePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  if (!NodeIs (DevicePath, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, sizeof (EFI_DEVICE_PATH_PROTOCOL))) {
    return FALSE;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *File = NextDevicePathNode (DevicePath);
  return (BOOLEAN)(NodeIs (File, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, sizeof (EFI_DEVICE_PATH_PROTOCOL)) &&
                   IsDevicePathEnd (NextDevicePathNode (File)));
}

/// Tries every USB device the short form stands for; the first one whose
/// path, completed with the nodes after the short-form node, yields a file wins.
VOID *
LocateThroughUsbShortForm (
  IN OUT EFI_DEVICE_PATH_PROTOCOL        **DevicePath,
  IN     CONST EFI_DEVICE_PATH_PROTOCOL  *UsbNode,
  OUT    UINTN                           *FileSize
  )
{
  UINTN                           PrefixLength = static_cast<UINTN>(reinterpret_cast<CONST UINT8 *>(UsbNode) -
                                                                    reinterpret_cast<CONST UINT8 *>(*DevicePath));
  CONST EFI_DEVICE_PATH_PROTOCOL  *Remainder = NextDevicePathNode (UsbNode);
  EFI_DEVICE_PATH_PROTOCOL        *Candidate = nullptr;
  VOID                            *File      = nullptr;

  for (UINTN Attempt = 0; Attempt < 2; ++Attempt) {
    UINTN                     Count = 0;
    Cxx::PoolPtr<EFI_HANDLE>  Handles{FindUsbHandlesForShortForm (*DevicePath, PrefixLength, &Count)};

    for (UINTN Index = 0; (Index < Count) && (File == nullptr); ++Index) {
      EFI_DEVICE_PATH_PROTOCOL  *DevicePathOfUsb = DevicePathFromHandle (Handles.Get ()[Index]);
      if (DevicePathOfUsb == nullptr) {
        continue;
      }

      if (Candidate != nullptr) {
        FreePool (Candidate);
      }

      Candidate = AppendDevicePath (DevicePathOfUsb, Remainder);
      if (Candidate != nullptr) {
        File = LocateBootImage (&Candidate, FileSize);
      }
    }

    //
    // A short form that starts at the USB node names no host controller:
    // the device may sit behind one that is not connected yet.
    //
    if ((File != nullptr) || (PrefixLength != 0) || EFI_ERROR (ConnectUsbHostsForShortForm (*DevicePath))) {
      break;
    }
  }

  FreePool (*DevicePath);
  *DevicePath = Candidate;
  if (File == nullptr) {
    if (*DevicePath != nullptr) {
      FreePool (*DevicePath);
      *DevicePath = nullptr;
    }

    *FileSize = 0;
  }

  return File;
}

} // namespace

VOID *
LocateBootImage (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath,
  OUT    UINTN                     *FileSize
  )
{
  if ((DevicePath == nullptr) || (FileSize == nullptr)) {
    return nullptr;
  }

  *FileSize = 0;
  if (*DevicePath == nullptr) {
    return nullptr;
  }

  ConnectDevicePath (*DevicePath, nullptr);

  if ((DevicePathType (*DevicePath) == MEDIA_DEVICE_PATH) && (DevicePathSubType (*DevicePath) == MEDIA_HARDDRIVE_DP)) {
    ExpandPartitionPath (DevicePath);
    if (*DevicePath == nullptr) {
      return nullptr;
    }
  } else {
    CONST EFI_DEVICE_PATH_PROTOCOL  *UsbNode = FindUsbShortFormNode (*DevicePath);
    if (UsbNode != nullptr) {
      return LocateThroughUsbShortForm (DevicePath, UsbNode, FileSize);
    }
  }

  if (IsMemoryMappedFvFilePath (*DevicePath)) {
    ExpandFvFilePath (DevicePath);
    if (*DevicePath == nullptr) {
      return nullptr;
    }
  }

  UINT32  AuthenticationStatus;
  VOID    *File = GetFileBufferByFilePath (TRUE, *DevicePath, FileSize, &AuthenticationStatus);
  if (File == nullptr) {
    EFI_HANDLE  FileSystem = FindDefaultBootFileSystem (*DevicePath);
    if (FileSystem != nullptr) {
      EFI_DEVICE_PATH_PROTOCOL  *DefaultFile = FileDevicePath (FileSystem, u"\\EFI\\BOOT\\BOOTX64.EFI"_s);
      if (DefaultFile != nullptr) {
        FreePool (*DevicePath);
        *DevicePath = DefaultFile;
        File        = GetFileBufferByFilePath (TRUE, *DevicePath, FileSize, &AuthenticationStatus);
      }
    }
  }

  if (File == nullptr) {
    FreePool (*DevicePath);
    *DevicePath = nullptr;
    *FileSize   = 0;
  }

  return File;
}

} // namespace BootOption
