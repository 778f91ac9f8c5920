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

// A variable that is missing, unreadable or empty counts as inactive, so the message box is then
// skipped. Only the first byte is compared.
BOOLEAN
SecureBootActive (
  VOID
  )
{
  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Value{ReadWholeVariable (kSecureBootName, &gEfiGlobalVariableGuid, &Size)};

  return (BOOLEAN)(Value && (Size >= 1) && (Value.Get ()[0] == kSecureBootActive));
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

  // Copies only the array of two line pointers; the strings themselves stay where they are. The
  // copy is freed when the function returns, after the box has closed.
  Cxx::PoolPtr<CONST CHAR16 *>  Lines{AllocateCopyPool (sizeof (kSecureBootLines), kSecureBootLines)};
  if (!Lines) {
    return;
  }

  // The single key offered to the box: Enter arrives as a carriage return with no scan code.
  CONST EFI_INPUT_KEY  Enter  = { SCAN_NULL, CHAR_CARRIAGE_RETURN };
  UINTN                Output = 0;
  // The two NotifyDialog calls must stay paired around the box. Each early return lies above this
  // line, so none can leave the dialog state set.
  NotifyDialog (TRUE);
  MessageBox->ShowMessage (kSecureBootTitle, Lines.Get (), kSecureBootLineCount, &Enter, 1, FALSE, 0, &Output, TRUE);
  NotifyDialog (FALSE);
}

} // namespace BootOption
