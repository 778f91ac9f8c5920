/** @file
  LanguageSelectProtocol: the platform's language change. Index n is the
  language named by setup string index entry 85 + n. The functions take no
  interface pointer.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

extern "C" {
extern EFI_GUID  gQzLanguageSelectProtocolGuid;
}

/// Member 0: the index of the current platform language.
typedef EFI_STATUS (EFIAPI *QZ_LANGUAGE_GET_INDEX)(
  OUT UINT8  *Index
  );

/// Member 1: makes language Index the platform language (and, with
/// ChangeKeyboard, its keyboard layout the layout). EFI_SUCCESS: changed.
typedef EFI_STATUS (EFIAPI *QZ_LANGUAGE_SET_INDEX)(
  IN UINT8    Index,
  IN BOOLEAN  ChangeKeyboard
  );

typedef struct {
  QZ_LANGUAGE_GET_INDEX  GetLanguageIndex;   ///< member 0
  QZ_LANGUAGE_SET_INDEX  SetLanguageIndex;   ///< member 1
} QZ_LANGUAGE_SELECT_PROTOCOL;

/// Languages the index runs over.
#define QZ_LANGUAGE_SELECT_COUNT  14
