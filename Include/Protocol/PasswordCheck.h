/** @file
  PasswordCheckProtocol: the platform's gate for functions protected by the
  BIOS administrator password. The functions take no arguments at all.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzPasswordCheckProtocolGuid;
}

typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_CHECK_FUNCTION)(VOID);

typedef struct {
  QZ_PASSWORD_CHECK_FUNCTION  CheckAccess;           ///< member 0: EFI_SUCCESS lets the function go on
  QZ_PASSWORD_CHECK_FUNCTION  Member1;
  QZ_PASSWORD_CHECK_FUNCTION  Member2;
  QZ_PASSWORD_CHECK_FUNCTION  Member3;
  QZ_PASSWORD_CHECK_FUNCTION  Member4;
  QZ_PASSWORD_CHECK_FUNCTION  PromptAdminPassword;   ///< member 5: EFI_SUCCESS = password accepted
} QZ_PASSWORD_CHECK_PROTOCOL;

static_assert (offsetof (QZ_PASSWORD_CHECK_PROTOCOL, PromptAdminPassword) == 5 * sizeof (VOID *));
