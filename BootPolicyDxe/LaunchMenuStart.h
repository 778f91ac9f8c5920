/** @file
  Starting LaunchMenuApp from its firmware file.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// Loads LaunchMenuApp from the firmware volume this driver came from, else
/// from any firmware volume holding it, and starts it.
EFI_STATUS
StartLaunchMenuApp (
  VOID
  );

} // namespace BootPolicy
