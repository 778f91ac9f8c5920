/** @file
  Application-wide state of the startup menu.
**/
#include "ModuleState.h"

namespace LaunchMenu {

constinit ModuleState  gModule = {
  .ImageHandle            = nullptr,
  .ExtensionEntries       = {},
  .StringPackage          = nullptr,
  .PendingLoadOptions     = nullptr,
  .PendingLoadOptionsSize = 0,
  .PasswordCheck          = nullptr,
  .MenuPresentation       = nullptr,
  .StringIndex            = nullptr,
};

} // namespace LaunchMenu
