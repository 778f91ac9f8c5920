/** @file
  MessageBoxProtocol: the platform's modal message box. ShowMessage draws a
  titled box with text lines and returns once one of the accepted keys was
  pressed.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/SimpleTextIn.h>
}

#define QZ_MESSAGE_BOX_PROTOCOL_GUID \
  { 0x496D558C, 0xB5B4, 0x44E5, { 0x83, 0xDE, 0x47, 0xCA, 0xC8, 0xF0, 0xCD, 0x2D } }

extern "C" {
extern EFI_GUID  gQzMessageBoxProtocolGuid;
}

/// Shows Title over LineCount lines and waits for one of the KeyCount keys.
/// The two flags, the value before Output and what Output receives belong to
/// the message box.
typedef EFI_STATUS (EFIAPI *QZ_MESSAGE_BOX_SHOW_MESSAGE)(
  IN  CONST CHAR16         *Title,
  IN  CONST CHAR16         **Lines,
  IN  UINTN                LineCount,
  IN  CONST EFI_INPUT_KEY  *AcceptedKeys,
  IN  UINTN                KeyCount,
  IN  BOOLEAN              Flag1,
  IN  UINTN                Value,
  OUT UINTN                *Output,
  IN  BOOLEAN              Flag2
  );

typedef struct {
  QZ_MESSAGE_BOX_SHOW_MESSAGE  ShowMessage;   ///< member 0
} QZ_MESSAGE_BOX_PROTOCOL;
