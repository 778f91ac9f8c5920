/** @file
  AMT platform policy of the ME drivers. This system writes one byte of it:
  the CIRA-enabled flag at offset 0xC3.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzAmtPlatformPolicyProtocolGuid;
}

#define QZ_AMT_POLICY_CIRA_OFFSET  0xC3

typedef struct {
  UINT8  Reserved[QZ_AMT_POLICY_CIRA_OFFSET];
  UINT8  CiraEnabled;        ///< offset 0xC3
  UINT8  Reserved2[0x0C];
} QZ_AMT_PLATFORM_POLICY_PROTOCOL;

static_assert (offsetof (QZ_AMT_PLATFORM_POLICY_PROTOCOL, CiraEnabled) == 0xC3);
