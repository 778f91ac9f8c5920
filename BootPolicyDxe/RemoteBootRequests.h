/** @file
  Remote boot requests and the Secure Boot setting around storage
  redirection boots.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// Carries out the ASF boot request held in the module state; called only
/// with the request interface and the ASF record bound.
EFI_STATUS
CarryOutRemoteBootRequest (
  VOID
  );

/// Turns Secure Boot off before a storage redirection boot and back on
/// afterwards; may reset the system. Run once, when the ASF record is bound.
VOID
ReconcileSecureBoot (
  VOID
  );

} // namespace BootPolicy
