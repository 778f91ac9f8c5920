/** @file
  Startup-menu extension records: allocated zero-filled, installed on new
  handles and never freed.
**/
#include "MenuEntryRecords.h"
#include "ModuleState.h"
#include "RemoteHotkeys.h"

#include <Protocol/LaunchMenuEntry.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#if defined (STRING_ARRAY_NAME)
//
// The record ids must be the ones the string package build assigns.
//
static_assert (STRING_TOKEN (STR_CIRA_MENU_ENTRY) == BootPolicy::kCiraEntryStringId);
static_assert (STRING_TOKEN (STR_ME_SETUP_MENU_ENTRY) == BootPolicy::kMeSetupEntryStringId);
#endif

namespace BootPolicy {
namespace {

VOID
InstallRecord (
  IN EFI_GUID               *KeyGuid,
  IN UINT16                 StringId,
  IN QZ_LAUNCH_MENU_INVOKE  Invoke
  )
{
  auto  *Record = static_cast<LaunchMenuEntry *>(AllocateZeroPool (sizeof (LaunchMenuEntry)));

  if (Record == nullptr) {
    return;
  }

  Record->StringId        = StringId;
  Record->PackageListGuid = &gEfiCallerIdGuid;
  Record->Invoke          = Invoke;
  Record->LeaveMenu       = 1;

  EFI_HANDLE  Handle = nullptr;
  if (EFI_ERROR (gBS->InstallMultipleProtocolInterfaces (&Handle, KeyGuid, Record, nullptr))) {
    FreePool (Record);
  }
}

} // namespace

VOID
InstallMenuEntryRecords (
  VOID
  )
{
  if (gModule.CiraEnabled != 0) {
    InstallRecord (&gQzLaunchMenuEntryF4Guid, kCiraEntryStringId, RequestCira);
  }

  InstallRecord (&gQzLaunchMenuEntryF6Guid, kMeSetupEntryStringId, RequestMebx);
}

} // namespace BootPolicy
