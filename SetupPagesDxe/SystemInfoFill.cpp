/** @file
  The system information texts, filled once when the platform installs the
  system information trigger.

  Filling needs the SMBIOS tables and the platform's string update service;
  this build does not carry that step yet, so the fill writes no text (as
  when either service is missing) and closes its event.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace SetupPages {

VOID
EFIAPI
SystemInfoFill (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  gBS->CloseEvent (Event);
}

} // namespace SetupPages
