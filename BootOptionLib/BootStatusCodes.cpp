/** @file
  Progress and error codes of a boot attempt, reported with the running
  module's own file GUID as caller identifier.
**/
#include "BootAttemptInternal.h"

extern "C" {
#include <Library/ReportStatusCodeLib.h>
}

namespace BootOption {

VOID
ReportBootProgress (
  IN BootStatusCode  Code
  )
{
  ReportStatusCodeEx (EFI_PROGRESS_CODE, static_cast<EFI_STATUS_CODE_VALUE>(Code), 0, &gEfiCallerIdGuid, nullptr, nullptr, 0);
}

VOID
ReportBootError (
  IN BootStatusCode  Code
  )
{
  ReportStatusCodeEx (EFI_ERROR_CODE | EFI_ERROR_MINOR, static_cast<EFI_STATUS_CODE_VALUE>(Code), 0, &gEfiCallerIdGuid,
    nullptr, nullptr, 0);
}

} // namespace BootOption
