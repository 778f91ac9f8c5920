/** @file
  Setup exit service: the confirmations the setup front end asks before the
  setup pages restart the system.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_EXIT_H_
#define QZ_SETUP_EXIT_H_

#include <Uefi.h>

#define QZ_SETUP_EXIT_PROTOCOL_GUID \
  { 0x6CA54068, 0x7482, 0x4AD6, { 0xA4, 0x57, 0x54, 0x2D, 0x32, 0x7B, 0x48, 0x37 } }

/**
  @retval TRUE   Go on and restart the system.
  @retval FALSE  Stay in setup.
**/
typedef
BOOLEAN
(EFIAPI *QZ_SETUP_EXIT_CONFIRM)(
  VOID
  );

typedef struct {
  QZ_SETUP_EXIT_CONFIRM  SaveChangesAndExit;
  QZ_SETUP_EXIT_CONFIRM  ConfirmOptionRomRestart;
} QZ_SETUP_EXIT_PROTOCOL;

extern EFI_GUID  gQzSetupExitProtocolGuid;

#endif
