/** @file
  Choosing an 80-column text mode for the console.
**/
#include "HookCallbacks.h"

extern "C" {
#include <Protocol/SimpleTextOut.h>
}

namespace BootPolicy {

BOOLEAN
FindEightyColumnMode (
  IN  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *ConOut,
  OUT UINTN                            *Mode
  )
{
  // MaxMode is signed, so zero and negative values are refused before the cast to UINTN. *Mode is
  // written only when a mode is found.
  if ((ConOut == nullptr) || (ConOut->Mode == nullptr) || (ConOut->Mode->MaxMode <= 0)) {
    return FALSE;
  }

  BOOLEAN  Found   = FALSE;
  UINTN    MaxMode = static_cast<UINTN>(ConOut->Mode->MaxMode);

  for (UINTN Candidate = 0; Candidate < MaxMode; ++Candidate) {
    UINTN  Columns = 0;
    UINTN  Rows    = 0;
    if (EFI_ERROR (ConOut->QueryMode (ConOut, Candidate, &Columns, &Rows)) || (Columns != 80)) {
      continue;
    }

    *Mode = Candidate;
    Found = TRUE;
    // An 80x24 mode ends the search; otherwise the last 80-column mode wins, so 80x25 followed by
    // 80x50 gives the latter.
    if (Rows == 24) {
      break;
    }
  }

  return Found;
}

} // namespace BootPolicy
