/** @file
  EncryptedBootStateProtocol: a platform value that the boot attempt sets to
  2 while an image on an encrypted disk is started, and gives back its
  previous value afterwards. What the values mean is the platform's.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#define QZ_ENCRYPTED_BOOT_STATE_PROTOCOL_GUID \
  { 0x1759F9A6, 0x8B86, 0x42FB, { 0xBC, 0xBF, 0xEA, 0x98, 0x71, 0xBF, 0xAE, 0x49 } }

extern "C" {
extern EFI_GUID  gQzEncryptedBootStateProtocolGuid;
}

/// Value set while the image runs.
#define QZ_ENCRYPTED_BOOT_STATE_BOOTING  2U

typedef EFI_STATUS (EFIAPI *QZ_ENCRYPTED_BOOT_STATE_ACCESS)(
  IN OUT UINT32  *Value
  );

typedef struct {
  QZ_ENCRYPTED_BOOT_STATE_ACCESS  Get;   ///< member 0: receives the value
  QZ_ENCRYPTED_BOOT_STATE_ACCESS  Set;   ///< member 1: takes the value
} QZ_ENCRYPTED_BOOT_STATE_PROTOCOL;
