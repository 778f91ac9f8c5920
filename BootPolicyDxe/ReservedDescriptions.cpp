/** @file
  Descriptions the platform boot manager keeps for itself: options carrying
  one are never merged, removed or renamed by the boot option refresh.
**/
#include "BootOptionRefresh.h"

#include <Protocol/PlatformBootManagerHook.h>

#include "ModuleState.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {

BOOLEAN
IsReservedDescription (
  IN CONST BootOption::LoadOption  *Option
  )
{
  if ((Option == nullptr) || StartsWithBbsNode (Option->FilePath)) {
    return FALSE;
  }

  if (gModule.HookRecord == nullptr) {
    VOID  *Interface = nullptr;
    if (EFI_ERROR (gBS->LocateProtocol (&gQzPlatformBootManagerHookProtocolGuid, nullptr, &Interface))) {
      return FALSE;
    }

    gModule.HookRecord = static_cast<QZ_PLATFORM_BOOT_MANAGER_HOOK *>(Interface);
    if (gModule.HookRecord == nullptr) {
      return FALSE;
    }
  }

  CONST QZ_HOOK_RESERVED_DESCRIPTIONS  *List = gModule.HookRecord->ReservedDescriptions;
  if ((List == nullptr) || (List->Count == 0) || (List->Descriptions == nullptr) || (Option->Description == nullptr)) {
    return FALSE;
  }

  for (UINTN Index = 0; Index < List->Count; ++Index) {
    if ((List->Descriptions[Index] != nullptr) && (StrCmp (List->Descriptions[Index], Option->Description) == 0)) {
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace BootPolicy
