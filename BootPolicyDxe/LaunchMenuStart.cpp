/** @file
  Starting LaunchMenuApp by its firmware file GUID: first beside this driver
  (the loaded image's device path plus a firmware-file node), then from
  whichever firmware volume holds the file.
**/
#include "LaunchMenuStart.h"
#include "ModuleState.h"

extern "C" {
#include <PiDxe.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
}

namespace BootPolicy {
namespace {

/// LoadImage with boot policy TRUE; a refused image is unloaded again.
EFI_STATUS
LoadFromPath (
  IN  EFI_DEVICE_PATH_PROTOCOL  *Path,
  OUT EFI_HANDLE                *Image
  )
{
  *Image = nullptr;
  EFI_STATUS  Status = gBS->LoadImage (TRUE, gModule.ImageHandle, Path, nullptr, 0, Image);
  if (EFI_ERROR (Status) && (*Image != nullptr)) {
    gBS->UnloadImage (*Image);
    *Image = nullptr;
  }

  return Status;
}

} // namespace

EFI_STATUS
StartLaunchMenuApp (
  VOID
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  EFI_STATUS                 Status       = gBS->HandleProtocol (
                                                   gModule.ImageHandle,
                                                   &gEfiLoadedImageProtocolGuid,
                                                   reinterpret_cast<VOID **>(&LoadedImage)
                                                   );
  if (EFI_ERROR (Status)) {
    return Status;
  }

  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH  FileNode;
  EfiInitializeFwVolDevicepathNode (&FileNode, &gQzLaunchMenuAppFileGuid);

  EFI_HANDLE                Image = nullptr;
  EFI_DEVICE_PATH_PROTOCOL  *Path = AppendDevicePathNode (
                                      DevicePathFromHandle (LoadedImage->DeviceHandle),
                                      &FileNode.Header
                                      );
  Status = (Path == nullptr) ? EFI_OUT_OF_RESOURCES : LoadFromPath (Path, &Image);
  if (Path != nullptr) {
    FreePool (Path);
  }

  if (EFI_ERROR (Status)) {
    //
    // Not in this driver's firmware volume: take it from whichever volume
    // holds it (this driver's own is searched first).
    //
    Path   = nullptr;
    Status = GetFileDevicePathFromAnyFv (&gQzLaunchMenuAppFileGuid, EFI_SECTION_PE32, 0, &Path);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    Status = LoadFromPath (Path, &Image);
    FreePool (Path);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return gBS->StartImage (Image, nullptr, nullptr);
}

} // namespace BootPolicy
