/** @file
  Whether the fast boot path is in force for this boot.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

BOOLEAN
FastBootPathActive (
  VOID
  );

} // namespace BootPolicy
