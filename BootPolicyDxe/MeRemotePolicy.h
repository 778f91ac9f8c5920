/** @file
  The ME drivers' data this driver reads: the remote-management policy
  record and the ME settings entry that carries the ME request flags.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Protocol/MeSettingsTable.h>

namespace BootPolicy {

/// Data of the remote-management policy record HOB, or NULL when it is
/// missing or too short for the fields read here.
CONST UINT8 *
LocateRemotePolicyRecord (
  VOID
  );

/// The ME settings entry of the ME settings table, or NULL. Every length and
/// count the table gives is checked against the table's own length.
QZ_ME_SETTINGS_ENTRY *
LocateMeSettingsEntry (
  VOID
  );

} // namespace BootPolicy
