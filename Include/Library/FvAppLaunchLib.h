/** @file
  Starting applications stored as files in firmware volumes, and switching
  the graphics console between its largest mode and 1024x768 around them.
  Shared by the startup menu and the setup pages.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

#ifndef __cplusplus
#error "FvAppLaunchLib.h is a C++ header"
#endif

extern "C" {
#include <Uefi.h>
}

namespace FvAppLaunch {

/**
  Loads and starts the application in firmware file FileGuid.

  The file is looked for first in the firmware volume this image was loaded
  from, then in every firmware volume. Load options of size 0 are not
  passed, even when LoadOptions is not NULL.

  @param[in]     FileGuid         Name of the firmware file.
  @param[in]     LoadOptions      Options for the application, or NULL.
  @param[in]     LoadOptionsSize  Size of LoadOptions in bytes.
  @param[in,out] ImageHandle      Must point to NULL; receives the started
                                  image's handle.

  @retval EFI_INVALID_PARAMETER  FileGuid or ImageHandle is NULL, or
                                 *ImageHandle is not NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory for the path or the options copy.
  @return The status of the image lookups and loads, or else the status
          the started image returned.
**/
EFI_STATUS
LaunchFvApplication (
  IN     const EFI_GUID  *FileGuid,
  IN     const VOID      *LoadOptions,
  IN     UINT32          LoadOptionsSize,
  IN OUT EFI_HANDLE      *ImageHandle
  );

/**
  Sets the console's graphics output to its widest mode (the taller one
  among equally wide modes, the first among equal ones); mode 0 when no mode
  can be queried.

  @return The status of the graphics output lookup or of SetMode.
**/
EFI_STATUS
SetLargestDisplayMode (
  VOID
  );

/**
  Sets the console's graphics output to its first 1024x768 mode; changes
  nothing when it has none or has no graphics output.
**/
VOID
SetDisplayMode1024x768 (
  VOID
  );

} // namespace FvAppLaunch
