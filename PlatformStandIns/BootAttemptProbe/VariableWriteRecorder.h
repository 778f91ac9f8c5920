/** @file
  Records the variable writes made while it is started: it takes the place
  of the runtime services' SetVariable (table CRC fixed), passes each write
  on, and keeps name, GUID, attributes, size, status, whether the write
  reaches non-volatile storage, and the image that made it. Reads through
  GetVariable are recorded too (name and image), to show who looked at
  which variable.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootAttemptProbe {

/// Starts recording (forgetting earlier records).
VOID
StartRecordingWrites (
  VOID
  );

/// Stops recording and puts the original SetVariable back.
VOID
StopRecordingWrites (
  VOID
  );

/// Prints one "QZ-WRITE <Window> ..." line per write and a closing
/// "QZ-WRITES <Window> nv=<n> all=<n> dropped=<n>" line, then one
/// "QZ-READ <Window> <name> owner=<image>" line per read and
/// "QZ-READS <Window> all=<n> dropped=<n>". OwnImage is the handle of this
/// application, named "self" in the owner column.
VOID
PrintRecordedWrites (
  IN CONST CHAR16  *Window,
  IN EFI_HANDLE    OwnImage
  );

} // namespace BootAttemptProbe
