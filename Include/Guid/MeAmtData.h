/** @file
  Variables and HOBs of the ME/AMT drivers read by BootPolicyDxe.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

extern "C" {
/// Vendor GUID of MeoptionsFactoryConfigFlags (1 byte: CIRA enabled), shared
/// with the manufacturing setup variables.
extern EFI_GUID  gQzManufacturingVariableGuid;
/// Vendor GUID of MeBiosExtensionSetup (26 bytes).
extern EFI_GUID  gQzMeBiosExtensionSetupVariableGuid;
/// ME platform information HOB.
extern EFI_GUID  gQzMePlatformInfoHobGuid;
/// Remote-management policy HOB.
extern EFI_GUID  gQzRemoteManagementPolicyHobGuid;
/// ME firmware status HOB.
extern EFI_GUID  gQzMeFirmwareStatusHobGuid;
/// Vendor GUID of the console lock variables ConInBackup and ConInModify.
extern EFI_GUID  gQzConsoleLockVariableGuid;
}

#define QZ_ME_BIOS_EXTENSION_SETUP_SIZE   26

/// ME platform type: bits 8..11 of the 32-bit word at this offset of the HOB data.
#define QZ_ME_PLATFORM_INFO_TYPE_OFFSET   0x1C
/// Platform type meaning "remote management unavailable".
#define QZ_ME_PLATFORM_TYPE_UNAVAILABLE   3
