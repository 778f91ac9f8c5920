/** @file
  FileStartProtocol: the platform's file launch service. LaunchFile starts
  an application stored at Path on one of the machine's file systems, hands
  it Data, and returns the application's answer.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

#define QZ_FILE_START_PROTOCOL_GUID \
  { 0xFEA2BC49, 0x33D1, 0x4D3C, { 0x9B, 0x22, 0x8B, 0x0D, 0x4A, 0x79, 0x81, 0x9B } }

extern "C" {
extern EFI_GUID  gQzFileStartProtocolGuid;
}

typedef struct _QZ_FILE_START_PROTOCOL QZ_FILE_START_PROTOCOL;

/// Starts the application; its answer (an EFI_STATUS-sized value).
typedef UINTN (EFIAPI *QZ_FILE_START_LAUNCH_FILE)(
  IN CONST CHAR16            *Path,
  IN VOID                    *Data OPTIONAL,
  IN UINT32                  DataSize,
  IN QZ_FILE_START_PROTOCOL  *This
  );

struct _QZ_FILE_START_PROTOCOL {
  QZ_FILE_START_LAUNCH_FILE  LaunchFile;   ///< member 0
};
