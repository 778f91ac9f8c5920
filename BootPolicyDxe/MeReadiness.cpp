/** @file
  Whether the ME can take the hot keys: the MeBiosExtensionSetup copy, the
  remote-management policy record, the ME's mode and the shared
  precondition of the prompt and the keys.
**/
#include "MeSettings.h"
#include "ModuleState.h"
#include "RemoteRequests.h"

#include <Guid/MeAmtData.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/MeMessage.h>

extern "C" {
#include <PiDxe.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// ME mode word preset before asking the ME; 0 is its normal mode.
constexpr UINT32  kMeModeUnanswered = 3;
constexpr UINT32  kMeModeNormal     = 0;

} // namespace

BOOLEAN
ReadMebxSetup (
  OUT UINT8  (&Setup)[QZ_ME_BIOS_EXTENSION_SETUP_SIZE]
  )
{
  //
  // A shorter variable leaves the missing bytes zero; a longer one is not
  // this layout and counts as unreadable.
  //
  ZeroMem (Setup, sizeof (Setup));
  UINTN  Size = sizeof (Setup);
  return (BOOLEAN)!EFI_ERROR (gRT->GetVariable (
                                const_cast<CHAR16 *>(u"MeBiosExtensionSetup"_s),
                                &gQzMeBiosExtensionSetupVariableGuid,
                                nullptr,
                                &Size,
                                Setup
                                ));
}

VOID
ReadMebxSetupCopy (
  VOID
  )
{
  if (EFI_ERROR (LocateMeSettingsEntry ()) || gModule.MebxSetupRead) {
    return;
  }

  UINT8  Setup[QZ_ME_BIOS_EXTENSION_SETUP_SIZE];
  if (ReadMebxSetup (Setup)) {
    CopyMem (gModule.MebxSetup, Setup, sizeof (Setup));
    gModule.MebxSetupRead = TRUE;
  }
}

EFI_STATUS
LocateRemoteManagementPolicy (
  OUT CONST UINT8  **Record
  )
{
  if (gModule.PolicyRecord == nullptr) {
    VOID  *Hob = GetFirstGuidHob (&gQzRemoteManagementPolicyHobGuid);
    if ((Hob == nullptr) || (GET_GUID_HOB_DATA_SIZE (Hob) < kPolicyRecordMinimum)) {
      return EFI_UNSUPPORTED;
    }

    gModule.PolicyRecord = static_cast<CONST UINT8 *>(GET_GUID_HOB_DATA (Hob));
  }

  *Record = gModule.PolicyRecord;
  return EFI_SUCCESS;
}

BOOLEAN
IsMeReady (
  VOID
  )
{
  QZ_ME_MESSAGE_PROTOCOL  *Me = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzMeMessageProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Me))) ||
      (Me == nullptr) || (Me->GetMeMode == nullptr))
  {
    return FALSE;
  }

  UINT32  Mode = kMeModeUnanswered;
  Me->GetMeMode (&Mode);
  if (gModule.MePlatformType == QZ_ME_PLATFORM_TYPE_UNAVAILABLE) {
    return FALSE;
  }

  return (BOOLEAN)(Mode == kMeModeNormal);
}

BOOLEAN
HotkeysAvailable (
  VOID
  )
{
  if (SerialRedirectionTest () || QueryRemoteRequest (QzRemoteRequestQuery::Query8)) {
    return FALSE;
  }

  CONST UINT8  *Policy = nullptr;
  if (EFI_ERROR (LocateRemoteManagementPolicy (&Policy)) || ((Policy[kPolicyHotkeysByte] & BIT0) == 0)) {
    return FALSE;
  }

  return IsMeReady ();
}

} // namespace BootPolicy
