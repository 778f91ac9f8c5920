/** @file
  Platform information service: a 32-byte description of the platform's
  features, from which the setup pages build their PlatformSupport variable.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_PLATFORM_INFO_H_
#define QZ_PLATFORM_INFO_H_

#include <Uefi.h>

#define QZ_PLATFORM_INFO_PROTOCOL_GUID \
  { 0xA1B8CF93, 0xF8C0, 0x440F, { 0xAF, 0x50, 0x52, 0xEC, 0x4C, 0xF2, 0xA4, 0x2E } }

#define QZ_PLATFORM_INFO_SIZE  32

/**
  Fills Buffer with QZ_PLATFORM_INFO_SIZE bytes of platform description.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_GET_PLATFORM_INFO)(
  OUT UINT8  *Buffer
  );

typedef struct {
  QZ_GET_PLATFORM_INFO  GetPlatformInfo;
} QZ_PLATFORM_INFO_PROTOCOL;

extern EFI_GUID  gQzPlatformInfoProtocolGuid;

#endif
