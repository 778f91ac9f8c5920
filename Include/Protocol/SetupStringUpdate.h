/** @file
  Setup string update service: replaces a setup text named by its string
  index (SetupStringIndex.h). The function takes no interface pointer.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_STRING_UPDATE_H_
#define QZ_SETUP_STRING_UPDATE_H_

#include <Uefi.h>

#define QZ_SETUP_STRING_UPDATE_PROTOCOL_GUID \
  { 0x4C55150B, 0x5245, 0x4F24, { 0xAE, 0x9E, 0x9C, 0xEA, 0x02, 0x55, 0xF9, 0x86 } }

/**
  Shows Text at the string id of string index Index, in every language.

  @retval EFI_SUCCESS  The text is stored.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_SET_INDEXED_STRING)(
  IN UINT32  Index,
  IN CHAR16  *Text
  );

typedef struct {
  QZ_SET_INDEXED_STRING  SetIndexedString;
} QZ_SETUP_STRING_UPDATE_PROTOCOL;

extern EFI_GUID  gQzSetupStringUpdateProtocolGuid;

#endif
