/** @file
  The loader's start list (\QZSTART.TXT): variables to set and images to
  start from files, for a test platform that boots without the shell. One
  entry per line:
    var <name> <vendor GUID> <attributes, hex> <data, hex bytes>
    driver <path>     started from its file only while Secure Boot is
                      enabled (the firmware verifies it); otherwise the
                      volume's copy is dispatched
    app <path>        started from its file after the drivers
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace FvLoader {

enum class StartEntry : UINT8 {
  Variable,
  Driver,
  Application
};

/// Carries out the entries of one kind, in list order. Images are loaded
/// from files on Device; one the firmware refuses is reported and skipped.
VOID
RunStartList (
  IN CONST CHAR8  *List,
  IN UINTN        Size,
  IN EFI_HANDLE   Device,
  IN StartEntry   Kind
  );

} // namespace FvLoader
