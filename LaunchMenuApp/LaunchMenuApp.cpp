/** @file
  Startup menu application: its entry, start-up steps, menu loop and exit.

  The library constructors linked into this image record the image handle
  and the service tables, the DXE services table, the HOB list and the HII
  protocols before this entry runs. The application always returns
  EFI_SUCCESS so that the boot continues.
**/
#include "LaunchMenu.h"
#include "ModuleState.h"

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BootLogo.h>
}

/// The application's string package, compiled from LaunchMenuAppStrings.uni.
extern "C" unsigned char  LaunchMenuAppStrings[];

namespace LaunchMenu {
namespace {

constexpr EFI_GUID *kExtensionEntryGuids[kExtensionEntryCount] = {
  &gQzLaunchMenuEntryF4Guid, &gQzLaunchMenuEntryF5Guid, &gQzLaunchMenuEntryF6Guid,
  &gQzLaunchMenuEntryF7Guid, &gQzLaunchMenuEntryF8Guid,
};

VOID
LocateExtensionEntries (
  VOID
  )
{
  for (UINTN Index = 0; Index < kExtensionEntryCount; ++Index) {
    VOID  *Entry = nullptr;
    if (EFI_ERROR (gBS->LocateProtocol (kExtensionEntryGuids[Index], nullptr, &Entry))) {
      Entry = nullptr;
    }

    gModule.ExtensionEntries[Index] = static_cast<LaunchMenuEntry *>(Entry);
  }
}

VOID
HideBootLogo (
  VOID
  )
{
  EFI_BOOT_LOGO_PROTOCOL  *BootLogo = nullptr;

  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiBootLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&BootLogo)))) {
    BootLogo->SetBootLogo (BootLogo, nullptr, 0, 0, 0, 0);
  }
}

/// The load options become the first action when they hold one: at least
/// the two bytes of an action code.
VOID
TakeFirstActionFromLoadOptions (
  VOID
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Self = nullptr;

  gModule.PendingLoadOptions     = nullptr;
  gModule.PendingLoadOptionsSize = 0;
  if (EFI_ERROR (gBS->HandleProtocol (gModule.ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self))) ||
      (Self->LoadOptions == nullptr) || (Self->LoadOptionsSize < sizeof (UINT16)))
  {
    return;
  }

  gModule.PendingLoadOptions     = Self->LoadOptions;
  gModule.PendingLoadOptionsSize = Self->LoadOptionsSize;
}

/// Shows the menu until something is chosen; the action is the chosen
/// item's value (Selection keeps its value from one display to the next).
UINT16
ChooseFromMenu (
  IN     MenuItem  **Items,
  IN     UINT16    *HotKeys,
  IN OUT UINTN     *Selection
  )
{
  Cxx::PoolPtr<CHAR16>  Fetched{ GetAppString (AppString::MenuTitle) };
  CHAR16                *Title = Fetched ? Fetched.Get () : const_cast<CHAR16 *>(u"Startup Menu"_s);

  while (gModule.MenuPresentation->SelectFromMenu (Title, nullptr, nullptr, Items, HotKeys, TRUE, TRUE, 0, Selection, FALSE, FALSE) == EFI_ABORTED) {
  }

  return static_cast<UINT16>(*Selection);
}

} // namespace

EFI_STATUS
StartUp (
  IN EFI_HANDLE  ImageHandle
  )
{
  gModule.ImageHandle = ImageHandle;
  BootOption::BindLegacyBootDeviceOrder ();

  LocateExtensionEntries ();
  HideBootLogo ();
  gBS->SetWatchdogTimer (0, 0, 0, nullptr);
  gModule.StringPackage = HiiAddPackages (&gEfiCallerIdGuid, nullptr, LaunchMenuAppStrings, nullptr);
  TakeFirstActionFromLoadOptions ();

  if (EFI_ERROR (gBS->LocateProtocol (&gQzPasswordCheckProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gModule.PasswordCheck))) ||
      EFI_ERROR (gBS->LocateProtocol (&gQzMenuPresentationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gModule.MenuPresentation))))
  {
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}

VOID
RunMenu (
  VOID
  )
{
  Cxx::PoolPtr<MenuItem *>  Items{ AllocateZeroPool (kMenuSlots * sizeof (MenuItem *)) };
  Cxx::PoolPtr<UINT16>      HotKeys{ AllocateZeroPool (kMenuSlots * sizeof (UINT16)) };

  if (!Items || !HotKeys) {
    return;
  }

  UINTN    Selection = MAX_UINTN;
  BOOLEAN  LeaveMenu = FALSE;
  BOOLEAN  Rebuild   = FALSE;
  do {
    BuildStartupMenu (Items.Get (), HotKeys.Get ());
    LeaveMenu = FALSE;
    while (!LeaveMenu && !Rebuild) {
      UINT16  Action = (gModule.PendingLoadOptions != nullptr)
                       ? ReadUnaligned16 (static_cast<CONST UINT16 *>(gModule.PendingLoadOptions))
                       : ChooseFromMenu (Items.Get (), HotKeys.Get (), &Selection);
      DispatchMenuAction (Action, &LeaveMenu, &Rebuild);
      gModule.PendingLoadOptions     = nullptr;
      gModule.PendingLoadOptionsSize = 0;
    }

    FreeItems (Items.Get (), kMenuItemLimit);
    if (!Rebuild) {
      break;
    }

    Rebuild = FALSE;
  } while (!LeaveMenu);
}

VOID
ShutDown (
  VOID
  )
{
  if (gModule.StringPackage != nullptr) {
    HiiRemovePackages (gModule.StringPackage);
    gModule.StringPackage = nullptr;
  }
}

} // namespace LaunchMenu

extern "C" EFI_STATUS EFIAPI
LaunchMenuAppEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  DEBUG ((DEBUG_INFO, "LaunchMenuApp: entry\n"));
  if (!EFI_ERROR (LaunchMenu::StartUp (ImageHandle))) {
    LaunchMenu::RunMenu ();
  }

  LaunchMenu::ShutDown ();
  return EFI_SUCCESS;
}
