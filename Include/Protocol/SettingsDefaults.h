/** @file
  Settings defaults service: applies factory or custom defaults to the
  setup variables and restores the security settings.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETTINGS_DEFAULTS_H_
#define QZ_SETTINGS_DEFAULTS_H_

#include <Uefi.h>

#define QZ_SETTINGS_DEFAULTS_PROTOCOL_GUID \
  { 0xB62097BB, 0x458D, 0x48FE, { 0xB1, 0x0E, 0x17, 0x73, 0xB0, 0x43, 0x5B, 0x52 } }

/// Kind of the one request entry the setup pages send.
#define QZ_DEFAULTS_REQUEST_KIND_SETUP  4

typedef struct {
  UINT32  Kind;
  UINT32  Reserved;
  UINT64  Value;
} QZ_DEFAULTS_REQUEST_ENTRY;

typedef struct {
  UINT64                     Count;
  QZ_DEFAULTS_REQUEST_ENTRY  *Entries;
} QZ_DEFAULTS_REQUEST;

typedef
EFI_STATUS
(EFIAPI *QZ_SETTINGS_DEFAULTS_OPERATION)(
  IN QZ_DEFAULTS_REQUEST  *Request
  );

typedef struct {
  QZ_SETTINGS_DEFAULTS_OPERATION  ApplyFactoryDefaults;
  QZ_SETTINGS_DEFAULTS_OPERATION  ApplyCustomDefaults;
  QZ_SETTINGS_DEFAULTS_OPERATION  CustomDefaultsCaptured;
  QZ_SETTINGS_DEFAULTS_OPERATION  RestoreSecurityDefaults;
} QZ_SETTINGS_DEFAULTS_PROTOCOL;

extern EFI_GUID  gQzSettingsDefaultsProtocolGuid;

#endif
