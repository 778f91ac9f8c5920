/** @file
  The platform build's boolean PCDs used around a boot attempt, read and set
  through the EDK II and PI PCD protocols by the token numbers this package
  binds. A token number of 0 means the running platform has no such token:
  it reads as FALSE and no protocol is called with it.
**/
#include "BootAttemptInternal.h"

extern "C" {
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
extern EFI_GUID  gQzMemoryTypeResetTokenSpaceGuid;
extern EFI_GUID  gQzPreBootAuthTokenSpaceGuid;
}

namespace BootOption {

namespace {

UINTN
TokenOf (
  IN PlatformBool  Which
  )
{
  switch (Which) {
    case PlatformBool::UpdateMemoryTypeInformation:
      return PcdGet32 (PcdQzMemoryTypeUpdateTokenNumber);
    case PlatformBool::EncryptedDiskState:
      return PcdGet32 (PcdQzEncryptedDiskStateTokenNumber);
    case PlatformBool::UsbHostsConnected:
      return PcdGet32 (PcdQzUsbHostsConnectedTokenNumber);
    case PlatformBool::ResetOnMemoryTypeChange:
      return PcdGet32 (PcdQzMemoryTypeResetTokenNumber);
    case PlatformBool::PreBootAuthRunning:
      return PcdGet32 (PcdQzPreBootAuthRunningTokenNumber);
    case PlatformBool::PreBootAuthMissingMessage:
    case PlatformBool::SkipLockedDriveReset:
      // One platform token answers both.
      return PcdGet32 (PcdQzRecoveryPolicyTokenNumber);
  }

  return 0;
}

/// Token space of a boolean of the PI PCD protocol, or NULL for one of the
/// EDK II PCD protocol.
EFI_GUID *
PiTokenSpaceOf (
  IN PlatformBool  Which
  )
{
  switch (Which) {
    case PlatformBool::ResetOnMemoryTypeChange:
      return &gQzMemoryTypeResetTokenSpaceGuid;
    case PlatformBool::PreBootAuthRunning:
      return &gQzPreBootAuthTokenSpaceGuid;
    default:
      return nullptr;
  }
}

/// Booleans this system only reads.
BOOLEAN
IsReadOnly (
  IN PlatformBool  Which
  )
{
  return (BOOLEAN)((Which == PlatformBool::ResetOnMemoryTypeChange) || (Which == PlatformBool::UpdateMemoryTypeInformation) ||
                   (Which == PlatformBool::EncryptedDiskState) || (Which == PlatformBool::PreBootAuthMissingMessage));
}

} // namespace

BOOLEAN
GetPlatformBool (
  IN PlatformBool  Which
  )
{
  UINTN  Token = TokenOf (Which);
  if (Token == 0) {
    return FALSE;
  }

  EFI_GUID  *Space = PiTokenSpaceOf (Which);
  if (Space != nullptr) {
    EFI_PCD_PROTOCOL  *Pcd = Locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
    return (BOOLEAN)((Pcd != nullptr) && (Pcd->GetBool != nullptr) && Pcd->GetBool (Space, Token));
  }

  PCD_PROTOCOL  *Pcd = Locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  return (BOOLEAN)((Pcd != nullptr) && (Pcd->GetBool != nullptr) && Pcd->GetBool (Token));
}

EFI_STATUS
SetPlatformBool (
  IN PlatformBool  Which,
  IN BOOLEAN       Value
  )
{
  UINTN  Token = TokenOf (Which);
  if ((Token == 0) || IsReadOnly (Which)) {
    return EFI_UNSUPPORTED;
  }

  EFI_GUID  *Space = PiTokenSpaceOf (Which);
  if (Space != nullptr) {
    EFI_PCD_PROTOCOL  *Pcd = Locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
    if ((Pcd == nullptr) || (Pcd->SetBool == nullptr)) {
      return EFI_UNSUPPORTED;
    }

    return Pcd->SetBool (Space, Token, Value);
  }

  PCD_PROTOCOL  *Pcd = Locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  if ((Pcd == nullptr) || (Pcd->SetBool == nullptr)) {
    return EFI_UNSUPPORTED;
  }

  return Pcd->SetBool (Token, Value);
}

} // namespace BootOption
