/** @file
  Remote boot requests while their implementation is not yet linked in: no
  request is carried out and the Secure Boot setting is left as it is.
**/
#include "RemoteBootRequests.h"

namespace BootPolicy {

EFI_STATUS
CarryOutRemoteBootRequest (
  VOID
  )
{
  return EFI_NOT_FOUND;
}

VOID
ReconcileSecureBoot (
  VOID
  )
{
}

} // namespace BootPolicy
