/** @file
  F10 of the stand-in setup front end, as the platform's forms browser has
  it: "save" stores every varstore of the form set shown, not only those
  whose questions the user changed, and leaves setup. Not product code.

  EDK II's forms browser hands a form set to RouteConfig only when one of
  its questions changed value. The setup pages' action handlers (password
  dialogs, machine data editors) change the browser's copy of a variable
  and stage password changes that RouteConfig commits: with the browser's
  own F10 none of that reaches the driver. The front end therefore makes
  F10 a save-and-exit whose exit handler routes the browser's copy of each
  varstore of the form set (read from its IFR) to the form set's driver.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace SetupBrowserStandIn {

/// Makes F10 save every varstore of Handle's form set and leave; FALSE when
/// the browser has no extension protocol.
BOOLEAN ArmPlatformSaveKey (IN EFI_HII_HANDLE Handle);

/// Gives F10 back to the browser's own submit; TRUE when F10 saved.
BOOLEAN DisarmPlatformSaveKey (VOID);

} // namespace SetupBrowserStandIn
