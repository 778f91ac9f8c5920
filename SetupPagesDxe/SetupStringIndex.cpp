/** @file
  The setup string index table. The rows arrive with the system information
  texts; until then no index resolves.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupStringIndex.h"

namespace SetupPages {

const StringIndexRow *
FindStringIndexRow (
  IN UINT32  Index
  )
{
  return nullptr;
}

} // namespace SetupPages
