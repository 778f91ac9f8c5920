/** @file
  Audio alerts: the platform's failure and success sounds. The functions
  take no interface pointer.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_AUDIO_ALERT_H_
#define QZ_AUDIO_ALERT_H_

#include <Uefi.h>

#define QZ_AUDIO_ALERT_PROTOCOL_GUID \
  { 0xB4E3E727, 0xA140, 0x4F8E, { 0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41 } }

typedef VOID (EFIAPI *QZ_AUDIO_SIGNAL)(VOID);

typedef struct {
  QZ_AUDIO_SIGNAL  SignalFailure;   ///< member 0
  QZ_AUDIO_SIGNAL  SignalSuccess;   ///< member 1
} QZ_AUDIO_ALERT_PROTOCOL;

extern EFI_GUID  gQzAudioAlertProtocolGuid;

#endif
