/** @file
  Setup pages driver entry.

  The library constructors linked into this image record the image handle and
  the service tables (UefiBootServicesTableLib, UefiRuntimeServicesTableLib),
  obtain the DXE services table (DxeServicesTableLib), the HOB list (HobLib)
  and the HII protocols (UefiHiiServicesLib) before this entry runs.
**/
extern "C" {
#include <Uefi.h>
#include <Library/DebugLib.h>
}

extern "C" EFI_STATUS EFIAPI
SetupPagesDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DEBUG ((DEBUG_INFO, "SetupPagesDxe: entry\n"));
  return EFI_SUCCESS;
}
