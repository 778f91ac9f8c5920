/** @file
  Capturing the browser's settings as custom defaults.

  The capture walks the varstores of every published form set; this build
  does not carry it yet, so the handler captures nothing and answers
  EFI_SUCCESS, as the capture always does.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

namespace SetupPages {

EFI_STATUS
CaptureCustomDefaults (
  VOID
  )
{
  return EFI_SUCCESS;
}

} // namespace SetupPages
