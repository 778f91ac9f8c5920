/** @file
  ASF interface of the ME drivers and the boot options record it hands out.

  The record has the layout of the DMTF ASF 2.0 Return Boot Options message;
  it stays owned by the interface.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzAsfBootOptionsProtocolGuid;
}

/// First byte of a record that carries boot options.
#define QZ_ASF_BOOT_OPTIONS_PRESENT  0x16

/// Special commands of a boot request.
#define QZ_ASF_SPECIAL_NETWORK_BOOT      1
#define QZ_ASF_SPECIAL_HARD_DRIVE_BOOT   2
#define QZ_ASF_SPECIAL_HARD_DRIVE_SAFE   3
#define QZ_ASF_SPECIAL_CD_DVD_BOOT       5

#pragma pack(1)
typedef struct {
  UINT8   SubCommand;            ///< 0x16 = boot options present
  UINT8   Version;
  UINT8   IanaId[4];
  UINT8   SpecialCommand;        ///< offset 6
  UINT8   SpecialCommandParam[2];
  UINT8   BootOptions[2];        ///< offset 9, little-endian word
  UINT8   OemParameters[2];
} QZ_ASF_BOOT_OPTIONS;
#pragma pack()

static_assert (offsetof (QZ_ASF_BOOT_OPTIONS, SpecialCommand) == 6);
static_assert (offsetof (QZ_ASF_BOOT_OPTIONS, BootOptions) == 9);
static_assert (sizeof (QZ_ASF_BOOT_OPTIONS) == 13);

typedef struct _QZ_ASF_BOOT_OPTIONS_PROTOCOL QZ_ASF_BOOT_OPTIONS_PROTOCOL;

typedef EFI_STATUS (EFIAPI *QZ_ASF_PROTOCOL_SLOT)(IN QZ_ASF_BOOT_OPTIONS_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *QZ_ASF_GET_BOOT_OPTIONS)(
  IN  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *This,
  OUT QZ_ASF_BOOT_OPTIONS           **Record
  );

struct _QZ_ASF_BOOT_OPTIONS_PROTOCOL {
  QZ_ASF_PROTOCOL_SLOT     Slot0;
  QZ_ASF_PROTOCOL_SLOT     Slot1;
  QZ_ASF_PROTOCOL_SLOT     Slot2;
  QZ_ASF_GET_BOOT_OPTIONS  GetBootOptions;   ///< slot 3
};

static_assert (offsetof (QZ_ASF_BOOT_OPTIONS_PROTOCOL, GetBootOptions) == 3 * sizeof (VOID *));
