/** @file
  What the platform's drivers fill in before BIOS setup is shown: the setup
  pages driver writes SetupMiscMemFlags as zeros at its entry, and the
  platform marks there whether the person at the console may change
  settings and which passwords the password service holds. The stand-in
  setup front ends let the user change them, and drop the password
  changes staged in a setup session left without a save (the platform's
  setup ends in a reset, which drops them). Not product code.
**/
#pragma once

#include <Guid/QzBootSettings.h>
#include <Guid/SetupVariables.h>

extern "C" {
#include <Uefi.h>
#include <Protocol/PasswordService.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace StandIn {

/// 1 when the password service holds the password Name, else 0 (also for
/// the pre-boot authentication stand-in's service, which has no such member).
inline UINT8
PasswordInstalled (
  IN QZ_PASSWORD_SERVICE_PROTOCOL  *Service,
  IN CONST CHAR16                  *Name
  )
{
  UINT8  Info[QZ_PASSWORD_INFO_SIZE];
  UINTN  Size      = sizeof (Info);
  UINTN  Installed = 0;
  CHAR16 Empty[]   = { 0 };

  if ((Service == nullptr) || (Service->GetPasswordInfo == nullptr) ||
      EFI_ERROR (Service->GetPasswordInfo (const_cast<CHAR16 *>(Name), Empty, &Size, Info, &Installed)))
  {
    return 0;
  }

  return (Installed == 1) ? 1 : 0;
}

/// Sets SetupMiscMemFlags' "user may change settings" byte and the bytes
/// of the passwords the password service holds, keeping the rest.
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

  QZ_PASSWORD_SERVICE_PROTOCOL  *Service = nullptr;
  CHAR16                        Admin[]   = { 'A', 'd', 'm', 'i', 'n', 'P', 'W', 0 };
  CHAR16                        PowerOn[] = { 'P', 'o', 'w', 'e', 'r', 'O', 'n', 'P', 'W', 0 };

  if (!EFI_ERROR (gBS->LocateProtocol (&gQzPasswordServiceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Service)))) {
    Flags.AdminPasswordSet   = PasswordInstalled (Service, Admin);
    Flags.PowerOnPasswordSet = PasswordInstalled (Service, PowerOn);
  }
  gRT->SetVariable (Name, &gQzPlatformVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    sizeof (Flags), &Flags);
}

/// Leaving setup without a save: the password changes staged during the
/// session are dropped, so that a later save cannot commit them.
inline VOID
DropUnsavedPasswordChanges (
  VOID
  )
{
  QZ_PASSWORD_SERVICE_PROTOCOL  *Service = nullptr;

  if (!EFI_ERROR (gBS->LocateProtocol (&gQzPasswordServiceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Service))) &&
      (Service->CommitChanges != nullptr))
  {
    Service->CommitChanges (FALSE);
  }
}

} // namespace StandIn
