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
    case PlatformBool::SkipLockedDriveReset:
      return PcdGet32 (PcdQzSkipLockedDriveResetTokenNumber);
  }

  return 0;
}

/// The protocol, or NULL when it is not installed.
template <typename Protocol>
Protocol *
Locate (
  IN EFI_GUID  &Guid
  )
{
  VOID  *Interface = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&Guid, nullptr, &Interface))) {
    return nullptr;
  }

  return static_cast<Protocol *>(Interface);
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

  if (Which == PlatformBool::ResetOnMemoryTypeChange) {
    EFI_PCD_PROTOCOL  *Pcd = Locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
    return (BOOLEAN)((Pcd != nullptr) && (Pcd->GetBool != nullptr) &&
                     Pcd->GetBool (&gQzMemoryTypeResetTokenSpaceGuid, Token));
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
  if ((Token == 0) || (Which == PlatformBool::ResetOnMemoryTypeChange)) {
    return EFI_UNSUPPORTED;
  }

  PCD_PROTOCOL  *Pcd = Locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  if ((Pcd == nullptr) || (Pcd->SetBool == nullptr)) {
    return EFI_UNSUPPORTED;
  }

  return Pcd->SetBool (Token, Value);
}

} // namespace BootOption
