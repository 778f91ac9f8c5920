/** @file
  The boot manager stand-in's boot of BootNext.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace StandIn {

/// Boots the option BootNext names, once (BootNext is deleted first), with
/// the option's optional data as load options: EFI_NOT_FOUND without
/// BootNext, else the status of the load or of the started image.
EFI_STATUS
BootNextOption (
  VOID
  );

} // namespace StandIn
