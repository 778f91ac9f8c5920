/** @file
  The platform build's dynamic boolean PCDs this driver sets, by the token
  numbers QzBootPkg binds.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// Sets the boolean PCD Token through the EDK II PCD protocol. Token 0
/// means the running platform has no such PCD: nothing is called.
VOID
SetPlatformPcdBool (
  IN UINTN    Token,
  IN BOOLEAN  Value
  );

} // namespace BootPolicy
