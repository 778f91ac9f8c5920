/** @file
  Password dialog: the platform's password entry box and message box. The
  functions take no interface pointer.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_PASSWORD_DIALOG_H_
#define QZ_PASSWORD_DIALOG_H_

#include <Uefi.h>

#define QZ_PASSWORD_DIALOG_PROTOCOL_GUID \
  { 0x6CFCB09A, 0xA74D, 0x4CC2, { 0xB5, 0x80, 0x50, 0xE5, 0x68, 0x79, 0x88, 0xCF } }

/**
  Asks for a password of at most MaxLength characters. *Password is a new
  pool string of *Length characters, NULL when nothing was typed.

  @retval EFI_ABORTED  The user escaped.
**/
typedef EFI_STATUS (EFIAPI *QZ_PROMPT_PASSWORD)(
  IN  CHAR16   *Title,
  IN  UINT8    PromptCount,
  IN  CHAR16   **Prompts,
  IN  BOOLEAN  Masked,
  IN  UINT16   MaxLength,
  OUT UINT16   *Length,
  OUT CHAR16   **Password
  );

typedef EFI_STATUS (EFIAPI *QZ_SHOW_PASSWORD_MESSAGE)(
  IN CHAR16   *Title,
  IN UINT8    LineCount,
  IN CHAR16   **Lines,
  IN BOOLEAN  Wait,
  IN CHAR16   **Button,
  IN UINT16   Reserved1,
  IN VOID     *Reserved2
  );

typedef struct {
  QZ_PROMPT_PASSWORD        PromptPassword;   ///< member 0
  QZ_SHOW_PASSWORD_MESSAGE  ShowMessage;      ///< member 1
} QZ_PASSWORD_DIALOG_PROTOCOL;

extern EFI_GUID  gQzPasswordDialogProtocolGuid;

#endif
