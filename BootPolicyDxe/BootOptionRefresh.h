/** @file
  Bringing the UEFI boot options in step with the boot devices present.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

EFI_STATUS
RefreshBootOptions (
  VOID
  );

} // namespace BootPolicy
