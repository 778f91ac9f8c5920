/** @file
  Setting the platform build's dynamic boolean PCDs through the EDK II PCD
  protocol, never with a token the running platform did not define.
**/
#include "PlatformPcd.h"

extern "C" {
#include <Protocol/Pcd.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {

VOID
SetPlatformPcdBool (
  IN UINTN    Token,
  IN BOOLEAN  Value
  )
{
  if (Token == 0) {
    return;
  }

  PCD_PROTOCOL  *Pcd = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pcd))) ||
      (Pcd == nullptr) || (Pcd->SetBool == nullptr))
  {
    return;
  }

  Pcd->SetBool (Token, Value);
}

} // namespace BootPolicy
