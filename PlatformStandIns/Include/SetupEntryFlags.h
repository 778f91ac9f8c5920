/** @file
  What the platform's drivers fill in before BIOS setup is shown: the setup
  pages driver writes SetupMiscMemFlags as zeros at its entry, and the
  platform marks there whether the person at the console may change
  settings. The stand-in setup front ends let the user change them.
  Not product code.
**/
#pragma once

#include <Guid/QzBootSettings.h>
#include <Guid/SetupVariables.h>

extern "C" {
#include <Uefi.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace StandIn {

/// Sets SetupMiscMemFlags' "user may change settings" byte, keeping the rest.
inline VOID
AllowSetupChanges (
  VOID
  )
{
  QZ_SETUP_STORE_SetupMiscMemFlags  Flags = {};
  UINTN                             Size  = sizeof (Flags);
  CHAR16                            Name[] = { 'S', 'e', 't', 'u', 'p', 'M', 'i', 's', 'c', 'M', 'e', 'm', 'F', 'l', 'a', 'g', 's', 0 };

  gRT->GetVariable (Name, &gQzPlatformVariableGuid, nullptr, &Size, &Flags);
  Flags.UserMayChange = 1;
  gRT->SetVariable (Name, &gQzPlatformVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    sizeof (Flags), &Flags);
}

} // namespace StandIn
