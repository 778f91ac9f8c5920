/** @file
  The setup string index table: small index numbers naming setup strings.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace SetupPages {

struct StringIndexRow {
  UINT32          Index;
  const EFI_GUID  *FormSetGuid;
  EFI_STRING_ID   StringId;
};

/// The row of Index, or NULL when the table has none.
const StringIndexRow *FindStringIndexRow (IN UINT32 Index);

} // namespace SetupPages
