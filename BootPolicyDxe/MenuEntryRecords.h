/** @file
  Startup-menu extension records of the boot policy driver.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// HII string ids of the record texts in the driver's string package.
inline constexpr UINT16  kCiraEntryStringId    = 2;
inline constexpr UINT16  kMeSetupEntryStringId = 3;

/// Installs the CIRA record (F4) when CIRA is enabled, and always the ME
/// setup record (F6), each on a new handle. Installation failures are ignored.
VOID
InstallMenuEntryRecords (
  VOID
  );

} // namespace BootPolicy
