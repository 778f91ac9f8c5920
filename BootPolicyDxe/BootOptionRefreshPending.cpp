/** @file
  Boot option refresh while its implementation is not yet linked in: the
  boot options are left as they are.
**/
#include "BootOptionRefresh.h"

namespace BootPolicy {

EFI_STATUS
RefreshBootOptions (
  VOID
  )
{
  return EFI_NOT_FOUND;
}

} // namespace BootPolicy
