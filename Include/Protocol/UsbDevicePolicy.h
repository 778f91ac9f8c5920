/** @file
  USB device policy of the platform's USB stack: slot 2 registers a callback
  that admits or refuses USB interfaces.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzUsbDevicePolicyProtocolGuid;
}

/// TRUE admits the interface. Descriptor is the USB interface descriptor
/// (byte 5 is bInterfaceClass); Port is the zero-based root port index.
typedef BOOLEAN (EFIAPI *QZ_USB_ADMISSION_CALLBACK)(
  IN VOID   *Device,
  IN UINT8  *Descriptor,
  IN VOID   *Controller,
  IN UINT8  Port
  );

typedef EFI_STATUS (EFIAPI *QZ_USB_POLICY_SLOT)(VOID);
typedef EFI_STATUS (EFIAPI *QZ_USB_POLICY_REGISTER)(IN QZ_USB_ADMISSION_CALLBACK Callback);

typedef struct {
  QZ_USB_POLICY_SLOT      Slot0;
  QZ_USB_POLICY_SLOT      Slot1;
  QZ_USB_POLICY_REGISTER  RegisterAdmissionCallback;   ///< slot 2
} QZ_USB_DEVICE_POLICY_PROTOCOL;

static_assert (offsetof (QZ_USB_DEVICE_POLICY_PROTOCOL, RegisterAdmissionCallback) == 2 * sizeof (VOID *));
