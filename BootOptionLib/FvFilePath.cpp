/** @file
  Firmware volume file paths given by memory range: when the range no longer
  holds the volume, the file is looked for in this image's own volume, then
  in every other volume.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <PiDxe.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

enum class FvLookup {
  NoVolume,   ///< no firmware volume owns a leading part of the path
  Found,      ///< the volume holds the file
  Missing     ///< the volume does not hold the file
};

/// Asks the volume owning a leading part of Path for the file named by the node after it.
FvLookup
LookUpInOwningVolume (
  IN EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = Path;
  EFI_HANDLE                Volume;
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Volume))) {
    return FvLookup::NoVolume;
  }

  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
  if (!NodeIs (Remaining, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) ||
      EFI_ERROR (gBS->HandleProtocol (Volume, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv))))
  {
    return FvLookup::Missing;
  }

  EFI_GUID                FileName;
  UINTN                   Size = 0;
  EFI_FV_FILETYPE         Type;
  EFI_FV_FILE_ATTRIBUTES  Attributes;
  UINT32                  AuthenticationStatus;
  CopyMem (&FileName, &reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Remaining)->FvFileName, sizeof (FileName));
  EFI_STATUS  Status = Fv->ReadFile (Fv, &FileName, nullptr, &Size, &Type, &Attributes, &AuthenticationStatus);
  return EFI_ERROR (Status) ? FvLookup::Missing : FvLookup::Found;
}

/// The volume's path followed by FileNode, when that volume holds the file; else NULL.
EFI_DEVICE_PATH_PROTOCOL *
CandidateInVolume (
  IN EFI_HANDLE                      Volume,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *FileNode
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *VolumePath = DevicePathFromHandle (Volume);
  if (VolumePath == nullptr) {
    return nullptr;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Candidate = AppendDevicePathNode (VolumePath, FileNode);
  if ((Candidate != nullptr) && (LookUpInOwningVolume (Candidate) != FvLookup::Found)) {
    FreePool (Candidate);
    Candidate = nullptr;
  }

  return Candidate;
}

} // namespace

VOID
ExpandFvFilePath (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath
  )
{
  if ((DevicePath == nullptr) || (*DevicePath == nullptr)) {
    return;
  }

  switch (LookUpInOwningVolume (*DevicePath)) {
    case FvLookup::Found:
      return;
    case FvLookup::Missing:
      FreePool (*DevicePath);
      *DevicePath = nullptr;
      return;
    case FvLookup::NoVolume:
      break;
  }

  if (IsDevicePathEnd (*DevicePath)) {
    return;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *FileNode = NextDevicePathNode (*DevicePath);
  if (!NodeIs (FileNode, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))) {
    return;
  }

  EFI_HANDLE                 OwnVolume = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  if (!EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage)))) {
    OwnVolume = LoadedImage->DeviceHandle;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Found = nullptr;
  if (OwnVolume != nullptr) {
    Found = CandidateInVolume (OwnVolume, FileNode);
  }

  if (Found == nullptr) {
    UINTN       Count;
    EFI_HANDLE  *Volumes;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Volumes))) {
      for (UINTN Index = 0; (Index < Count) && (Found == nullptr); ++Index) {
        if (Volumes[Index] != OwnVolume) {
          Found = CandidateInVolume (Volumes[Index], FileNode);
        }
      }

      FreePool (Volumes);
    }
  }

  if (Found != nullptr) {
    FreePool (*DevicePath);
    *DevicePath = Found;
  }
}

} // namespace BootOption
