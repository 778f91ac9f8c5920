/** @file
  Driver-wide state of the boot policy driver.
**/
#include "ModuleState.h"
#include "RemoteHotkeys.h"

#include <Guid/MeAmtData.h>

namespace BootPolicy {

// Constant initialisation puts these values in place before any code of the driver runs. Several
// are "not looked up yet" marks: a null MeSettingsEntry makes LocateMeSettingsEntry search the
// table, and kPchClassOther makes GetPchClass read the device id, so a different start value would
// suppress that lookup.
constinit ModuleState  gModule = {
  .ImageHandle             = nullptr,
  .SystemTable             = nullptr,
  .BootServices            = nullptr,
  .RuntimeServices         = nullptr,
  .RequestInterface        = nullptr,
  .AsfRecord               = nullptr,
  .MePlatformType          = QZ_ME_PLATFORM_TYPE_UNAVAILABLE,
  .CiraEnabled             = 0,
  .TextInputExRegistration = nullptr,
  .HookRecord              = nullptr,
  .F6Handled               = FALSE,
  .F4Handled               = FALSE,
  .MebxSetup               = {},
  .MebxSetupRead           = FALSE,
  .MeSettingsEntry         = nullptr,
  .PolicyRecord            = nullptr,
  .PchClass                = kPchClassOther,
  .FirmwareOptionRomEnabled = { TRUE, FALSE },
};

} // namespace BootPolicy
