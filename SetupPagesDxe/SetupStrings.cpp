/** @file
  Dialog texts from the stand-alone setup string package list.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/HiiLib.h>
}

namespace SetupPages {

EFI_STRING
FetchSetupString (
  IN EFI_STRING_ID  Id
  )
{
  if (gModule.StringsHandle == nullptr) {
    return nullptr;
  }

  EFI_STRING  Text = HiiGetString (gModule.StringsHandle, Id, nullptr);

  if (Text == nullptr) {
    Text = HiiGetString (gModule.StringsHandle, Id, "en-US");
  }

  return Text;
}

} // namespace SetupPages
