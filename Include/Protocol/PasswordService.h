/** @file
  Password service: stores, checks and stages the BIOS passwords. The
  functions take no interface pointer; changes are staged until
  CommitChanges.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_PASSWORD_SERVICE_H_
#define QZ_PASSWORD_SERVICE_H_

#ifdef __cplusplus
extern "C" {
#endif

#include <Uefi.h>

#define QZ_PASSWORD_SERVICE_PROTOCOL_GUID \
  { 0xDC6FB3A7, 0x45C9, 0x6444, { 0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B } }

/// Size of the information block GetPasswordInfo fills; it starts with the
/// password's identifier.
#define QZ_PASSWORD_INFO_SIZE  188

/// @retval EFI_SECURITY_VIOLATION  The password breaks the password policy.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_SET)(IN CHAR16 *Name, IN CHAR16 *Password, OUT UINT32 *Result);

/// @retval EFI_SECURITY_VIOLATION  Policy.  @retval EFI_ACCESS_DENIED  Wrong old password.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_CHANGE)(IN UINT64 Id, IN BOOLEAN Staged, IN CHAR16 *OldPassword, IN CHAR16 *NewPassword);

typedef BOOLEAN (EFIAPI *QZ_PASSWORD_CLEAR)(IN UINT64 Id);

typedef BOOLEAN (EFIAPI *QZ_PASSWORD_VERIFY)(IN UINT64 Id, IN BOOLEAN Staged, IN VOID *Reserved, IN CHAR16 *Password, IN UINTN SizeInBytes);

/// A pool buffer for the pre-boot authentication application (caller clears and frees).
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_PRE_BOOT_AUTH_DATA)(OUT VOID **Data, OUT UINTN *DataSize);

/// @retval EFI_NOT_FOUND  No such password; *Installed is 1 when it is set.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_INFO)(IN CHAR16 *Name, IN CHAR16 *Empty, IN OUT UINTN *Size, OUT VOID *Info, OUT UINTN *Installed);

/// EFI_SUCCESS or EFI_ALREADY_STARTED: the service can be used.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_READY)(VOID);

/// TRUE applies the staged changes, FALSE drops them.
typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_COMMIT)(IN BOOLEAN Commit);

typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_UNUSED)(VOID);

typedef struct {
  QZ_PASSWORD_SET                 SetPassword;             ///< member 0
  QZ_PASSWORD_CHANGE              ChangePassword;          ///< member 1
  QZ_PASSWORD_CLEAR               ClearPassword;           ///< member 2
  QZ_PASSWORD_VERIFY              VerifyPassword;          ///< member 3
  QZ_PASSWORD_UNUSED              Member4;
  QZ_PASSWORD_UNUSED              Member5;
  QZ_PASSWORD_PRE_BOOT_AUTH_DATA  GetPreBootAuthData;      ///< member 6
  QZ_PASSWORD_INFO                GetPasswordInfo;         ///< member 7
  QZ_PASSWORD_UNUSED              Member8;
  QZ_PASSWORD_UNUSED              Member9;
  QZ_PASSWORD_UNUSED              Member10;
  QZ_PASSWORD_UNUSED              Member11;
  QZ_PASSWORD_UNUSED              Member12;
  QZ_PASSWORD_READY               PasswordServiceReady;    ///< member 13
  QZ_PASSWORD_COMMIT              CommitChanges;           ///< member 14
} QZ_PASSWORD_SERVICE_PROTOCOL;

extern EFI_GUID  gQzPasswordServiceProtocolGuid;

#ifdef __cplusplus
}
static_assert (__builtin_offsetof (QZ_PASSWORD_SERVICE_PROTOCOL, GetPreBootAuthData) == 0x30, "member 6");
static_assert (__builtin_offsetof (QZ_PASSWORD_SERVICE_PROTOCOL, CommitChanges) == 14 * sizeof (VOID *), "member 14");
#endif

#endif
