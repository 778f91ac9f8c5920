/** @file
  PasswordServiceProtocol: the platform's password service. Only the member
  that hands out the pre-boot authentication data is used here; the others
  belong to the setup pages' password dialogs.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

#define QZ_PASSWORD_SERVICE_PROTOCOL_GUID \
  { 0xDC6FB3A7, 0x45C9, 0x6444, { 0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B } }

extern "C" {
extern EFI_GUID  gQzPasswordServiceProtocolGuid;
}

typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_SERVICE_MEMBER)(VOID);

/// A new pool buffer with the authentication data and its size (the caller
/// wipes and frees it). Called without an interface pointer.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_SERVICE_GET_PRE_BOOT_AUTH_DATA)(
  OUT VOID   **Data,
  OUT UINTN  *DataSize
  );

typedef struct {
  QZ_PASSWORD_SERVICE_MEMBER                  Members[6];           ///< members 0..5
  QZ_PASSWORD_SERVICE_GET_PRE_BOOT_AUTH_DATA  GetPreBootAuthData;   ///< member 6
} QZ_PASSWORD_SERVICE_PROTOCOL;

static_assert (offsetof (QZ_PASSWORD_SERVICE_PROTOCOL, GetPreBootAuthData) == 0x30);
