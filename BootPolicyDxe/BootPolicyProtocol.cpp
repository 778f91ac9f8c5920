/** @file
  BootPolicyProtocol: fifteen operations in slot order. Every operation runs
  the binding step first, except IsRemoteBootRequested and GetHotkeys.
**/
#include "BootPolicyInterface.h"
#include "MeStatusAndDeviceHooks.h"
#include "ModuleState.h"
#include "RemoteBootRequests.h"
#include "RemoteHotkeys.h"
#include "RemoteRequests.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

EFI_STATUS
EFIAPI
Initialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  // The binding result is not reported: success is returned even when no interface or record was
  // found. Later operations run the step again, so an interface installed afterwards can still be
  // picked up.
  RunBindingStep ();
  return EFI_SUCCESS;
}

BOOLEAN
EFIAPI
GetRemoteInfo (
  IN     UINTN  Type,
  IN OUT VOID   *Data
  )
{
  RunBindingStep ();
  if (Type == QZ_REMOTE_INFO_ASF_PARAMETER) {
    // Data must have room for a UINT16 in this case. FALSE leaves it unwritten.
    if ((gModule.AsfRecord == nullptr) || (Data == nullptr)) {
      return FALSE;
    }

    // The first two bytes are joined low byte first, so 0x34, 0x12 gives 0x1234. Reading bytes
    // avoids any alignment demand on the record.
    const UINT8  *Word = gModule.AsfRecord->BootOptions;
    *static_cast<UINT16 *>(Data) = static_cast<UINT16>(Word[0] | (Word[1] << 8));
    return TRUE;
  }

  if ((Type == QZ_REMOTE_INFO_CONSOLE_PATH) || (Type == QZ_REMOTE_INFO_IS_REDIRECTION_SIO)) {
    return GetRedirectionInfo (Type, Data);
  }

  return FALSE;
}

BOOLEAN
EFIAPI
RemoteAction (
  IN UINTN  Type
  )
{
  RunBindingStep ();
  // TRUE means the type is known, not that the action worked: CarryOutRemoteAction drops the
  // status of StartWatchdog.
  return CarryOutRemoteAction (Type);
}

BOOLEAN
EFIAPI
IsRemoteBootRequested (
  VOID
  )
{
  return RemoteBootPending ();
}

// These six differ only in the query they pass on; BoundRemoteRequest does the work.
BOOLEAN EFIAPI IsStorageRedirectionRequested (VOID) { return BoundRemoteRequest (QzRemoteRequestQuery::StorageRedirectionBoot); }
BOOLEAN EFIAPI IsSetupEntryRequested (VOID)         { return BoundRemoteRequest (QzRemoteRequestQuery::SetupEntry); }
BOOLEAN EFIAPI IsBootPauseRequested (VOID)          { return BoundRemoteRequest (QzRemoteRequestQuery::BootPause); }
BOOLEAN EFIAPI GetRequestQuery8 (VOID)              { return BoundRemoteRequest (QzRemoteRequestQuery::Query8); }
BOOLEAN EFIAPI GetRequestQuery9 (VOID)              { return BoundRemoteRequest (QzRemoteRequestQuery::Query9); }
BOOLEAN EFIAPI IsConsoleLockRequested (VOID)        { return BoundRemoteRequest (QzRemoteRequestQuery::ConsoleLock); }

BOOLEAN
EFIAPI
IsSerialRedirectionRequested (
  VOID
  )
{
  RunBindingStep ();
  return SerialRedirectionTest ();
}

EFI_STATUS
EFIAPI
BootRemoteRequest (
  VOID
  )
{
  RunBindingStep ();
  // Either pointer can still be null after the binding step, which returns quietly when a lookup
  // fails, so both are checked before the request is carried out.
  if ((gModule.RequestInterface == nullptr) || (gModule.AsfRecord == nullptr)) {
    return EFI_NOT_FOUND;
  }

  return CarryOutRemoteBootRequest ();
}

EFI_STATUS
EFIAPI
GetPromptString (
  IN OUT UINTN  *Index,
  OUT    CHAR16 **String
  )
{
  return GetHotkeyPromptString (Index, String);
}

EFI_STATUS
EFIAPI
HandleHotkey (
  IN EFI_KEY_DATA  *Key
  )
{
  return HandleRemoteHotkey (Key);
}

EFI_STATUS
EFIAPI
GetHotkeys (
  OUT UINTN         *Count,
  OUT EFI_KEY_DATA  **Keys
  )
{
  return GetRemoteHotkeys (Count, Keys);
}

} // namespace

// The entries are matched to slots by position. Many share the same signature, so swapping two of
// them would still compile but answer the wrong query. constinit ensures the table is filled
// without a run-time constructor.
constinit const QZ_BOOT_POLICY_PROTOCOL  kBootPolicyProtocol = {
  Initialize,
  GetRemoteInfo,
  RemoteAction,
  IsRemoteBootRequested,
  IsStorageRedirectionRequested,
  IsSetupEntryRequested,
  IsBootPauseRequested,
  GetRequestQuery8,
  GetRequestQuery9,
  IsConsoleLockRequested,
  IsSerialRedirectionRequested,
  BootRemoteRequest,
  GetPromptString,
  HandleHotkey,
  GetHotkeys,
};

QZ_BOOT_POLICY_PROTOCOL *
LocateBootPolicy (
  VOID
  )
{
  VOID  *Interface = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzBootPolicyProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }

  return static_cast<QZ_BOOT_POLICY_PROTOCOL *>(Interface);
}

} // namespace BootPolicy
