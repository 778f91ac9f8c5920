/** @file
  Placeholder for the firmware's utility applications (setup front end,
  diagnostics, option ROM manager, boot menu, BIOS update): prints who it is
  and the load options it was given, then returns.
**/
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/LoadedImage.h>
}

extern "C" EFI_STATUS EFIAPI
UtilityAppMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  EFI_STATUS                 Status       = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Print (u"[utility] %a started with %u bytes of load options:"_s, gEfiCallerBaseName, LoadedImage->LoadOptionsSize);
  for (UINT32 Index = 0; (LoadedImage->LoadOptions != nullptr) && (Index < LoadedImage->LoadOptionsSize); ++Index) {
    Print (u" %02X"_s, static_cast<const UINT8 *>(LoadedImage->LoadOptions)[Index]);
  }

  Print (u"\n"_s);
  return EFI_SUCCESS;
}
