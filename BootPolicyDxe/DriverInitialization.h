/** @file
  Initialization of the boot policy driver: the library part (module state,
  hook record, boot option services) and the entry proper.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

/// Records the image and the service tables, fills the boot manager's hook
/// record and binds the boot option services' legacy hooks.
VOID
InitializeLibrary (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

/// The driver's entry proper; returns the status of its last registration.
EFI_STATUS
InitializeDriver (
  VOID
  );

} // namespace BootPolicy
