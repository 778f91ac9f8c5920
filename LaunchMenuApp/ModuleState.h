/** @file
  Application-wide state of the startup menu, kept in one place.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/LoadedImage.h>
}

#include <Protocol/LaunchMenuEntry.h>
#include <Protocol/MenuPresentation.h>
#include <Protocol/PasswordCheck.h>
extern "C" {
#include <Protocol/SetupStringIndex.h>
}

namespace LaunchMenu {

/// Extension entry positions F4 .. F8.
inline constexpr UINTN  kExtensionEntryCount = 5;

struct ModuleState {
  EFI_HANDLE                      ImageHandle;
  /// The extension entries F4 .. F8 as installed at start; NULL when absent.
  LaunchMenuEntry                 *ExtensionEntries[kExtensionEntryCount];
  /// This application's string package list; NULL when it was not registered.
  EFI_HII_HANDLE                  StringPackage;
  /// Load options of the first menu cycle; NULL once that cycle is over.
  CONST VOID                      *PendingLoadOptions;
  UINT32                          PendingLoadOptionsSize;
  QZ_PASSWORD_CHECK_PROTOCOL      *PasswordCheck;
  QZ_MENU_PRESENTATION_PROTOCOL   *MenuPresentation;
  /// Located on first use and kept once found.
  QZ_SETUP_STRING_INDEX_PROTOCOL  *StringIndex;
};

extern constinit ModuleState  gModule;

} // namespace LaunchMenu
