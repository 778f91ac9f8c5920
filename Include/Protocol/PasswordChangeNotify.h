/** @file
  Password change notification: told when a BIOS password was created or
  cleared. The functions take no interface pointer.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_PASSWORD_CHANGE_NOTIFY_H_
#define QZ_PASSWORD_CHANGE_NOTIFY_H_

#include <Uefi.h>

#define QZ_PASSWORD_CHANGE_NOTIFY_PROTOCOL_GUID \
  { 0x5CEE1652, 0x7C4E, 0x4A1D, { 0x8A, 0x77, 0x8A, 0x77, 0xBF, 0x5F, 0x1D, 0x2E } }

typedef EFI_STATUS (EFIAPI *QZ_PASSWORD_NOTIFY_UNUSED)(VOID);

/// Set is TRUE when the password was created, FALSE when it was cleared.
typedef VOID (EFIAPI *QZ_NOTIFY_PASSWORD_CHANGE)(IN CHAR16 *Name, IN BOOLEAN Set);

typedef struct {
  QZ_PASSWORD_NOTIFY_UNUSED   Member0;
  QZ_NOTIFY_PASSWORD_CHANGE   NotifyPasswordChange;   ///< member 1
} QZ_PASSWORD_CHANGE_NOTIFY_PROTOCOL;

extern EFI_GUID  gQzPasswordChangeNotifyProtocolGuid;

#endif
