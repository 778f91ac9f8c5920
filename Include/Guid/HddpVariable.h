/** @file
  The HDDP variable (this GUID, name "HDDP"): cache of the full partition paths that hard-drive short-form boot
  paths resolved to. A multi-instance device path, newest instance first, at
  most QZ_HDDP_MAX_INSTANCES instances, written non-volatile with boot-service
  access only (the operating system has no use for it).
**/
#pragma once

#define QZ_HDDP_VARIABLE_GUID \
  { 0xFAB7E9E1, 0x39DD, 0x4F2B, { 0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE } }

#define QZ_HDDP_MAX_INSTANCES       12
#define QZ_HDDP_VARIABLE_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

extern "C" {
extern EFI_GUID  gQzHddpVariableGuid;
}
