/** @file
  ASF watchdog: start (BIOS or OS watchdog) and stop messages to the ME,
  sent only while the ME drivers' policy allows the watchdog and the ME
  reports a normal mode and a clean status.
**/
#include "MeStatusAndDeviceHooks.h"
#include "MeSettings.h"
#include "ModuleState.h"

#include <Protocol/BootPolicy.h>
#include <Protocol/MeMessage.h>
#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

// Remote-management policy record: the watchdog flags and timeouts.
constexpr UINTN  kPolicyWatchdogFlags  = 0x1C;
constexpr UINT8  kPolicyWatchdogActive = BIT1;
constexpr UINT8  kPolicyWatchdogPolicy = BIT2;
constexpr UINTN  kPolicyOsTimeout      = 0x20;
constexpr UINTN  kPolicyBiosTimeout    = 0x22;

/// ME status bits that still allow messages.
constexpr UINT32  kMeStatusIgnored = BIT7 | BIT8;

/// The ME message interface when the ME is in normal mode with a clean status.
QZ_ME_MESSAGE_PROTOCOL *
ReadyMessageInterface (
  VOID
  )
{
  QZ_ME_MESSAGE_PROTOCOL  *Me = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzMeMessageProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Me))) || (Me == nullptr)) {
    return nullptr;
  }

  UINT32  Mode   = 0;
  UINT32  Status = 0;
  if (EFI_ERROR (Me->GetMeMode (&Mode)) || (Mode != 0) || EFI_ERROR (Me->GetMeStatus (&Status))
      || ((Status & ~kMeStatusIgnored) != 0))
  {
    return nullptr;
  }

  return Me;
}

EFI_STATUS
Send (
  IN QZ_ME_MESSAGE_PROTOCOL  *Me,
  IN UINT8                   *Message,
  IN UINT32                  Length
  )
{
  return Me->SendMessage (0, Message, Length, 1, 2);
}

} // namespace

BOOLEAN
IsWatchdogActive (
  VOID
  )
{
  CONST UINT8  *Policy = nullptr;
  if (EFI_ERROR (LocateRemoteManagementPolicy (&Policy)) || EFI_ERROR (LocateMeSettingsEntry ())
      || ((gModule.MeSettingsEntry->RequestFlags & QZ_ME_REQUEST_WATCHDOG_ALLOWED) == 0)
      || ((Policy[kPolicyWatchdogFlags] & kPolicyWatchdogPolicy) == 0))
  {
    return FALSE;
  }

  return (Policy[kPolicyWatchdogFlags] & kPolicyWatchdogActive) != 0;
}

EFI_STATUS
StartWatchdog (
  IN BOOLEAN  Os
  )
{
  if (!IsWatchdogActive ()) {
    return EFI_NOT_READY;
  }

  CONST UINT8  *Policy  = nullptr;
  LocateRemoteManagementPolicy (&Policy);
  UINTN        At       = Os ? kPolicyOsTimeout : kPolicyBiosTimeout;
  UINT16       Timeout  = static_cast<UINT16>(Policy[At] | (Policy[At + 1] << 8));
  if (Timeout == 0) {
    return EFI_NOT_READY;
  }

  QZ_ME_MESSAGE_PROTOCOL  *Me = ReadyMessageInterface ();
  if (Me == nullptr) {
    return EFI_NOT_READY;
  }

  UINT8  Message[20] = {
    0x02, 0x12, 0x13, 0x10,                                           // start watchdog timer, ASF 2.0
    static_cast<UINT8>(Timeout & 0xFF), static_cast<UINT8>(Timeout >> 8),
    0x23, 0x6F, 0x00,                                                 // watchdog 2, sensor specific
    static_cast<UINT8>(Os ? 0x48 : 0x00),                             // event source
    0x10, 0xFF, 0xFF, 0x00, 0x00,                                     // severity, sensor, entity
    0x40, static_cast<UINT8>(Os ? 0x04 : 0x02), 0x00, 0x00, 0x00,     // event data
  };
  return Send (Me, Message, sizeof (Message));
}

VOID
StopWatchdog (
  VOID
  )
{
  if (!IsWatchdogActive ()) {
    return;
  }

  QZ_ME_MESSAGE_PROTOCOL  *Me = ReadyMessageInterface ();
  if (Me == nullptr) {
    return;
  }

  UINT8  Message[4] = { 0x02, 0x02, 0x14, 0x10 };
  Send (Me, Message, sizeof (Message));
}

BOOLEAN
CarryOutRemoteAction (
  IN UINTN  Type
  )
{
  switch (Type) {
    case QZ_REMOTE_ACTION_START_BIOS_WATCHDOG:
      StartWatchdog (FALSE);
      return TRUE;

    case QZ_REMOTE_ACTION_START_OS_WATCHDOG:
      StartWatchdog (TRUE);
      return TRUE;

    case QZ_REMOTE_ACTION_STOP_WATCHDOG:
      StopWatchdog ();
      return TRUE;

    case QZ_REMOTE_ACTION_ANNOUNCE_REDIRECTION:
      AnnounceRedirectionConsole ();
      return TRUE;

    default:
      return FALSE;
  }
}

} // namespace BootPolicy
