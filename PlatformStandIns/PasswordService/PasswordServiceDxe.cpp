/** @file
  Stand-in of the platform's password service, password dialog, password
  change notification and audio alerts, for OVMF. Not product code.

  Passwords live in the password store (PasswordStore.h) as salted PBKDF2
  hashes; changes are staged in memory and written or dropped by
  CommitChanges. New passwords must meet the policy in QZ_SecurityOptions
  (minimum length, symbol, number, upper and lower case, spaces). Salts come
  from EFI_RNG_PROTOCOL; without it the service is not ready and no
  password can be set. An already installed password service (the
  pre-boot authentication stand-in) keeps its pre-boot data member.

  The dialog reads passwords from the console without echo (ESC escapes)
  and shows messages until ENTER. Scenario variable "PasswordScenario":
  not-ready  PasswordServiceReady answers EFI_NOT_READY.
**/

#include "../Include/PasswordStore.h"
#include "../Include/StandInScenario.h"

extern "C" {
#include <Protocol/PasswordService.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordChangeNotify.h>
#include <Guid/QzBootSettings.h>
#include <Protocol/AudioAlert.h>
#include <Guid/SetupVariables.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/HiiLib.h>
#include <Library/RngLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

constexpr UINTN  kMaxPassword = 32;

// Set, change and clear edit Working at once, and verification reads it too, so staged changes
// count before they are saved; CommitChanges decides whether they reach the variable.
struct ServiceState {
  PasswordStore  Working;     ///< committed store plus staged changes
  QZ_PASSWORD_SERVICE_PROTOCOL  *Previous;
};

constinit ServiceState  gService{};

/// Slot of a password name or identifier (1 admin, 2 power-on); -1 when unknown.
INTN
SlotOf (
  CONST CHAR16  *Name
  )
{
  if (StrCmp (Name, u"AdminPW"_s) == 0) {
    return 0;
  }

  return (StrCmp (Name, u"PowerOnPW"_s) == 0) ? 1 : -1;
}

StoredPassword *
Slot (
  UINT64  Id
  )
{
  // Identifiers start at 1 and slots at 0, so 2 maps to Slots[1]. The range test comes first
  // because 0 - 1 would wrap.
  return ((Id == 1) || (Id == 2)) ? &gService.Working.Slots[Id - 1] : nullptr;
}

/// The policy of QZ_SecurityOptions; defaults (8 characters) when it is missing.
BOOLEAN
MeetsPolicy (
  CONST CHAR16  *Password
  )
{
  QZ_SETUP_STORE_QZ_SecurityOptions  Options = {};
  UINTN                              Size    = sizeof (Options);

  // Any read error takes this path, also a variable larger than the structure. Options started
  // zeroed, so the defaults demand no symbol, number or letter case.
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"QZ_SecurityOptions"_s), &gQzPlatformVariableGuid, nullptr, &Size, &Options))) {
    Options.MinPasswordLength = 8;
    Options.SpacesAllowed     = 1;
  }

  BOOLEAN  Symbol = FALSE, Number = FALSE, Upper = FALSE, Lower = FALSE, Space = FALSE;
  // The scan stops after 33 characters: a longer string yields 33 and fails the length test at the
  // end.
  UINTN    Length = StrnLenS (Password, kMaxPassword + 1);

  for (UINTN Index = 0; Index < Length; ++Index) {
    CHAR16  C = Password[Index];
    Number |= (C >= L'0') && (C <= L'9');
    Upper  |= (C >= L'A') && (C <= L'Z');
    Lower  |= (C >= L'a') && (C <= L'z');
    Space  |= (C == L' ');
    // Symbols are the printable ASCII characters other than space, digits and letters. Anything
    // from 0x7F up adds to the length but satisfies no class.
    Symbol |= (C > L' ') && (C < 0x7F) && !((C >= L'0') && (C <= L'9')) && !((C >= L'A') && (C <= L'Z')) && !((C >= L'a') && (C <= L'z'));
  }

  // A class is demanded just when its option is non-zero. Under the defaults "pass word" passes
  // with 9 characters and an allowed space, though it has no digit.
  return (Length >= Options.MinPasswordLength) && (Length <= kMaxPassword) &&
         (Symbol || (Options.SymbolRequired == 0)) && (Number || (Options.NumberRequired == 0)) &&
         (Upper || (Options.UpperCaseRequired == 0)) && (Lower || (Options.LowerCaseRequired == 0)) &&
         (!Space || (Options.SpacesAllowed != 0));
}

// Builds the new entry aside and copies it into the slot last, so a policy, random number or hash
// failure leaves the earlier password in place. It changes memory alone; CommitChanges saves it.
EFI_STATUS
Store (
  StoredPassword  &Slot,
  CONST CHAR16    *Password
  )
{
  if (!MeetsPolicy (Password)) {
    return EFI_SECURITY_VIOLATION;
  }

  StoredPassword  New = { 1, {}, {} };

  // GetRandomNumber128 fills 16 bytes, so each password set gets a fresh salt. StrLen is bounded
  // here because MeetsPolicy has already limited the string to 32 characters.
  if (EFI_ERROR (GetRandomNumber128 (reinterpret_cast<UINT64 *>(New.Salt))) ||
      !HashPassword (Password, StrLen (Password), New.Salt, New.Hash))
  {
    return EFI_NOT_READY;
  }

  Slot = New;
  ZeroMem (&New, sizeof (New));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SetPassword (CHAR16 *Name, CHAR16 *Password, UINT32 *Result)
{
  INTN  Index = SlotOf (Name);

  if ((Index < 0) || (Password == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_STATUS  Status = Store (gService.Working.Slots[Index], Password);
  if (!EFI_ERROR (Status)) {
    *Result = 0;
  }

  return Status;
}

// The old password is matched against Working, so after a staged change it is the staged one that
// must be given. A mismatch is reported before the new password is looked at.
EFI_STATUS EFIAPI
ChangePassword (UINT64 Id, BOOLEAN, CHAR16 *Old, CHAR16 *New)
{
  StoredPassword  *Stored = Slot (Id);

  if ((Stored == nullptr) || (Old == nullptr) || (New == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!PasswordMatches (*Stored, Old, StrLen (Old))) {
    return EFI_ACCESS_DENIED;
  }

  return Store (*Stored, New);
}

BOOLEAN EFIAPI
ClearPassword (UINT64 Id)
{
  StoredPassword  *Stored = Slot (Id);

  if (Stored == nullptr) {
    return FALSE;
  }

  ZeroMem (Stored, sizeof (*Stored));
  return TRUE;
}

// Size counts bytes while PasswordMatches takes characters, so 16 becomes 8.
BOOLEAN EFIAPI
VerifyPassword (UINT64 Id, BOOLEAN, VOID *, CHAR16 *Password, UINTN Size)
{
  StoredPassword  *Stored = Slot (Id);

  return (Stored != nullptr) && PasswordMatches (*Stored, Password, Size / sizeof (CHAR16));
}

EFI_STATUS EFIAPI
GetPreBootAuthData (VOID **Data, UINTN *Size)
{
  if ((gService.Previous != nullptr) && (gService.Previous->GetPreBootAuthData != nullptr)) {
    return gService.Previous->GetPreBootAuthData (Data, Size);
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
GetPasswordInfo (CHAR16 *Name, CHAR16 *, UINTN *Size, VOID *Info, UINTN *Installed)
{
  INTN  Index = SlotOf (Name);

  if ((Index < 0) || (Size == nullptr) || (*Size < sizeof (UINT64)) || (Info == nullptr) || (Installed == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // Reports the identifier the other calls take, so PowerOnPW at index 1 gives 2. Info and
  // *Installed are filled before the status is chosen, so EFI_NOT_FOUND still delivers both.
  UINT64  Id = static_cast<UINT64>(Index) + 1;

  ZeroMem (Info, *Size);
  CopyMem (Info, &Id, sizeof (Id));
  *Installed = gService.Working.Slots[Index].Set;
  return (*Installed == 1) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
Ready ()
{
  Scenario  Password;
  VOID      *Rng = nullptr;

  ReadScenario (u"PasswordScenario"_s, Password);
  // The generator is looked up just to see that it exists, as Store can't make a salt without it;
  // nothing is drawn from it here.
  if (HasToken (Password, "not-ready") || EFI_ERROR (gBS->LocateProtocol (&gEfiRngProtocolGuid, nullptr, &Rng))) {
    return EFI_NOT_READY;
  }

  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CommitChanges (BOOLEAN Commit)
{
  if (!Commit) {
    ReadPasswordStore (gService.Working);
    return EFI_SUCCESS;
  }

  //
  // A store the firmware did not write (other attributes) is replaced.
  //
  PasswordStore  Current;
  // SetVariable with size 0 deletes the variable. That has to come first, since writing an
  // existing variable with different attributes is refused.
  if (!ReadPasswordStore (Current)) {
    gRT->SetVariable (const_cast<CHAR16 *>(kPasswordStoreName), &gQzStandInScenarioGuid, 0, 0, nullptr);
  }

  ZeroMem (&Current, sizeof (Current));
  // The whole store goes out in one write. If it fails, Working still holds the staged changes and
  // the commit can be repeated.
  EFI_STATUS  Status = gRT->SetVariable (
                              const_cast<CHAR16 *>(kPasswordStoreName),
                              &gQzStandInScenarioGuid,
                              kPasswordStoreAttributes,
                              sizeof (gService.Working),
                              &gService.Working
                              );
  Print (u"[password-service] commit: %r\n"_s, Status);
  return Status;
}

EFI_STATUS EFIAPI
Unused ()
{
  return EFI_UNSUPPORTED;
}

constinit QZ_PASSWORD_SERVICE_PROTOCOL  gServiceProtocol = {
  SetPassword, ChangePassword, ClearPassword, VerifyPassword, Unused, Unused, GetPreBootAuthData,
  GetPasswordInfo, Unused, Unused, Unused, Unused, Unused, Ready, CommitChanges
};

// ---------------------------------------------------------------- dialog

EFI_INPUT_KEY
WaitKey (
  VOID
  )
{
  EFI_INPUT_KEY  Key = {};
  UINTN          Index;

  do {
    gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
  } while (EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key)));

  return Key;
}

// Nothing is echoed, and just the first prompt is shown. A typed password comes back in pool
// memory the caller frees. Enter with nothing typed returns EFI_SUCCESS with *Password null and
// *Length 0, so callers must test the pointer, not the status alone.
EFI_STATUS EFIAPI
PromptPassword (CHAR16 *Title, UINT8 Count, CHAR16 **Prompts, BOOLEAN, UINT16 MaxLength, UINT16 *Length, CHAR16 **Password)
{
  CHAR16  Typed[kMaxPassword + 1] = {};
  UINT16  Chars = 0;
  UINT16  Limit = (MaxLength < kMaxPassword) ? MaxLength : static_cast<UINT16>(kMaxPassword);

  *Length   = 0;
  *Password = nullptr;
  Print (u"\n[password-dialog] %s: %s: "_s, Title, ((Count > 0) && (Prompts[0] != nullptr)) ? Prompts[0] : u""_s);
  for ( ; ; ) {
    EFI_INPUT_KEY  Key = WaitKey ();
    if (Key.ScanCode == SCAN_ESC) {
      ZeroMem (Typed, sizeof (Typed));
      return EFI_ABORTED;
    }

    if ((Key.UnicodeChar == CHAR_CARRIAGE_RETURN) || (Key.UnicodeChar == CHAR_LINEFEED)) {
      break;
    }

    if ((Key.UnicodeChar == CHAR_BACKSPACE) && (Chars > 0)) {
      // Clearing the removed character keeps the rest of Typed zero and the text terminated; Limit
      // is at most 32, so the 33rd element stays 0.
      Typed[--Chars] = 0;
    } else if ((Key.UnicodeChar >= L' ') && (Chars < Limit)) {
      Typed[Chars++] = Key.UnicodeChar;
    }
  }

  if (Chars > 0) {
    *Password = static_cast<CHAR16 *>(AllocateCopyPool ((Chars + 1) * sizeof (CHAR16), Typed));
    *Length   = (*Password != nullptr) ? Chars : 0;
  }

  ZeroMem (Typed, sizeof (Typed));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ShowMessage (CHAR16 *Title, UINT8 Count, CHAR16 **Lines, BOOLEAN, CHAR16 **Button, UINT16, VOID *)
{
  Print (u"\n[password-dialog] %s\n"_s, Title);
  for (UINT8 Index = 0; Index < Count; ++Index) {
    Print (u"[password-dialog]   %s\n"_s, Lines[Index]);
  }

  Print (u"[password-dialog] [%s]\n"_s, ((Button != nullptr) && (Button[0] != nullptr)) ? Button[0] : u""_s);
  // A carriage return alone closes the message; a line feed, which PromptPassword accepts,
  // doesn't.
  while (WaitKey ().UnicodeChar != CHAR_CARRIAGE_RETURN) {
  }

  return EFI_SUCCESS;
}

constinit QZ_PASSWORD_DIALOG_PROTOCOL  gDialogProtocol = { PromptPassword, ShowMessage };

/// What the platform does when a password is set or cleared: it marks the
/// password in SetupMiscMemFlags (byte 1 administrator, byte 2 power-on),
/// in the variable and in the forms browser's copy of an open form set.
VOID
EFIAPI
PasswordChanged (
  IN CHAR16   *Name,
  IN BOOLEAN  Set
  )
{
  Print (u"[password-notify] %s %a\n"_s, Name, Set ? "set" : "cleared");

  // 0 stands for an unknown name, which works because byte 0 of the flags belongs to neither
  // password.
  UINTN  Byte = (StrCmp (Name, u"AdminPW"_s) == 0) ? 1 : ((StrCmp (Name, u"PowerOnPW"_s) == 0) ? 2 : 0);
  if (Byte == 0) {
    return;
  }

  CHAR16  FlagsName[] = { 'S', 'e', 't', 'u', 'p', 'M', 'i', 's', 'c', 'M', 'e', 'm', 'F', 'l', 'a', 'g', 's', 0 };
  UINT8   Flags[5]    = {};
  UINTN   Size        = sizeof (Flags);
  // Read, change one byte, write back: the other four keep their values. If the variable is
  // missing, Flags stays all zero and the write creates it.
  gRT->GetVariable (FlagsName, &gQzPlatformVariableGuid, nullptr, &Size, Flags);
  Flags[Byte] = Set ? 1 : 0;
  gRT->SetVariable (FlagsName, &gQzPlatformVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                    sizeof (Flags), Flags);
  // An open form works on the browser's copy; without this it would go on showing the old flags
  // and could write them back when saved.
  HiiSetBrowserData (&gQzPlatformVariableGuid, FlagsName, sizeof (Flags), Flags, nullptr);
}

constinit QZ_PASSWORD_CHANGE_NOTIFY_PROTOCOL  gNotifyProtocol = { Unused, PasswordChanged };

constinit QZ_AUDIO_ALERT_PROTOCOL  gAudioProtocol = {
  []() EFIAPI { Print (u"[audio-alert] failure\n"_s); },
  []() EFIAPI { Print (u"[audio-alert] success\n"_s); },
};

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
PasswordServiceStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;
  // Has to precede the installs below, since from then on callers can reach Working.
  ReadPasswordStore (gService.Working);

  EFI_HANDLE  Handle = nullptr;
  EFI_STATUS  Status = gBS->InstallMultipleProtocolInterfaces (
                              &Handle,
                              &gQzPasswordDialogProtocolGuid, &gDialogProtocol,
                              &gQzPasswordChangeNotifyProtocolGuid, &gNotifyProtocol,
                              &gQzAudioAlertProtocolGuid, &gAudioProtocol,
                              nullptr
                              );
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // One password service: an installed one hands its pre-boot data on.
  //
  UINTN       Count    = 0;
  EFI_HANDLE  *Handles = nullptr;

  if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gQzPasswordServiceProtocolGuid, nullptr, &Count, &Handles)) && (Count > 0)) {
    EFI_HANDLE  Owner = Handles[0];
    FreePool (Handles);
    gBS->HandleProtocol (Owner, &gQzPasswordServiceProtocolGuid, reinterpret_cast<VOID **>(&gService.Previous));
    // Previous must be set before this call: reinstalling notifies drivers waiting on the
    // protocol, and they may ask for the pre-boot data at once. It is also the old interface the
    // call needs to find what to swap.
    return gBS->ReinstallProtocolInterface (Owner, &gQzPasswordServiceProtocolGuid, gService.Previous, &gServiceProtocol);
  }

  // Handle was filled in by the first install, so the service joins the other three protocols on
  // that handle.
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzPasswordServiceProtocolGuid, &gServiceProtocol, nullptr);
}
