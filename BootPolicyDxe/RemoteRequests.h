/** @file
  Binding to the ME's remote-management interfaces and the request queries.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Protocol/RemoteManagementRequest.h>

namespace BootPolicy {

/// Binds the request interface and the ASF record; on the first success runs
/// the Secure Boot reconciliation. Idempotent once both are bound.
VOID
RunBindingStep (
  VOID
  );

/// Calls one query of the bound request interface (no binding step);
/// FALSE without the interface.
BOOLEAN
QueryRemoteRequest (
  IN QzRemoteRequestQuery  Query
  );

/// Binding step, then the query.
BOOLEAN
BoundRemoteRequest (
  IN QzRemoteRequestQuery  Query
  );

/// TRUE when an ASF record is held and carries boot options (no binding).
BOOLEAN
RemoteBootPending (
  VOID
  );

/// Serial-over-LAN test without the binding step: request query 12, and
/// MeBiosExtensionSetup byte 10 bit 0 when that variable can be read.
BOOLEAN
SerialRedirectionTest (
  VOID
  );

} // namespace BootPolicy
