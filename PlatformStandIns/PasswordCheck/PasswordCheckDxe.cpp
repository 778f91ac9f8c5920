/** @file
  Stand-in for PasswordCheckProtocol (members 0 CheckAccess and 5
  PromptAdminPassword).

  The administrator password is the one the setup pages' password service
  keeps in the password store (PasswordStore.h: salted PBKDF2, boot-service
  access only). Without one both members grant access. A typed password is
  not echoed, is compared by hash in constant time and is wiped afterwards.

  Scenario variable "PasswordScenario": grant or refuse answer CheckAccess
  without asking (for tests of the callers' two paths).
**/
#include "../Include/StandInScenario.h"
#include "../Include/PasswordStore.h"
#include <Library/CxxSupportLib.h>
#include <Protocol/PasswordCheck.h>

extern "C" {
#include <Library/BaseCryptLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

constexpr UINTN  kMaxLength    = 32;
constexpr UINTN  kMaxAttempts  = 3;

/// Reads a password without echo; ESC abandons. Returns its length.
UINTN
ReadPassword (
  OUT CHAR16  (&Buffer)[kMaxLength + 1],
  OUT BOOLEAN *Abandoned
  )
{
  UINTN  Length = 0;

  *Abandoned = FALSE;
  for ( ; ; ) {
    UINTN          Index = 0;
    EFI_INPUT_KEY  Key;
    gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
    if (EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key))) {
      continue;
    }

    if (Key.ScanCode == SCAN_ESC) {
      *Abandoned = TRUE;
      break;
    }

    if ((Key.UnicodeChar == CHAR_CARRIAGE_RETURN) || (Key.UnicodeChar == CHAR_LINEFEED)) {
      break;
    }

    if ((Key.UnicodeChar == CHAR_BACKSPACE) && (Length > 0)) {
      --Length;
    } else if ((Key.UnicodeChar >= 0x20) && (Length < kMaxLength)) {
      Buffer[Length++] = Key.UnicodeChar;
    }
  }

  Buffer[Length] = 0;
  Print (u"\n"_s);
  return Length;
}

EFI_STATUS
AskAdminPassword (
  VOID
  )
{
  PasswordStore  Store;

  ReadPasswordStore (Store);

  const StoredPassword  &Stored = Store.Slots[0];

  if (Stored.Set == 0) {
    return EFI_SUCCESS;
  }

  EFI_STATUS  Status = EFI_ACCESS_DENIED;
  for (UINTN Attempt = 0; Attempt < kMaxAttempts; ++Attempt) {
    Print (u"Enter administrator password: "_s);
    CHAR16   Typed[kMaxLength + 1];
    BOOLEAN  Abandoned;
    UINTN    Length  = ReadPassword (Typed, &Abandoned);
    BOOLEAN  Correct = !Abandoned && PasswordMatches (Stored, Typed, Length);
    ZeroMem (Typed, sizeof (Typed));
    if (Correct) {
      Status = EFI_SUCCESS;
      break;
    }

    if (Abandoned) {
      break;
    }

    Print (u"Invalid password\n"_s);
  }

  ZeroMem (&Store, sizeof (Store));
  Trace (u"[password-standin] %a\n"_s, EFI_ERROR (Status) ? "refused" : "accepted");
  return Status;
}

EFI_STATUS
EFIAPI
CheckAccess (
  VOID
  )
{
  Scenario  Password;
  ReadScenario (u"PasswordScenario"_s, Password);

  if (HasToken (Password, "grant")) {
    Trace (u"[password-standin] CheckAccess granted\n"_s);
    return EFI_SUCCESS;
  }

  if (HasToken (Password, "refuse")) {
    Trace (u"[password-standin] CheckAccess refused\n"_s);
    return EFI_ACCESS_DENIED;
  }

  return AskAdminPassword ();
}

EFI_STATUS
EFIAPI
PromptAdminPassword (
  VOID
  )
{
  return AskAdminPassword ();
}

EFI_STATUS
EFIAPI
NotProvided (
  VOID
  )
{
  return EFI_UNSUPPORTED;
}

constinit QZ_PASSWORD_CHECK_PROTOCOL  mPasswordCheck = {
  CheckAccess, NotProvided, NotProvided, NotProvided, NotProvided, PromptAdminPassword
};

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
PasswordCheckStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_HANDLE  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzPasswordCheckProtocolGuid, &StandIn::mPasswordCheck, nullptr);
}
