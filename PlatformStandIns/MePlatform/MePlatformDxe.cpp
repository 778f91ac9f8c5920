/** @file
  Stand-in for the platform's ME/AMT drivers: the remote-management request
  interface, the ASF interface with its boot options record, the ME message
  interface, the ME settings table, the AMT platform policy, the USB device
  policy and the MEBx readiness announcement.

  Behaviour comes from the scenario variable "MeScenario" (tokens):
    no-request      no remote-management request interface
    qN              request query N answers TRUE (N = 0..12)
    null-qN         the interface's slot for query N is NULL
    no-asf          no ASF interface
    asf=N           a boot request with special command N (record byte 0 = 0x16)
                    (without it the record says "no boot options", 0x17)
    asf-param=N     the record's 16-bit word at offset 9 (little-endian)
    me-mode=N       ME mode reported by the ME message interface (default 0)
    me-status=N     ME status reported by the ME message interface (default 0)
    me-flags=N      initial ME request flags of the ME settings entry
    no-settings     no ME settings table
    no-amt-policy   no AMT platform policy
    no-usb-policy   no USB device policy
    mebx-ready      MEBx readiness installed at once

  The hot keys F4/F6 (see the hot-key section below):
    amt-ready       an AMT platform ready for the hot keys: me-type=0,
                    policy=1 and mebx-setup=1
    me-type=N       ME platform information HOB with platform type N
                    (3 = remote management unavailable)
    policy=N        remote-management policy HOB, data byte 0x1C = N
                    (bit 0: hot keys allowed)
    mebx-setup=N    MeBiosExtensionSetup (26 bytes, volatile) with byte 13 = N
                    (1 offers F4); mebx-sol also sets byte 10 bit 0
    mebx-late=S     MEBx readiness installed S seconds after the boot start
                    announcement, at the next wait for an event (a prompt)
    settings-before=N       N other entries (0..4) before the ME settings entry
    settings-zero-entry     the first of those entries has length 0
    settings-length=L, settings-count=N   the table header states L and N
  The ME request flags are published in the volatile variable
  "MeRequestFlags" (4 bytes, scenario GUID) whenever they change.

  ME status and the watchdog:
    os-wd=T, bios-wd=T  OS and BIOS watchdog timeouts of the policy record
                        (data words at 0x20 and 0x22; with policy=N)
    fw-status=W     ME firmware status HOB holding the 32-bit word W
    unlock=N        security state service answering N (0 forbids an ME unlock)
  Every message sent to the ME is printed as "[me-standin] message (N bytes): ...".
**/
extern "C" {
#include <PiDxe.h>
#include <Guid/HobList.h>
#include <Guid/IdleLoopEvent.h>
}

#include "../Include/StandInScenario.h"
#include <Guid/MeAmtData.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/AmtPlatformPolicy.h>
#include <Protocol/AsfBootOptions.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/MeMessage.h>
#include <Protocol/MeSettingsTable.h>
#include <Protocol/RemoteManagementRequest.h>
#include <Protocol/SecurityState.h>
#include <Protocol/UsbDevicePolicy.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

/// The ME settings table: header, up to four other entries, the ME
/// settings entry.
constexpr UINTN  kMaxOtherEntries = 4;
constexpr UINTN  kOtherEntrySize  = 0x20;

struct MeSettingsImage {
  QZ_ME_SETTINGS_TABLE_HEADER  Header;
  UINT8                        Entries[kMaxOtherEntries * kOtherEntrySize + sizeof (QZ_ME_SETTINGS_ENTRY)];
};

struct MePlatformState {
  UINT32                           QueryMask;
  UINT32                           MeMode;
  UINT32                           MeStatus;
  QZ_ASF_BOOT_OPTIONS              AsfRecord;
  MeSettingsImage                  Settings;
  QZ_ME_SETTINGS_ENTRY             *SettingsEntry;
  UINT32                           PublishedFlags;
  UINT64                           MebxLateSeconds;
  BOOLEAN                          MebxDue;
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

constexpr QZ_REMOTE_REQUEST_QUERY  kAnswers[QZ_REMOTE_REQUEST_QUERY_COUNT] = {
  AnswerQuery<0>, AnswerQuery<1>, AnswerQuery<2>, AnswerQuery<3>, AnswerQuery<4>,
  AnswerQuery<5>, AnswerQuery<6>, AnswerQuery<7>, AnswerQuery<8>, AnswerQuery<9>,
  AnswerQuery<10>, AnswerQuery<11>, AnswerQuery<12>,
};

constinit QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  mRequestInterface = {};

/// Token of a query slot: Prefix and the slot's decimal number ("q7", "null-q12").
VOID
QueryToken (
  IN  CONST CHAR8  *Prefix,
  IN  UINTN        Slot,
  OUT CHAR8        (&Token)[12]
  )
{
  UINTN  Length = AsciiStrLen (Prefix);

  CopyMem (Token, Prefix, Length);
  if (Slot >= 10) {
    Token[Length++] = static_cast<CHAR8>('0' + Slot / 10);
  }

  Token[Length++] = static_cast<CHAR8>('0' + Slot % 10);
  Token[Length]   = '\0';
}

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

constinit UINT8  mUnlockAnswer = 0;

UINT8
EFIAPI
GetSecurityState (
  VOID
  )
{
  return mUnlockAnswer;
}

constinit QZ_SECURITY_STATE_PROTOCOL  mSecurityState = { GetSecurityState };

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

//
// ---- The hot keys' side of the ME: the settings table with the request
//      flags, the HOBs of the ME drivers, MeBiosExtensionSetup and a late
//      MEBx readiness.
//

/// Lays out the table: Before other entries (the first of length 0 when
/// asked), then the ME settings entry; the header states what the scenario
/// says, by default the truth.
VOID
BuildSettingsTable (
  IN CONST Scenario  &Me
  )
{
  UINTN  Before = static_cast<UINTN>(TokenValue (Me, "settings-before", 0));
  if (Before > kMaxOtherEntries) {
    Before = kMaxOtherEntries;
  }

  UINT8  *Cursor = mState.Settings.Entries;
  for (UINTN Index = 0; Index < Before; ++Index) {
    auto  *Other = reinterpret_cast<QZ_ME_SETTINGS_ENTRY *>(Cursor);
    Other->Length = ((Index == 0) && HasToken (Me, "settings-zero-entry")) ? 0 : kOtherEntrySize;
    Other->Guid   = gQzStandInScenarioGuid;
    Cursor       += kOtherEntrySize;
  }

  auto  *Entry = reinterpret_cast<QZ_ME_SETTINGS_ENTRY *>(Cursor);
  Entry->Length       = sizeof (QZ_ME_SETTINGS_ENTRY);
  Entry->Guid         = gQzMeSettingsEntryGuid;
  Entry->RequestFlags = static_cast<UINT32>(TokenValue (Me, "me-flags", 0));
  mState.SettingsEntry  = Entry;
  mState.PublishedFlags = Entry->RequestFlags;

  UINTN  Length = static_cast<UINTN>(Cursor - reinterpret_cast<UINT8 *>(&mState.Settings)) + sizeof (QZ_ME_SETTINGS_ENTRY);
  mState.Settings.Header.Length     = static_cast<UINT16>(TokenValue (Me, "settings-length", Length));
  mState.Settings.Header.EntryCount = static_cast<UINT16>(TokenValue (Me, "settings-count", Before + 1));
}

/// Publishes the ME request flags in MeRequestFlags when they changed.
VOID
EFIAPI
PublishRequestFlags (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  UINT32  Flags = mState.SettingsEntry->RequestFlags;

  if (Flags == mState.PublishedFlags) {
    return;
  }

  if (!EFI_ERROR (gRT->SetVariable (const_cast<CHAR16 *>(u"MeRequestFlags"_s), &gQzStandInScenarioGuid,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof (Flags), &Flags)))
  {
    mState.PublishedFlags = Flags;
  }
}

/// HOBs cannot be created after PEI: the HOB list is copied with the new
/// GUID HOBs before its end, and the copy replaces it as configuration
/// table. Drivers started later (BootPolicyDxe among them) see the copy.
struct GuidHobData {
  CONST EFI_GUID  *Name;
  CONST UINT8     *Data;
  UINT16          Size;
};

VOID
AppendGuidHobs (
  IN CONST GuidHobData  *Hobs,
  IN UINTN              Count
  )
{
  VOID  *List = nullptr;
  if ((Count == 0) || EFI_ERROR (EfiGetSystemConfigurationTable (&gEfiHobListGuid, &List)) || (List == nullptr)) {
    return;
  }

  EFI_PEI_HOB_POINTERS  Hob;
  Hob.Raw = static_cast<UINT8 *>(List);
  while ((Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) && (Hob.Header->HobLength != 0)) {
    Hob.Raw += Hob.Header->HobLength;
  }

  UINTN  Kept  = static_cast<UINTN>(Hob.Raw - static_cast<UINT8 *>(List));
  UINTN  Added = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    Added += sizeof (EFI_HOB_GUID_TYPE) + ALIGN_VALUE (Hobs[Index].Size, 8);
  }

  auto  *Copy = static_cast<UINT8 *>(AllocateZeroPool (Kept + Added + sizeof (EFI_HOB_GENERIC_HEADER)));
  if (Copy == nullptr) {
    return;
  }

  CopyMem (Copy, List, Kept);
  UINT8  *Cursor = Copy + Kept;
  for (UINTN Index = 0; Index < Count; ++Index) {
    auto  *Guid = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Cursor);
    Guid->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
    Guid->Header.HobLength = static_cast<UINT16>(sizeof (EFI_HOB_GUID_TYPE) + ALIGN_VALUE (Hobs[Index].Size, 8));
    Guid->Name             = *Hobs[Index].Name;
    CopyMem (Guid + 1, Hobs[Index].Data, Hobs[Index].Size);
    Cursor += Guid->Header.HobLength;
  }

  auto  *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Cursor);
  End->HobType   = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof (EFI_HOB_GENERIC_HEADER);
  reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Copy)->EfiEndOfHobList = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(End);
  gBS->InstallConfigurationTable (&gEfiHobListGuid, Copy);
}

VOID
AddMeHobs (
  IN CONST Scenario  &Me,
  IN BOOLEAN         Ready
  )
{
  // ME platform information: the type in bits 8..11 of the word at 0x1C.
  UINT8  Info[0x20] = {};
  UINT8  Policy[0x24] = {};
  UINT32 FirmwareStatus = static_cast<UINT32>(TokenValue (Me, "fw-status", 0));
  GuidHobData  Hobs[3];
  UINTN        Count = 0;

  if (Ready || HasToken (Me, "me-type")) {
    UINT32  Word = static_cast<UINT32>((TokenValue (Me, "me-type", 0) & 0xF) << 8);
    CopyMem (&Info[0x1C], &Word, sizeof (Word));
    Hobs[Count++] = { &gQzMePlatformInfoHobGuid, Info, sizeof (Info) };
  }

  if (Ready || HasToken (Me, "policy")) {
    Policy[0x1C] = static_cast<UINT8>(TokenValue (Me, "policy", 1));
    UINT16  OsTimeout   = static_cast<UINT16>(TokenValue (Me, "os-wd", 0));
    UINT16  BiosTimeout = static_cast<UINT16>(TokenValue (Me, "bios-wd", 0));
    CopyMem (&Policy[0x20], &OsTimeout, sizeof (OsTimeout));
    CopyMem (&Policy[0x22], &BiosTimeout, sizeof (BiosTimeout));
    Hobs[Count++] = { &gQzRemoteManagementPolicyHobGuid, Policy, sizeof (Policy) };
  }

  if (HasToken (Me, "fw-status")) {
    Hobs[Count++] = { &gQzMeFirmwareStatusHobGuid, reinterpret_cast<CONST UINT8 *>(&FirmwareStatus), sizeof (FirmwareStatus) };
  }

  AppendGuidHobs (Hobs, Count);
}

VOID
WriteMebxSetup (
  IN CONST Scenario  &Me,
  IN BOOLEAN         Ready
  )
{
  if (!Ready && !HasToken (Me, "mebx-setup")) {
    return;
  }

  UINT8  Setup[QZ_ME_BIOS_EXTENSION_SETUP_SIZE] = {};
  Setup[13] = static_cast<UINT8>(TokenValue (Me, "mebx-setup", 1));
  if (HasToken (Me, "mebx-sol")) {
    Setup[10] |= BIT0;
  }

  gRT->SetVariable (const_cast<CHAR16 *>(u"MeBiosExtensionSetup"_s), &gQzMeBiosExtensionSetupVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof (Setup), Setup);
}

/// The MEBx announces itself once its time has come, from the idle loop of
/// a WaitForEvent: not from the timer interrupt, in which OVMF takes no
/// further timer ticks (and so no keys) until the notify functions return,
/// while the password prompt that follows the announcement reads keys.
VOID
EFIAPI
InstallMebxReadyWhenDue (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  if (!mState.MebxDue) {
    return;
  }

  gBS->CloseEvent (Event);
  Install (&gQzMebxReadyProtocolGuid, nullptr);
}

VOID
EFIAPI
MebxBecomesDue (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  gBS->CloseEvent (Event);
  mState.MebxDue = TRUE;
}

/// At the first boot start announcement: the MEBx is due some seconds later.
VOID
EFIAPI
StartMebxLateTimer (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  gBS->CloseEvent (Event);
  EFI_EVENT  Timer = nullptr;
  EFI_EVENT  Idle  = nullptr;
  if (!EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MebxBecomesDue, nullptr, &Timer)) &&
      !EFI_ERROR (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InstallMebxReadyWhenDue, nullptr, &gIdleLoopEventGuid, &Idle)))
  {
    gBS->SetTimer (Timer, TimerRelative, mState.MebxLateSeconds * 10000000ULL);
  }
}

VOID
StartHotkeyPlatform (
  IN CONST Scenario  &Me
  )
{
  BOOLEAN  Ready = HasToken (Me, "amt-ready");

  AddMeHobs (Me, Ready);
  WriteMebxSetup (Me, Ready);

  EFI_EVENT  Event = nullptr;
  if (!EFI_ERROR (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PublishRequestFlags, nullptr, &Event))) {
    gBS->SetTimer (Event, TimerPeriodic, 1000000);   // 100 ms
  }

  if (HasToken (Me, "mebx-late")) {
    mState.MebxLateSeconds = TokenValue (Me, "mebx-late", 5);
    VOID  *Registration = nullptr;
    if (!EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, StartMebxLateTimer, nullptr, &Event))) {
      gBS->RegisterProtocolNotify (&gQzBootStartAnnouncementProtocolGuid, Event, &Registration);
    }
  }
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
    CHAR8  Token[12];
    QueryToken ("q", Slot, Token);
    if (HasToken (Me, Token)) {
      mState.QueryMask |= 1u << Slot;
    }

    QueryToken ("null-q", Slot, Token);
    mRequestInterface.Query[Slot] = HasToken (Me, Token) ? nullptr : kAnswers[Slot];
  }

  mState.MeMode   = static_cast<UINT32>(TokenValue (Me, "me-mode", 0));
  mState.MeStatus = static_cast<UINT32>(TokenValue (Me, "me-status", 0));

  if (HasToken (Me, "asf")) {
    mState.AsfRecord.SubCommand     = QZ_ASF_BOOT_OPTIONS_PRESENT;
    mState.AsfRecord.SpecialCommand = static_cast<UINT8>(TokenValue (Me, "asf", 0));
  } else {
    mState.AsfRecord.SubCommand = 0x17;
  }

  UINT16  Parameter = static_cast<UINT16>(TokenValue (Me, "asf-param", 0));
  mState.AsfRecord.BootOptions[0] = static_cast<UINT8>(Parameter);
  mState.AsfRecord.BootOptions[1] = static_cast<UINT8>(Parameter >> 8);

  BuildSettingsTable (Me);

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

  if (HasToken (Me, "unlock")) {
    mUnlockAnswer = static_cast<UINT8>(TokenValue (Me, "unlock", 0));
    Install (&gQzSecurityStateProtocolGuid, &mSecurityState);
  }

  StartHotkeyPlatform (Me);

  Trace (u"[me-standin] scenario \"%a\"\n"_s, Me.Text);
  return EFI_SUCCESS;
}
