/** @file
  Whether the fast boot path is in force. Until the boot option services
  answer it, the full boot path is assumed: the binding step then runs only
  once at entry, which is what a full boot does anyway.
**/
#include "FastBootQuery.h"

namespace BootPolicy {

BOOLEAN
FastBootPathActive (
  VOID
  )
{
  return FALSE;
}

} // namespace BootPolicy
