/** @file
  Boot policy driver entry.

  The library constructors linked into this image record the image handle and
  the service tables (UefiBootServicesTableLib, UefiRuntimeServicesTableLib),
  obtain the DXE services table (DxeServicesTableLib), the HOB list (HobLib)
  and the HII protocols (UefiHiiServicesLib) before this entry runs. The
  driver then fills the boot manager's hook record and runs its entry proper.
**/
#include "DriverInitialization.h"

extern "C" EFI_STATUS EFIAPI
BootPolicyDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  BootPolicy::InitializeLibrary (ImageHandle, SystemTable);
  return BootPolicy::InitializeDriver ();
}
