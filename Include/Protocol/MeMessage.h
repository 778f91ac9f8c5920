/** @file
  ME message interface: sends messages to the Management Engine and reports
  its status and mode. The functions take no interface pointer.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzMeMessageProtocolGuid;
}

typedef EFI_STATUS (EFIAPI *QZ_ME_MESSAGE_SLOT)(VOID);
/// Slot 2: called as (0, Message, Length, 1, 2) by this system.
typedef EFI_STATUS (EFIAPI *QZ_ME_SEND_MESSAGE)(
  IN UINT32  Flags,
  IN VOID    *Message,
  IN UINT32  Length,
  IN UINT8   HostAddress,
  IN UINT8   MeAddress
  );
typedef EFI_STATUS (EFIAPI *QZ_ME_GET_WORD)(OUT UINT32 *Word);

typedef struct {
  QZ_ME_MESSAGE_SLOT  Slot0;
  QZ_ME_MESSAGE_SLOT  Slot1;
  QZ_ME_SEND_MESSAGE  SendMessage;   ///< slot 2
  QZ_ME_MESSAGE_SLOT  Slot3;
  QZ_ME_MESSAGE_SLOT  Slot4;
  QZ_ME_MESSAGE_SLOT  Slot5;
  QZ_ME_MESSAGE_SLOT  Slot6;
  QZ_ME_GET_WORD      GetMeStatus;   ///< slot 7
  QZ_ME_GET_WORD      GetMeMode;     ///< slot 8: 0 = normal
} QZ_ME_MESSAGE_PROTOCOL;

static_assert (offsetof (QZ_ME_MESSAGE_PROTOCOL, SendMessage) == 2 * sizeof (VOID *));
static_assert (offsetof (QZ_ME_MESSAGE_PROTOCOL, GetMeMode) == 8 * sizeof (VOID *));
