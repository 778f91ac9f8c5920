/** @file
  ME settings table: the interface pointer of gQzMeSettingsTableProtocolGuid
  is a table of variable-length entries. The ME settings entry (GUID
  gQzMeSettingsEntryGuid) carries the ME request flags.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzMeSettingsTableProtocolGuid;
extern EFI_GUID  gQzMeSettingsEntryGuid;
}

#pragma pack(1)
typedef struct {
  UINT8   Reserved0[2];
  UINT16  Length;          ///< offset 2: whole table in bytes
  UINT8   Reserved4[0x1A];
  UINT16  EntryCount;      ///< offset 0x1E
  UINT8   Reserved20[4];
  // entries start at offset 0x24
} QZ_ME_SETTINGS_TABLE_HEADER;

typedef struct {
  UINT8     Reserved0[2];
  UINT16    Length;        ///< offset 2: this entry in bytes
  UINT8     Reserved4[4];
  EFI_GUID  Guid;          ///< offset 8
  UINT8     Reserved18[4];
  UINT32    RequestFlags;  ///< offset 0x1C (ME settings entry only)
} QZ_ME_SETTINGS_ENTRY;
#pragma pack()

#define QZ_ME_SETTINGS_FIRST_ENTRY  0x24

/// ME request flags.
#define QZ_ME_REQUEST_CIRA              0x00000008
#define QZ_ME_REQUEST_WATCHDOG_ALLOWED  0x00000010
#define QZ_ME_REQUEST_MEBX_CONFIRMED    0x00000800
#define QZ_ME_REQUEST_HIDE_F4           0x00001000

static_assert (offsetof (QZ_ME_SETTINGS_TABLE_HEADER, Length) == 2);
static_assert (offsetof (QZ_ME_SETTINGS_TABLE_HEADER, EntryCount) == 0x1E);
static_assert (sizeof (QZ_ME_SETTINGS_TABLE_HEADER) == QZ_ME_SETTINGS_FIRST_ENTRY);
static_assert (offsetof (QZ_ME_SETTINGS_ENTRY, Length) == 2);
static_assert (offsetof (QZ_ME_SETTINGS_ENTRY, Guid) == 8);
static_assert (offsetof (QZ_ME_SETTINGS_ENTRY, RequestFlags) == 0x1C);
