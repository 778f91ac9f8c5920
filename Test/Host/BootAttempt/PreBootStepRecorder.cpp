/** @file
  The step the boot attempt runs before booting a local disk, recorded
  instead of run: its own behaviour is the pre-boot authentication suite's.
**/
#include "BootAttemptStandIns.h"

#include <Library/BootOptionLib.h>

namespace BootOption {

VOID
PreBootAuthenticationStep (
  VOID
  )
{
  BootAttemptTest::CountPreBootStepRun ();
}

} // namespace BootOption
