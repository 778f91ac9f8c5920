/** @file
  Messages the setup pages send to handlers in system management mode
  through the SMM communication protocol. Each message follows an
  EFI_SMM_COMMUNICATE_HEADER whose HeaderGuid names the handler.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_SMM_MESSAGES_H_
#define QZ_SETUP_SMM_MESSAGES_H_

#include <Uefi.h>

#define QZ_SMM_PLATFORM_QUERY_GUID \
  { 0xFEFB7305, 0x20A7, 0x4780, { 0x88, 0x48, 0xF8, 0xAC, 0xFE, 0xAE, 0xB7, 0x2E } }
#define QZ_SMM_MANUFACTURING_DATA_GUID \
  { 0x3B46CDA7, 0x0BD6, 0x4323, { 0xA0, 0x3B, 0xBD, 0xF9, 0x4A, 0x02, 0x3F, 0x0A } }

#pragma pack(1)

/// Selectors of the platform query.
#define QZ_PLATFORM_QUERY_PLATFORM_SUPPORT  0   ///< PlatformSupport byte 27
#define QZ_PLATFORM_QUERY_PASSWORD_JUMPER   1   ///< clear-password jumper state

typedef struct {
  UINT8  Selector;   ///< in
  UINT8  Answer;     ///< out
} QZ_PLATFORM_QUERY_MESSAGE;

/// Commands of the manufacturing data message.
#define QZ_MANUFACTURING_CHECK_FEATURE_BYTES  0
#define QZ_MANUFACTURING_STORE_FACTORY_CONFIG 1
#define QZ_MANUFACTURING_STORE_BUILD_ID       2

typedef struct {
  UINT8       Command;
  UINT8       Reserved[7];
  UINT64      DataAddress;  ///< address of a NUL-terminated UTF-16 string in a communication buffer
  EFI_STATUS  Status;       ///< answer, preset to EFI_INVALID_PARAMETER
} QZ_MANUFACTURING_DATA_MESSAGE;

#pragma pack()

extern EFI_GUID  gQzSmmPlatformQueryGuid;
extern EFI_GUID  gQzSmmManufacturingDataGuid;

#endif
