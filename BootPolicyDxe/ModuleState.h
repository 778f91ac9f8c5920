/** @file
  Driver-wide state of the boot policy driver, kept in one place.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Protocol/AsfBootOptions.h>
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
  /// Registration key of the SimpleTextInputEx notification of callback E.
  VOID                                     *TextInputExRegistration;
  /// The boot manager's hook record, located once by the refresh's test
  /// for reserved descriptions.
  QZ_PLATFORM_BOOT_MANAGER_HOOK            *HookRecord;
  /// Entries of the firmware option ROM table that may still be shadowed;
  /// switched off for the rest of the boot by the option ROM callback.
  BOOLEAN                                  FirmwareOptionRomEnabled[2];
};

extern constinit ModuleState  gModule;

} // namespace BootPolicy
