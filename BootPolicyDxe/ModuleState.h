/** @file
  Driver-wide state of the boot policy driver, kept in one place.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Guid/MeAmtData.h>
#include <Protocol/AsfBootOptions.h>
#include <Protocol/MeSettingsTable.h>
#include <Protocol/PlatformBootManagerHook.h>
#include <Protocol/RemoteManagementRequest.h>

namespace BootPolicy {

struct ModuleState {
  EFI_HANDLE                               ImageHandle;
  EFI_SYSTEM_TABLE                         *SystemTable;
  EFI_BOOT_SERVICES                        *BootServices;
  EFI_RUNTIME_SERVICES                     *RuntimeServices;
  /// Remote-management request interface; bound by the binding step.
  QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL    *RequestInterface;
  /// ASF boot options record, owned by the ASF interface.
  QZ_ASF_BOOT_OPTIONS                      *AsfRecord;
  /// 3 = remote management unavailable.
  UINT8                                    MePlatformType;
  /// MeoptionsFactoryConfigFlags, or 1 when it cannot be read.
  UINT8                                    CiraEnabled;
  /// Registration key of the SimpleTextInputEx notification the hot-key callback made.
  VOID                                     *TextInputExRegistration;
  /// The boot manager's hook record, located once by the refresh's test
  /// for reserved descriptions.
  QZ_PLATFORM_BOOT_MANAGER_HOOK            *HookRecord;

  //
  // Hot keys and the ME settings behind them.
  //
  /// Set once F6 or F4 was acted on; either ends hot-key handling.
  BOOLEAN                                  F6Handled;
  BOOLEAN                                  F4Handled;
  /// MeBiosExtensionSetup, copied once per boot.
  UINT8                                    MebxSetup[QZ_ME_BIOS_EXTENSION_SETUP_SIZE];
  BOOLEAN                                  MebxSetupRead;
  /// The ME settings entry (owned by the ME settings table), once found.
  QZ_ME_SETTINGS_ENTRY                     *MeSettingsEntry;
  /// Data of the remote-management policy HOB, once found.
  CONST UINT8                              *PolicyRecord;
  /// Platform controller hub class (1, 2 or 3); 3 is looked up again.
  UINT8                                    PchClass;

  //
  // Legacy option ROMs.
  //
  /// Entries of the firmware option ROM table that may still be shadowed;
  /// switched off for the rest of the boot by the option ROM callback.
  BOOLEAN                                  FirmwareOptionRomEnabled[2];
};

extern constinit ModuleState  gModule;

} // namespace BootPolicy
