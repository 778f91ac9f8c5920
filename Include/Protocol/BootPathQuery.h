/** @file
  BootPathQueryProtocol: the platform's answer to which boot path (fast or
  full) the current boot takes.

  Member 0 takes a pointer to a UINT32 that the caller presets to 5 (the
  question asked) and, on success, receives the answer; 1 means the fast
  path may be taken.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#define QZ_BOOT_PATH_QUERY_PROTOCOL_GUID \
  { 0xEAF1359E, 0x6C1E, 0x4D1D, { 0xAA, 0x77, 0x79, 0x6D, 0xDC, 0x88, 0x27, 0xD9 } }

extern "C" {
extern EFI_GUID  gQzBootPathQueryProtocolGuid;
}

/// Question the boot option services ask: which boot path is in force.
#define QZ_BOOT_PATH_QUERY_BOOT_PATH  5U
/// Answer meaning the fast boot path is allowed.
#define QZ_BOOT_PATH_FAST             1U

typedef EFI_STATUS (EFIAPI *QZ_BOOT_PATH_QUERY)(
  IN OUT UINT32  *Value
  );

typedef struct {
  QZ_BOOT_PATH_QUERY  Query;   ///< member 0
} QZ_BOOT_PATH_QUERY_PROTOCOL;
