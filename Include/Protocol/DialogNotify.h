/** @file
  DialogNotifyProtocol: told by a module before it takes the screen for a
  dialog (member 0) and after it gave the screen back (member 1). Each call
  names the calling module by its file GUID.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#define QZ_DIALOG_NOTIFY_PROTOCOL_GUID \
  { 0x73C12846, 0x1516, 0x4EF7, { 0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E } }

extern "C" {
extern EFI_GUID  gQzDialogNotifyProtocolGuid;
}

typedef EFI_STATUS (EFIAPI *QZ_DIALOG_NOTIFY)(
  IN CONST EFI_GUID  *CallerId
  );

typedef struct {
  QZ_DIALOG_NOTIFY  DialogStarting;   ///< member 0
  QZ_DIALOG_NOTIFY  DialogEnded;      ///< member 1
} QZ_DIALOG_NOTIFY_PROTOCOL;
