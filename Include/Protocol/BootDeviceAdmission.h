/** @file
  Boot device admission: the platform's say on which boot devices receive
  an automatic boot option.

  Admit is called with the device path of a boot device. A device is left
  out only when the call succeeds and sets *Admitted to FALSE; a failing
  call admits the device, as does the absence of the interface.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/DevicePath.h>
}

#define QZ_BOOT_DEVICE_ADMISSION_PROTOCOL_GUID \
  { 0xD37AA5CA, 0x8040, 0x46CC, { 0x83, 0xAD, 0x57, 0x98, 0x89, 0x59, 0xCA, 0x6E } }

extern "C" {
extern EFI_GUID  gQzBootDeviceAdmissionProtocolGuid;
}

/// Member 0: asks whether the device at DevicePath may have a boot option.
typedef EFI_STATUS (EFIAPI *QZ_BOOT_DEVICE_ADMIT)(
  IN  EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT BOOLEAN                   *Admitted
  );

typedef struct {
  QZ_BOOT_DEVICE_ADMIT  Admit;
} QZ_BOOT_DEVICE_ADMISSION_PROTOCOL;
