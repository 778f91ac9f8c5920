/** @file
  Starting LaunchMenuApp by its firmware file GUID: first beside this driver
  (the loaded image's device path plus a firmware-file node), then from
  whichever firmware volume holds the file.
**/
#include "LaunchMenuStart.h"

#include <Library/FvAppLaunchLib.h>

namespace BootPolicy {

EFI_STATUS
StartLaunchMenuApp (
  VOID
  )
{
  EFI_HANDLE  Image = nullptr;

  return FvAppLaunch::LaunchFvApplication (&gQzLaunchMenuAppFileGuid, nullptr, 0, &Image);
}

} // namespace BootPolicy
