/** @file
  Stand-in for the platform's ME/AMT drivers: the remote-management request
  interface, the ASF interface with its boot options record, the ME message
  interface, the ME settings table, the AMT platform policy, the USB device
  policy and the MEBx readiness announcement.

  Behaviour comes from the scenario variable "MeScenario" (tokens):
    no-request      no remote-management request interface
    qN              request query N answers TRUE (N = 0..12)
    no-asf          no ASF interface
    asf=N           a boot request with special command N (record byte 0 = 0x16)
                    (without it the record says "no boot options", 0x17)
    me-mode=N       ME mode reported by the ME message interface (default 0)
    me-status=N     ME status reported by the ME message interface (default 0)
    me-flags=N      initial ME request flags of the ME settings entry
    no-settings     no ME settings table
    no-amt-policy   no AMT platform policy
    no-usb-policy   no USB device policy
    mebx-ready      MEBx readiness installed at once
**/
#include "../Include/StandInScenario.h"
#include <Library/CxxSupportLib.h>
#include <Protocol/AmtPlatformPolicy.h>
#include <Protocol/AsfBootOptions.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/MeMessage.h>
#include <Protocol/MeSettingsTable.h>
#include <Protocol/RemoteManagementRequest.h>
#include <Protocol/UsbDevicePolicy.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

struct MeSettingsImage {
  QZ_ME_SETTINGS_TABLE_HEADER  Header;
  QZ_ME_SETTINGS_ENTRY         Entry;
};

struct MePlatformState {
  UINT32                           QueryMask;
  UINT32                           MeMode;
  UINT32                           MeStatus;
  QZ_ASF_BOOT_OPTIONS              AsfRecord;
  MeSettingsImage                  Settings;
  QZ_AMT_PLATFORM_POLICY_PROTOCOL  AmtPolicy;
  QZ_USB_ADMISSION_CALLBACK        UsbCallback;
};

constinit MePlatformState  mState = {};

template <UINTN Slot>
EFI_STATUS
EFIAPI
AnswerQuery (
  IN  QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  *This,
  OUT BOOLEAN                                *Result
  )
{
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Result = ((mState.QueryMask >> Slot) & 1) != 0;
  return EFI_SUCCESS;
}

constinit QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  mRequestInterface = {
  {
    AnswerQuery<0>, AnswerQuery<1>, AnswerQuery<2>, AnswerQuery<3>, AnswerQuery<4>,
    AnswerQuery<5>, AnswerQuery<6>, AnswerQuery<7>, AnswerQuery<8>, AnswerQuery<9>,
    AnswerQuery<10>, AnswerQuery<11>, AnswerQuery<12>,
  }
};

EFI_STATUS
EFIAPI
Unused (
  VOID
  )
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
AsfUnused (
  IN QZ_ASF_BOOT_OPTIONS_PROTOCOL  *This
  )
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
GetBootOptions (
  IN  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *This,
  OUT QZ_ASF_BOOT_OPTIONS           **Record
  )
{
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Record = &mState.AsfRecord;
  return EFI_SUCCESS;
}

constinit QZ_ASF_BOOT_OPTIONS_PROTOCOL  mAsfInterface = { AsfUnused, AsfUnused, AsfUnused, GetBootOptions };

EFI_STATUS
EFIAPI
SendMessage (
  IN UINT32  Flags,
  IN VOID    *Message,
  IN UINT32  Length,
  IN UINT8   HostAddress,
  IN UINT8   MeAddress
  )
{
  if ((Message == nullptr) || (Length == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  Trace (u"[me-standin] message (%u bytes):"_s, Length);
  for (UINT32 Index = 0; Index < Length; ++Index) {
    Trace (u" %02X"_s, static_cast<const UINT8 *>(Message)[Index]);
  }

  Trace (u"\n"_s);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
GetMeStatus (
  OUT UINT32  *Word
  )
{
  if (Word == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Word = mState.MeStatus;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
GetMeMode (
  OUT UINT32  *Word
  )
{
  if (Word == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Word = mState.MeMode;
  return EFI_SUCCESS;
}

constinit QZ_ME_MESSAGE_PROTOCOL  mMeMessage = {
  Unused, Unused, SendMessage, Unused, Unused, Unused, Unused, GetMeStatus, GetMeMode
};

EFI_STATUS
EFIAPI
RegisterAdmissionCallback (
  IN QZ_USB_ADMISSION_CALLBACK  Callback
  )
{
  mState.UsbCallback = Callback;
  Trace (u"[me-standin] USB admission callback %a\n"_s, (Callback != nullptr) ? "registered" : "cleared");
  return EFI_SUCCESS;
}

constinit QZ_USB_DEVICE_POLICY_PROTOCOL  mUsbPolicy = { Unused, Unused, RegisterAdmissionCallback };

VOID
Install (
  IN EFI_GUID  *Guid,
  IN VOID      *Interface
  )
{
  EFI_HANDLE  Handle = nullptr;
  gBS->InstallMultipleProtocolInterfaces (&Handle, Guid, Interface, nullptr);
}

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
MePlatformStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;

  Scenario  Me;
  ReadScenario (u"MeScenario"_s, Me);
  mState = MePlatformState{};

  for (UINTN Slot = 0; Slot < QZ_REMOTE_REQUEST_QUERY_COUNT; ++Slot) {
    CHAR8  Token[4] = { 'q', static_cast<CHAR8>('0' + Slot / 10), static_cast<CHAR8>('0' + Slot % 10), '\0' };
    if (Slot < 10) {
      Token[1] = static_cast<CHAR8>('0' + Slot);
      Token[2] = '\0';
    }

    if (HasToken (Me, Token)) {
      mState.QueryMask |= 1u << Slot;
    }
  }

  mState.MeMode   = static_cast<UINT32>(TokenValue (Me, "me-mode", 0));
  mState.MeStatus = static_cast<UINT32>(TokenValue (Me, "me-status", 0));

  if (HasToken (Me, "asf")) {
    mState.AsfRecord.SubCommand     = QZ_ASF_BOOT_OPTIONS_PRESENT;
    mState.AsfRecord.SpecialCommand = static_cast<UINT8>(TokenValue (Me, "asf", 0));
  } else {
    mState.AsfRecord.SubCommand = 0x17;
  }

  mState.Settings.Header.Length     = sizeof (MeSettingsImage);
  mState.Settings.Header.EntryCount = 1;
  mState.Settings.Entry.Length      = sizeof (QZ_ME_SETTINGS_ENTRY);
  CopyGuid (&mState.Settings.Entry.Guid, &gQzMeSettingsEntryGuid);
  mState.Settings.Entry.RequestFlags = static_cast<UINT32>(TokenValue (Me, "me-flags", 0));

  // 0xEE shows whether the boot policy driver wrote its CIRA byte.
  mState.AmtPolicy.CiraEnabled = 0xEE;

  if (!HasToken (Me, "no-request")) {
    Install (&gQzRemoteManagementRequestProtocolGuid, &mRequestInterface);
  }

  if (!HasToken (Me, "no-asf")) {
    Install (&gQzAsfBootOptionsProtocolGuid, &mAsfInterface);
  }

  Install (&gQzMeMessageProtocolGuid, &mMeMessage);
  if (!HasToken (Me, "no-settings")) {
    Install (&gQzMeSettingsTableProtocolGuid, &mState.Settings);
  }

  if (!HasToken (Me, "no-amt-policy")) {
    Install (&gQzAmtPlatformPolicyProtocolGuid, &mState.AmtPolicy);
  }

  if (!HasToken (Me, "no-usb-policy")) {
    Install (&gQzUsbDevicePolicyProtocolGuid, &mUsbPolicy);
  }

  if (HasToken (Me, "mebx-ready")) {
    Install (&gQzMebxReadyProtocolGuid, nullptr);
  }

  Trace (u"[me-standin] scenario \"%a\"\n"_s, Me.Text);
  return EFI_SUCCESS;
}
