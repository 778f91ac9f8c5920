/** @file
  The boot-order filter and pre-boot authentication step that a boot
  attempt runs before it boots a local disk.

  This build has no file-launch service for the authentication application
  bound yet: the step ends at once and the boot goes on, as it does on a
  platform without that service.
**/
#include "BootAttemptInternal.h"

namespace BootOption {

VOID
PreBootAuthenticationStep (
  VOID
  )
{
}

} // namespace BootOption
