/** @file
  Capturing the browser's settings as custom defaults.

  The capture walks the varstores of every published form set; this build
  does not carry it yet, so the handler captures nothing and answers
  EFI_SUCCESS, as the capture always does.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "forms/SetupQuestionIds.h"

namespace SetupPages {

EFI_STATUS
EFIAPI
CaptureCustomDefaults (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  if ((Record == nullptr) || (Record->QuestionId != QZ_QID_SAVE_CUSTOM_DEFAULTS)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!ActsOnChange (Record)) {
    return EFI_UNSUPPORTED;
  }

  return EFI_SUCCESS;
}

} // namespace SetupPages
