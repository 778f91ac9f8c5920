/** @file
  NetworkBootPrepareProtocol: called once before a network boot option is
  attempted, so that the platform can ready its network stack.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#define QZ_NETWORK_BOOT_PREPARE_PROTOCOL_GUID \
  { 0xD712FB9D, 0x82CC, 0x446A, { 0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42 } }

extern "C" {
extern EFI_GUID  gQzNetworkBootPrepareProtocolGuid;
}

typedef EFI_STATUS (EFIAPI *QZ_NETWORK_BOOT_PREPARE)(
  VOID
  );

typedef struct {
  QZ_NETWORK_BOOT_PREPARE  Prepare;   ///< member 0
} QZ_NETWORK_BOOT_PREPARE_PROTOCOL;
