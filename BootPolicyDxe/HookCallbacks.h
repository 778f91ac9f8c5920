/** @file
  The ten callbacks that the boot policy driver writes into the platform boot
  manager's hook record. Each re-locates BootPolicyProtocol at every call.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace BootPolicy {

BOOLEAN    EFIAPI NoRemoteBootTest (VOID);                          ///< A
EFI_STATUS EFIAPI ArmConsoleRedirection (VOID);                     ///< B
VOID       EFIAPI ReservedHook (VOID);                              ///< C
EFI_STATUS EFIAPI DispatchRemoteRequest (VOID);                     ///< D
EFI_EVENT  EFIAPI ArmHotkeys (VOID);                                ///< E
VOID       EFIAPI FitConsoleToEightyColumns (VOID);                 ///< F
VOID       EFIAPI LaunchFirmwareOptionRoms (IN BOOLEAN Enable);     ///< G
VOID       EFIAPI LaunchAddInCardRoms (IN BOOLEAN Storage, IN BOOLEAN Other); ///< H
BOOLEAN    EFIAPI SetupEntryTest (VOID);                            ///< I
EFI_STATUS EFIAPI ShowMeStatusMessages (VOID);                      ///< J

/// The console fit's choice: the first 80x24 mode, else the last 80-column mode.
/// FALSE when the console has no 80-column mode.
BOOLEAN
FindEightyColumnMode (
  IN  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *ConOut,
  OUT UINTN                            *Mode
  );

} // namespace BootPolicy
