/** @file
  Security state service: one byte describing the platform's security state,
  which the setup forms use in their conditions.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SECURITY_STATE_H_
#define QZ_SECURITY_STATE_H_

#include <Uefi.h>

#define QZ_SECURITY_STATE_PROTOCOL_GUID \
  { 0x7EC26682, 0x7FBC, 0x4E1B, { 0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E } }

typedef
UINT8
(EFIAPI *QZ_GET_SECURITY_STATE)(
  VOID
  );

typedef struct {
  QZ_GET_SECURITY_STATE  GetSecurityState;
} QZ_SECURITY_STATE_PROTOCOL;

extern EFI_GUID  gQzSecurityStateProtocolGuid;

#endif
