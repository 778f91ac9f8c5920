/** @file
  The setup pages driver's module state.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

namespace SetupPages {

constinit ModuleState  gModule{};

} // namespace SetupPages
