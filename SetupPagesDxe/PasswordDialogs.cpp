/** @file
  Password actions of the Security form set: creating, changing and
  clearing the BIOS administrator and POST power-on passwords, the
  administrator check before security defaults are restored, the clear
  password jumper check, and committing or dropping the changes the
  password service staged. Entered passwords are wiped before their
  buffers are freed.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/PasswordService.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordChangeNotify.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;
using Id   = SetupStringId;

// Runs the password prompts and passes their results to the password service, which holds changes
// until CommitSecurityChanges commits or drops them. The create and change dialogs open the
// services through PasswordServices, look up the password by name, prompt, compare the entries and
// only then call the service. A staged change is marked in gModule.PendingSecurityChange.
// AuthorizeAdministrator and CheckClearPasswordJumper stage nothing; they only decide whether the
// caller may go on.
constexpr const CHAR16  *kAdminPassword      = u"AdminPW"_s;
constexpr const CHAR16  *kPowerOnPassword    = u"PowerOnPW"_s;
constexpr const CHAR16  *kSecurityOptionsName = u"QZ_SecurityOptions"_s;
constexpr UINT16        kMaxPasswordLength   = 32;
constexpr UINT8         kPlatformQueryJumper = 1;

/// A password as the dialog returned it; wiped and freed when it goes.
class EnteredPassword {
public:
  EnteredPassword () = default;
  // Copying is ruled out because the destructor frees Chars; two owners would free the same buffer
  // twice.
  EnteredPassword (const EnteredPassword &) = delete;
  EnteredPassword &operator= (const EnteredPassword &) = delete;
  ~EnteredPassword ()
  {
    if (Chars != nullptr) {
      // The wipe covers Length characters, so Length must stay the one the dialog returned with
      // Chars. It runs on every way out of a dialog, early error returns included.
      ZeroMem (Chars, Length * sizeof (CHAR16));
      FreePool (Chars);
    }
  }

  BOOLEAN Empty () const { return (Chars == nullptr) || (Length == 0); }

  BOOLEAN SameAs (const EnteredPassword &Other) const
  {
    // Two empty entries do not count as the same, so an empty password can never pass as
    // confirmed.
    return (Length == Other.Length) && !Empty () && !Other.Empty () && (CompareMem (Chars, Other.Chars, Length * sizeof (CHAR16)) == 0);
  }

  // In bytes, as VerifyPassword is given it: 8 characters are 16.
  UINTN Size () const { return Length * sizeof (CHAR16); }

  CHAR16  *Chars  = nullptr;
  UINT16  Length  = 0;
};

template <typename Protocol>
EFI_STATUS
Locate (
  EFI_GUID  &Guid,
  Protocol  *&Interface
  )
{
  Interface = nullptr;
  return gBS->LocateProtocol (&Guid, nullptr, reinterpret_cast<VOID **>(&Interface));
}

/// The password service and dialog of one action.
struct PasswordServices {
  QZ_PASSWORD_SERVICE_PROTOCOL  *Service = nullptr;
  QZ_PASSWORD_DIALOG_PROTOCOL   *Dialog  = nullptr;

  EFI_STATUS Locate ()
  {
    // The qualified name is needed because this method hides the function template of the same
    // name.
    EFI_STATUS  Status = SetupPages::Locate (gQzPasswordServiceProtocolGuid, Service);
    return EFI_ERROR (Status) ? Status : SetupPages::Locate (gQzPasswordDialogProtocolGuid, Dialog);
  }

  /// Locate, then EFI_WRITE_PROTECTED unless the service is ready for use.
  EFI_STATUS Open ()
  {
    EFI_STATUS  Status = Locate ();

    if (EFI_ERROR (Status)) {
      return Status;
    }

    Status = Service->PasswordServiceReady ();
    // EFI_ALREADY_STARTED also counts as ready. Any other status becomes EFI_WRITE_PROTECTED, so
    // callers do not see the service's own code.
    return ((Status == EFI_SUCCESS) || (Status == EFI_ALREADY_STARTED)) ? EFI_SUCCESS : EFI_WRITE_PROTECTED;
  }

  /// GetPasswordInfo of Name: its status, whether it is set and its identifier.
  EFI_STATUS Info (const CHAR16 *Name, UINTN &Installed, UINT64 &PasswordId) const
  {
    // The identifier is the first eight bytes of this block. Since the block starts zeroed,
    // PasswordId is 0 if the service writes nothing.
    UINT8  Block[QZ_PASSWORD_INFO_SIZE] = {};
    UINTN  Size = sizeof (Block);

    Installed = 0;
    // The status goes back unchanged because CreatePasswordDialog has to tell EFI_NOT_FOUND from
    // other errors.
    EFI_STATUS  Status = Service->GetPasswordInfo (const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(u""_s), &Size, Block, &Installed);
    CopyMem (&PasswordId, Block, sizeof (PasswordId));
    return Status;
  }

  EFI_STATUS Prompt (CHAR16 *Title, SetupStringId PromptId, EnteredPassword &Entered) const
  {
    Text     PromptText{ FetchSetupString (PromptId) };
    // The array only borrows the text, so PromptText has to live until the dialog returns.
    CHAR16   *Prompts[1] = { PromptText.Get () };
    return Dialog->PromptPassword (Title, 1, Prompts, TRUE, kMaxPasswordLength, &Entered.Length, &Entered.Chars);
  }
};

VOID
NotifyPasswordChange (
  const CHAR16  *Name,
  BOOLEAN       Set
  )
{
  QZ_PASSWORD_CHANGE_NOTIFY_PROTOCOL  *Notify = nullptr;

  // The notification is optional: without the protocol the password change still stands.
  if (!EFI_ERROR (Locate (gQzPasswordChangeNotifyProtocolGuid, Notify))) {
    Notify->NotifyPasswordChange (const_cast<CHAR16 *>(Name), Set);
  }
}

/// The audio alert service when alerts are on (QZ_AudioAlert bytes 0 and 1 both set).
QZ_AUDIO_ALERT_PROTOCOL *
AudioAlerts (
  VOID
  )
{
  if (!gModule.AudioAlertRead) {
    QZ_SETUP_STORE_QZ_AudioAlert  Setting = {};
    UINTN                         Size    = sizeof (Setting);
    // Set before the result is known, so the variable is read once per boot of the driver and a
    // failed read keeps alerts off.
    gModule.AudioAlertRead = TRUE;
    gModule.AudioAlertsOn  = !EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"QZ_AudioAlert"_s), &gQzPlatformVariableGuid, nullptr, &Size, &Setting)) &&
                             (Setting.AlertsDuringBoot != 0) && (Setting.AudioSupported != 0);
  }

  // Unlike the setting, the protocol is looked up again on each call until it is found, so a
  // service installed later is still picked up.
  if (gModule.AudioAlerts == nullptr) {
    Locate (gQzAudioAlertProtocolGuid, gModule.AudioAlerts);
  }

  return gModule.AudioAlertsOn ? gModule.AudioAlerts : nullptr;
}

/**
  TRUE while a system management command is in progress. Only a variable
  with boot-service access alone counts: the operating system can create
  and write only variables with runtime access, and those must never open
  the administrator gate.
**/
BOOLEAN
SystemManagementCommandInProgress (
  VOID
  )
{
  UINT8   Value      = 0;
  UINTN   Size       = sizeof (Value);
  UINT32  Attributes = 0;

  // A missing variable, or one larger than the single byte offered, makes the read fail and gives
  // FALSE.
  return !EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"SmcInProgress"_s), &gQzPlatformVariableGuid, &Attributes, &Size, &Value)) &&
         (Value != 0) && ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0);
}

struct PasswordTexts {
  SetupStringId  CreateTitle;
  SetupStringId  FirstPrompt;
  SetupStringId  ChangeTitle;
};

PasswordTexts
TextsOf (
  const CHAR16  *Name
  )
{
  if (StrCmp (Name, kAdminPassword) == 0) {
    return { Id::AdminPassword, Id::EnterAdminPassword, Id::ChangeAdminPassword };
  }

  if (StrCmp (Name, kPowerOnPassword) == 0) {
    return { Id::PowerOnPassword, Id::EnterPowerOnPassword, Id::ChangePowerOnPassword };
  }

  // An unknown name gets empty texts, not an error, so the dialogs still run for it.
  return { Id::Empty, Id::Empty, Id::Empty };
}

} // namespace

EFI_STATUS
CreatePasswordDialog (
  IN CONST CHAR16  *Name
  )
{
  PasswordServices  Services;
  EFI_STATUS        Status = Services.Open ();

  if (EFI_ERROR (Status)) {
    return Status;
  }

  PasswordTexts  Texts = TextsOf (Name);
  UINTN          Installed  = 0;
  UINT64         PasswordId = 0;

  // Only EFI_NOT_FOUND together with a count of 0 lets the dialog go on. Success with a count of
  // 0, or any other error, also ends in EFI_ALREADY_STARTED.
  if ((Services.Info (Name, Installed, PasswordId) != EFI_NOT_FOUND) || (Installed != 0)) {
    return EFI_ALREADY_STARTED;
  }

  Text             Title{ FetchSetupString (Texts.CreateTitle) };
  EnteredPassword  First;
  EnteredPassword  Confirm;

  Status = Services.Prompt (Title.Get (), Texts.FirstPrompt, First);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Services.Prompt (Title.Get (), Id::ConfirmPassword, Confirm);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Entry mistakes are shown to the user and returned as EFI_SUCCESS, with nothing staged; error
  // codes are left for the services and the prompts.
  if (First.Empty () || Confirm.Empty ()) {
    ShowSetupMessage (Texts.CreateTitle, Id::Ok, { Id::PasswordEmpty });
    return EFI_SUCCESS;
  }

  if (!First.SameAs (Confirm)) {
    ShowSetupMessage (Texts.CreateTitle, Id::Ok, { Id::PasswordsDiffer });
    return EFI_SUCCESS;
  }

  UINT32  Result = MAX_UINT32;

  Status = Services.Service->SetPassword (const_cast<CHAR16 *>(Name), First.Chars, &Result);
  if (Status == EFI_SECURITY_VIOLATION) {
    // The service turned the password down by its rules, so the user is shown them. The status is
    // still returned to the caller.
    ShowPasswordPolicy ();
  } else if (Status == EFI_SUCCESS) {
    gModule.PendingSecurityChange = TRUE;
    NotifyPasswordChange (Name, TRUE);
  }

  return Status;
}

EFI_STATUS
ChangePasswordDialog (
  IN CONST CHAR16  *Name
  )
{
  PasswordServices  Services;
  EFI_STATUS        Status = Services.Open ();

  if (EFI_ERROR (Status)) {
    return Status;
  }

  SetupStringId    TitleId = TextsOf (Name).ChangeTitle;
  Text             Title{ FetchSetupString (TitleId) };
  EnteredPassword  Old;

  // The old password is asked for before the lookup, so the prompt appears even if no password is
  // set.
  Status = Services.Prompt (Title.Get (), Id::EnterOldPassword, Old);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN   Installed  = 0;
  UINT64  PasswordId = 0;

  Status = Services.Info (Name, Installed, PasswordId);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // A password that is not set, an empty entry and a wrong one all give the same message. The
  // order matters: VerifyPassword is reached only with an installed password and a filled buffer.
  if ((Installed != 1) || Old.Empty () ||
      !Services.Service->VerifyPassword (PasswordId, TRUE, nullptr, Old.Chars, Old.Size ()))
  {
    ShowSetupMessage (TitleId, Id::Ok, { Id::InvalidPassword });
    return EFI_SUCCESS;
  }

  EnteredPassword  New;
  EnteredPassword  Confirm;

  Status = Services.Prompt (Title.Get (), Id::EnterNewPassword, New);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Services.Prompt (Title.Get (), Id::ConfirmPassword, Confirm);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (New.Empty ()) {
    //
    // Both new entries left empty clear the password.
    //
    if (!Confirm.Empty ()) {
      // Only the second entry was filled, which is a mismatch and must not clear the password.
      ShowSetupMessage (TitleId, Id::Ok, { Id::PasswordsDiffer });
    } else if (Services.Service->ClearPassword (PasswordId)) {
      gModule.PendingSecurityChange = TRUE;
      NotifyPasswordChange (Name, FALSE);
    }

    return EFI_SUCCESS;
  }

  // A filled new entry with an empty confirmation ends here too, since SameAs is false for an
  // empty side.
  if (!New.SameAs (Confirm)) {
    ShowSetupMessage (TitleId, Id::Ok, { Id::PasswordsDiffer });
    return EFI_SUCCESS;
  }

  // The old password goes along with the new one, so Old has to stay alive up to this call.
  Status = Services.Service->ChangePassword (PasswordId, TRUE, Old.Chars, New.Chars);
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowPasswordPolicy ();
  } else if (Status == EFI_ACCESS_DENIED) {
    ShowSetupMessage (TitleId, Id::Ok, { Id::InvalidPassword });
  } else {
    gModule.PendingSecurityChange = TRUE;
  }

  return Status;
}

EFI_STATUS
CheckClearPasswordJumper (
  VOID
  )
{
  QZ_SETUP_STORE_QZ_SecurityOptions  Options = {};
  // The browser's copy is read, not the stored variable, so a choice the user has not saved yet
  // already counts.
  EFI_STATUS                         Result  = HiiGetBrowserData (
                                                 &gQzPlatformVariableGuid,
                                                 kSecurityOptionsName,
                                                 sizeof (Options),
                                                 reinterpret_cast<UINT8 *>(&Options)
                                                 ) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  // Starts at 0, so a query that writes nothing is taken as the jumper being in place.
  UINT8                              JumperRemoved = 0;

  SendPlatformQuery (kPlatformQueryJumper, &JumperRemoved);
  // The message needs all three: jumper removed, option at 1 and options read. If the read failed,
  // the function returns EFI_INVALID_PARAMETER without a message.
  if ((JumperRemoved != 0) && (Options.ClearPasswordJumper == 1) && !EFI_ERROR (Result)) {
    ShowSetupMessage (Id::JumperError, Id::Confirm, { Id::JumperRemoved, Id::JumperReplace, Id::JumperBlank });
    return EFI_INVALID_PARAMETER;
  }

  return Result;
}

EFI_STATUS
CreatePasswordWithJumperCheck (
  IN CONST CHAR16  *Name
  )
{
  if (CheckClearPasswordJumper () != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }

  return CreatePasswordDialog (Name);
}

BOOLEAN
AuthorizeAdministrator (
  VOID
  )
{
  // Checked first, so a command in progress passes without a prompt.
  if (SystemManagementCommandInProgress ()) {
    return TRUE;
  }

  PasswordServices  Services;
  UINTN             Installed  = 0;
  UINT64            PasswordId = 0;

  //
  // Without the password service there is no administrator password.
  //
  if (EFI_ERROR (Services.Locate ()) || EFI_ERROR (Services.Info (kAdminPassword, Installed, PasswordId)) || (Installed != 1)) {
    return TRUE;
  }

  Text             Title{ FetchSetupString (Id::AdminPassword) };
  EnteredPassword  Entered;
  EFI_STATUS       Status = Services.Prompt (Title.Get (), Id::EnterAdminPassword, Entered);

  // Cancelling is a refusal without message or sound, as no password was tried.
  if (Status == EFI_ABORTED) {
    return FALSE;
  }

  // Any other prompt error counts as a wrong password and reaches the message below, but stays
  // silent because Alerts is null then.
  BOOLEAN                  Correct = !EFI_ERROR (Status) && !Entered.Empty () &&
                                     Services.Service->VerifyPassword (PasswordId, TRUE, nullptr, Entered.Chars, Entered.Size ());
  QZ_AUDIO_ALERT_PROTOCOL  *Alerts = EFI_ERROR (Status) ? nullptr : AudioAlerts ();

  if (Correct) {
    if (Alerts != nullptr) {
      Alerts->SignalSuccess ();
    }

    return TRUE;
  }

  if (Alerts != nullptr) {
    Alerts->SignalFailure ();
  }

  ShowSetupMessage (Id::AdminPassword, Id::Ok, { Id::InvalidPassword });
  return FALSE;
}

VOID
CommitSecurityChanges (
  IN BOOLEAN  Commit
  )
{
  QZ_PASSWORD_SERVICE_PROTOCOL  *Service = nullptr;

  if (EFI_ERROR (Locate (gQzPasswordServiceProtocolGuid, Service))) {
    return;
  }

  // Has to be read before CommitChanges, which may alter it; the comparison below needs both
  // values.
  UINT8  Before = GetSecurityState ();

  Service->CommitChanges (Commit);
  // Only a move from 1 to 0 goes on to refresh the form; 1 to 1 or 0 to 0 returns here.
  if ((Before != 1) || (GetSecurityState () != 0)) {
    return;
  }

  //
  // The service changed the security settings: the form shows them.
  //
  VOID   *Data = nullptr;
  UINTN  Size  = 0;

  if (!EFI_ERROR (GetVariable2 (kSecurityOptionsName, &gQzPlatformVariableGuid, &Data, &Size))) {
    // A shorter variable is left alone, since copying the whole structure would read past its
    // buffer. Of a longer one only the structure's size is used.
    if (Size >= sizeof (QZ_SETUP_STORE_QZ_SecurityOptions)) {
      // The browser keeps its own copy, so without this the form would show the old options and a
      // later save could write them back.
      HiiSetBrowserData (&gQzPlatformVariableGuid, kSecurityOptionsName, sizeof (QZ_SETUP_STORE_QZ_SecurityOptions), static_cast<UINT8 *>(Data), nullptr);
    }

    // GetVariable2 allocated the buffer, so it is freed whether or not its size was usable.
    FreePool (Data);
  }
}

} // namespace SetupPages
