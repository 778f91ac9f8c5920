/** @file
  Setup form set handle lookup: gives other drivers the HII handle under
  which the setup pages published one of their form sets.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_FORM_SET_HANDLE_H_
#define QZ_SETUP_FORM_SET_HANDLE_H_

#include <Uefi.h>

#define QZ_SETUP_FORM_SET_HANDLE_PROTOCOL_GUID \
  { 0x456D3AC5, 0xCAF0, 0x4E4A, { 0xA0, 0x6C, 0x9E, 0xBE, 0x60, 0xD3, 0xC5, 0xF1 } }

/**
  Returns the HII handle of the form set with the given GUID.

  @param[in] FormSetGuid  GUID of a setup form set.

  @return The package list handle, or NULL when no form set has that GUID.
**/
typedef
EFI_HII_HANDLE
(EFIAPI *QZ_GET_FORM_SET_HII_HANDLE)(
  IN EFI_GUID  *FormSetGuid
  );

typedef struct {
  QZ_GET_FORM_SET_HII_HANDLE  GetFormSetHiiHandle;
} QZ_SETUP_FORM_SET_HANDLE_PROTOCOL;

extern EFI_GUID  gQzSetupFormSetHandleProtocolGuid;

#endif
