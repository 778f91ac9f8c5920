/** @file
  Stand-in of the platform's setup string update service and of the driver
  that announces the system information, for OVMF. Not product code.

  Runs once the setup pages publish their string index (depex), installs the
  string update service, which stores a text at the string of its index in
  every language, then installs the system information trigger.
**/

extern "C" {
#include <Protocol/SetupStringUpdate.h>
#include <Protocol/SetupStringIndex.h>
#include <Protocol/SystemInfoTrigger.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/HiiLib.h>
}

namespace SystemInfoStandIn {
namespace {

EFI_STATUS
EFIAPI
SetIndexedString (
  IN UINT32  Index,
  IN CHAR16  *Text
  )
{
  QZ_SETUP_STRING_INDEX_PROTOCOL  *Lookup = nullptr;
  EFI_HII_HANDLE                  Handle  = nullptr;
  EFI_STRING_ID                   Id      = 0;

  if ((Text == nullptr) ||
      EFI_ERROR (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lookup))) ||
      EFI_ERROR (Lookup->LookupStringIndex (Index, &Handle, &Id)))
  {
    return EFI_NOT_FOUND;
  }

  return (HiiSetString (Handle, Id, Text, nullptr) == 0) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

constinit QZ_SETUP_STRING_UPDATE_PROTOCOL  gStringUpdate = { SetIndexedString };

} // namespace
} // namespace SystemInfoStandIn

extern "C" EFI_STATUS EFIAPI
SystemInfoStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_HANDLE  Handle = nullptr;
  EFI_STATUS  Status = gBS->InstallMultipleProtocolInterfaces (
                              &Handle,
                              &gQzSetupStringUpdateProtocolGuid,
                              &SystemInfoStandIn::gStringUpdate,
                              nullptr
                              );

  if (EFI_ERROR (Status)) {
    return Status;
  }

  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzSystemInfoTriggerProtocolGuid, nullptr, nullptr);
}
