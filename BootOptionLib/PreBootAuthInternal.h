/** @file
  Helpers of the pre-boot authentication step (internal to the library):
  the message strings and their registration.
**/
#pragma once

#include "BootAttemptInternal.h"

extern "C" {
#include <Uefi/UefiInternalFormRepresentation.h>
}

namespace BootOption {

/// String ids of the step's message package.
enum class PreBootAuthString : EFI_STRING_ID {
  LanguageName       = 1,
  ApplicationError   = 2,
  ContactSupport     = 3,
  ApplicationMissing = 4,
  PressEnter         = 5,
  EmptyLine          = 6
};

/// Registers the message package list under the module's own GUID; its
/// HII handle (remove with HiiRemovePackages), or NULL.
EFI_HII_HANDLE
RegisterPreBootAuthStrings (
  VOID
  );

} // namespace BootOption
