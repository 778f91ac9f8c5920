/** @file
  Loading and starting an application stored as a file in a firmware volume.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include <Library/FvAppLaunchLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Pi/PiFirmwareFile.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/DevicePath.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/UefiLib.h>
}

namespace FvAppLaunch {
namespace {

/// This image's device path with a firmware-file node for FileGuid appended.
EFI_DEVICE_PATH_PROTOCOL *
PathInOwnVolume (
  const EFI_LOADED_IMAGE_PROTOCOL  &Self,
  const EFI_GUID                   &FileGuid
  )
{
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH  FileNode;

  // The node can live on the stack because AppendDevicePathNode copies it into a newly allocated
  // path. That path is the caller's to free, and is NULL when allocation fails.
  EfiInitializeFwVolDevicepathNode (&FileNode, &FileGuid);
  return AppendDevicePathNode (
           DevicePathFromHandle (Self.DeviceHandle),
           &FileNode.Header
           );
}

/// LoadImage from a path; an image refused by the security policy is unloaded.
EFI_STATUS
LoadFromPath (
  EFI_DEVICE_PATH_PROTOCOL  *Path,
  EFI_HANDLE                *NewImage
  )
{
  *NewImage = nullptr;
  // With no source buffer given, the image is read through Path.
  EFI_STATUS  Status = gBS->LoadImage (TRUE, gImageHandle, Path, nullptr, 0, NewImage);

  // A security violation can return an error together with a valid handle. Clearing the handle
  // after unloading lets the caller treat any error as nothing loaded.
  if (EFI_ERROR (Status) && (*NewImage != nullptr)) {
    gBS->UnloadImage (*NewImage);
    *NewImage = nullptr;
  }

  return Status;
}

} // namespace

// Tries this image's own volume first, then any other, attaches the load options and runs the
// application. Errors before the start leave *ImageHandle null. Once StartImage has been called
// the handle is stored whatever the result, so a non-null handle tells the caller that an error
// came from the start or from the application itself.
EFI_STATUS
LaunchFvApplication (
  IN     const EFI_GUID  *FileGuid,
  IN     const VOID      *LoadOptions,
  IN     UINT32          LoadOptionsSize,
  IN OUT EFI_HANDLE      *ImageHandle
  )
{
  // *ImageHandle must be null on entry, or the caller could not tell whether this call had set it.
  if ((FileGuid == nullptr) || (ImageHandle == nullptr) || (*ImageHandle != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_LOADED_IMAGE_PROTOCOL  *Self = nullptr;
  EFI_STATUS                 Status = gBS->HandleProtocol (
                                             gImageHandle,
                                             &gEfiLoadedImageProtocolGuid,
                                             reinterpret_cast<VOID **>(&Self)
                                             );

  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_HANDLE                           NewImage = nullptr;
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Path{ PathInOwnVolume (*Self, *FileGuid) };

  // Failure to build the path is treated like a failed load, so it also leads to the wider search.
  Status = (Path) ? LoadFromPath (Path.Get (), &NewImage) : EFI_OUT_OF_RESOURCES;
  if (EFI_ERROR (Status)) {
    //
    // Not in our own volume: search every firmware volume.
    //
    EFI_DEVICE_PATH_PROTOCOL  *AnyFvPath = nullptr;

    Path.Reset ();
    Status = GetFileDevicePathFromAnyFv (FileGuid, EFI_SECTION_PE32, 0, &AnyFvPath);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    Path.Reset (AnyFvPath);
    Status = LoadFromPath (Path.Get (), &NewImage);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  // Declared at function scope because the new image holds a raw pointer to this buffer while it
  // runs; inside the block below it would be gone before StartImage.
  Cxx::PoolPtr<VOID>  OptionsCopy;

  // A null pointer or zero size leaves the image's load options untouched.
  if ((LoadOptions != nullptr) && (LoadOptionsSize != 0)) {
    EFI_LOADED_IMAGE_PROTOCOL  *NewLoadedImage = nullptr;

    Status = gBS->HandleProtocol (
                    NewImage,
                    &gEfiLoadedImageProtocolGuid,
                    reinterpret_cast<VOID **>(&NewLoadedImage)
                    );
    if (!EFI_ERROR (Status)) {
      OptionsCopy.Reset (AllocateCopyPool (LoadOptionsSize, LoadOptions));
      if (!OptionsCopy) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }

    // The image is loaded but not started, and *ImageHandle is still null, so it has to be
    // unloaded here.
    if (EFI_ERROR (Status)) {
      gBS->UnloadImage (NewImage);
      return Status;
    }

    NewLoadedImage->LoadOptionsSize = LoadOptionsSize;
    NewLoadedImage->LoadOptions     = OptionsCopy.Get ();
  }

  // Control comes back when the application exits or returns, and its status becomes the result;
  // its exit data is not requested.
  Status       = gBS->StartImage (NewImage, nullptr, nullptr);
  *ImageHandle = NewImage;
  return Status;
}

} // namespace FvAppLaunch
