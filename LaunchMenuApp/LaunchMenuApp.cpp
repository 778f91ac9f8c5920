/** @file
  Startup menu application entry.

  The library constructors linked into this image record the image handle and
  the service tables, the DXE services table, the HOB list and the HII
  protocols before this entry runs. The application always returns
  EFI_SUCCESS so that the boot continues.
**/
extern "C" {
#include <Uefi.h>
#include <Library/DebugLib.h>
}

#include <Library/BootOptionLib.h>

extern "C" EFI_STATUS EFIAPI
LaunchMenuAppEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DEBUG ((DEBUG_INFO, "LaunchMenuApp: entry\n"));
  // Legacy options boot and refresh through the legacy boot device order.
  BootOption::BindLegacyBootDeviceOrder ();
  return EFI_SUCCESS;
}
