/** @file
  Setup string index: resolves a small index number naming a setup string
  to the HII handle and string id that hold it, so that other drivers can
  read or replace dynamic setup texts.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_STRING_INDEX_H_
#define QZ_SETUP_STRING_INDEX_H_

#include <Uefi.h>

#define QZ_SETUP_STRING_INDEX_PROTOCOL_GUID \
  { 0xBD5C43F3, 0x7BEB, 0x4764, { 0x85, 0x5C, 0x22, 0xA1, 0xD7, 0x93, 0xAD, 0xEC } }

/// Highest index the lookup accepts.
#define QZ_SETUP_STRING_INDEX_MAX  114

/**
  Resolves a setup string index.

  @param[in]  Index     Index of the string, 0 to QZ_SETUP_STRING_INDEX_MAX.
  @param[out] Handle    HII handle of the form set holding the string.
  @param[out] StringId  Id of the string in that package list.

  @retval EFI_SUCCESS            Both outputs are set.
  @retval EFI_INVALID_PARAMETER  Handle or StringId is NULL, or Index is too large.
  @retval EFI_NOT_FOUND          The index is not in the table, or the form set
                                 holding it is not published (StringId is set).
**/
typedef
EFI_STATUS
(EFIAPI *QZ_LOOKUP_STRING_INDEX)(
  IN  UINT32          Index,
  OUT EFI_HII_HANDLE  *Handle,
  OUT EFI_STRING_ID   *StringId
  );

typedef struct {
  QZ_LOOKUP_STRING_INDEX  LookupStringIndex;
} QZ_SETUP_STRING_INDEX_PROTOCOL;

extern EFI_GUID  gQzSetupStringIndexProtocolGuid;

#endif
