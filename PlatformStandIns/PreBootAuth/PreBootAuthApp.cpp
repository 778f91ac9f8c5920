/** @file
  Stand-in for the pre-boot authentication application, put on a test disk
  as \EFI\Winmagic\wmsinit64.efi. Prints
    [preboot-auth] running at TPL <n>, data <size> bytes "<data>"
  (the data is what the password service handed the step) and answers with
  the value of "answer=N" in the scenario variable "PreBootAuthScenario"
  (0 when missing): 0xFF01 recovery, 0xFF02 boot menu, 0xFF0F error.
**/
#include "../Include/StandInScenario.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/LoadedImage.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

extern "C" EFI_STATUS EFIAPI
PreBootAuthAppMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;

  EFI_TPL  Tpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (Tpl);

  EFI_LOADED_IMAGE_PROTOCOL  *Loaded = nullptr;
  CHAR8                      Data[64] = "";
  UINTN                      Size     = 0;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      (Loaded->LoadOptions != nullptr))
  {
    Size = Loaded->LoadOptionsSize;
    for (UINTN Index = 0; (Index < Size) && (Index < sizeof (Data) - 1); ++Index) {
      CHAR8  Byte = static_cast<const CHAR8 *>(Loaded->LoadOptions)[Index];
      Data[Index]     = ((Byte >= 0x20) && (Byte < 0x7F)) ? Byte : '.';
      Data[Index + 1] = '\0';
    }
  }

  Print (u"[preboot-auth] running at TPL %u, data %u bytes \"%a\"\n"_s, Tpl, Size, Data);

  Scenario  Auth;
  ReadScenario (u"PreBootAuthScenario"_s, Auth);
  UINTN  Answer = static_cast<UINTN>(TokenValue (Auth, "answer", 0));
  Print (u"[preboot-auth] answering 0x%lX\n"_s, static_cast<UINT64>(Answer));
  return static_cast<EFI_STATUS>(Answer);
}
