/** @file
  LaunchMenuEntry: a startup-menu extension record. Drivers install one per
  function key under the key's GUID; LaunchMenuApp shows them.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzLaunchMenuEntryF4Guid;
extern EFI_GUID  gQzLaunchMenuEntryF5Guid;
extern EFI_GUID  gQzLaunchMenuEntryF6Guid;
extern EFI_GUID  gQzLaunchMenuEntryF7Guid;
extern EFI_GUID  gQzLaunchMenuEntryF8Guid;
}

typedef VOID (EFIAPI *QZ_LAUNCH_MENU_INVOKE)(VOID);

typedef struct {
  UINT16                 StringId;          ///< HII string id of the item text
  UINT8                  Reserved2[6];
  CONST EFI_GUID         *PackageListGuid;  ///< HII package list holding StringId
  QZ_LAUNCH_MENU_INVOKE  Invoke;            ///< called when the item is chosen
  UINT8                  LeaveMenu;         ///< nonzero: the menu closes after Invoke
  UINT8                  Reserved25[7];
} LaunchMenuEntry;

static_assert (offsetof (LaunchMenuEntry, PackageListGuid) == 8);
static_assert (offsetof (LaunchMenuEntry, Invoke) == 16);
static_assert (offsetof (LaunchMenuEntry, LeaveMenu) == 24);
static_assert (sizeof (LaunchMenuEntry) == 32);
