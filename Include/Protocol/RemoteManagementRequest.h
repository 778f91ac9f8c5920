/** @file
  Remote-management request interface of the ME/AMT drivers.

  Each slot is a BOOLEAN query called as (This, &Result). Callers preset the
  result to FALSE and ignore the status, so a missing interface or a failing
  query reads as FALSE.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzRemoteManagementRequestProtocolGuid;
}

typedef struct _QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL;

typedef EFI_STATUS (EFIAPI *QZ_REMOTE_REQUEST_QUERY)(
  IN  QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  *This,
  OUT BOOLEAN                                *Result
  );

/// Slot numbers of the queries this system uses.
enum class QzRemoteRequestQuery : UINTN {
  StorageRedirectionBoot = 2,
  KeepSecureBootEnforced = 4,
  SetupEntry             = 6,
  BootPause              = 7,
  Query8                 = 8,
  Query9                 = 9,
  ConsoleLock            = 10,
  SerialOverLan          = 12,
};

#define QZ_REMOTE_REQUEST_QUERY_COUNT  13

struct _QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL {
  QZ_REMOTE_REQUEST_QUERY  Query[QZ_REMOTE_REQUEST_QUERY_COUNT];
};

static_assert (sizeof (QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL) == QZ_REMOTE_REQUEST_QUERY_COUNT * sizeof (VOID *));
