/** @file
  The message shown when a boot image failed its Secure Boot check: a
  message box that waits for Enter, shown only while Secure Boot is active.
**/
#include "BootAttemptInternal.h"

#include <Protocol/MessageBox.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace BootOption {

namespace {

constexpr UINT8  kSecureBootActive = 1;

constexpr const CHAR16  *kSecureBootName = u"SecureBoot"_s;

constexpr const CHAR16  *kSecureBootTitle = u"Secure Boot"_s;
constexpr const CHAR16  *kSecureBootLines[] = {
  u"Selected boot image did not authenticate."_s,
  u"Please press enter to attempt boot to next device."_s
};
constexpr UINTN  kSecureBootLineCount = sizeof (kSecureBootLines) / sizeof (kSecureBootLines[0]);

BOOLEAN
SecureBootActive (
  VOID
  )
{
  UINT8  *Value = nullptr;
  UINTN  Size   = 0;
  if (EFI_ERROR (GetVariable2 (kSecureBootName, &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(&Value), &Size)) ||
      (Value == nullptr))
  {
    return FALSE;
  }

  BOOLEAN  Active = (BOOLEAN)((Size >= 1) && (Value[0] == kSecureBootActive));
  FreePool (Value);
  return Active;
}

} // namespace

VOID
ShowSecureBootFailure (
  VOID
  )
{
  if (!SecureBootActive ()) {
    return;
  }

  QZ_MESSAGE_BOX_PROTOCOL  *MessageBox = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzMessageBoxProtocolGuid, nullptr, reinterpret_cast<VOID **>(&MessageBox))) ||
      (MessageBox == nullptr) || (MessageBox->ShowMessage == nullptr))
  {
    return;
  }

  Cxx::PoolPtr<CONST CHAR16 *>  Lines{AllocateCopyPool (sizeof (kSecureBootLines), kSecureBootLines)};
  if (!Lines) {
    return;
  }

  CONST EFI_INPUT_KEY  Enter  = { SCAN_NULL, CHAR_CARRIAGE_RETURN };
  UINTN                Output = 0;
  NotifyDialog (TRUE);
  MessageBox->ShowMessage (kSecureBootTitle, Lines.Get (), kSecureBootLineCount, &Enter, 1, FALSE, 0, &Output, TRUE);
  NotifyDialog (FALSE);
}

} // namespace BootOption
