/** @file
  A Space key press made through the 8042 keyboard controller: the key a
  boot loader on a CD/DVD or a redirected disk image waits for ("Press any
  key to boot from CD...").
**/
#include "RemoteBootRequests.h"

extern "C" {
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

constexpr UINTN  kKeyboardDataPort   = 0x60;
constexpr UINTN  kKeyboardStatusPort = 0x64;

constexpr UINT8  kStatusOutputBufferFull = BIT0;
constexpr UINT8  kStatusInputBufferFull  = BIT1;

/// Command: the next data byte goes into the keyboard output buffer.
constexpr UINT8  kWriteKeyboardOutputBuffer = 0xD2;
/// Make code of the Space key in scan code set 1.
constexpr UINT8  kSpaceMakeCode = 0x39;

constexpr UINTN  kBusyPolls         = 0x20000;
constexpr UINTN  kBusyPollMicroseconds = 15;

/// Waits while the status bit is set; FALSE when it stays set.
BOOLEAN
WaitWhileStatus (
  IN UINT8  Bit
  )
{
  for (UINTN Poll = 0; Poll < kBusyPolls; ++Poll) {
    if ((IoRead8 (kKeyboardStatusPort) & Bit) == 0) {
      return TRUE;
    }

    gBS->Stall (kBusyPollMicroseconds);
  }

  return FALSE;
}

} // namespace

EFI_STATUS
InjectSpaceKey (
  VOID
  )
{
  if (!WaitWhileStatus (kStatusOutputBufferFull)) {
    return EFI_TIMEOUT;
  }

  IoWrite8 (kKeyboardStatusPort, kWriteKeyboardOutputBuffer);
  if (!WaitWhileStatus (kStatusInputBufferFull)) {
    return EFI_TIMEOUT;
  }

  IoWrite8 (kKeyboardDataPort, kSpaceMakeCode);
  return EFI_SUCCESS;
}

} // namespace BootPolicy
