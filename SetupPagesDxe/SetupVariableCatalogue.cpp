/** @file
  Lookup in the setup variable catalogue.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupVariableCatalogue.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
}

namespace SetupPages {

const SetupVariable *
FindSetupVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  &Guid
  )
{
  if (Name == nullptr) {
    return nullptr;
  }

  for (const SetupVariable &Row : kSetupVariables) {
    if ((StrCmp (Row.Name, Name) == 0) && CompareGuid (&Row.Guid, &Guid)) {
      return &Row;
    }
  }

  return nullptr;
}

} // namespace SetupPages
