/** @file
  Stand-ins of the outside services of the setup dialogs, for host tests.
**/

#include "DialogStandIns.h"

extern "C" {
#include <Protocol/PasswordService.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordChangeNotify.h>
#include <Protocol/AudioAlert.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <Protocol/MenuPresentation.h>

#include <cstring>

namespace DialogStandIns {
namespace {

// Fakes the password service, password dialog, change notification, audio alerts and menu
// presentation with plain functions that all work on this one state. A test scripts entries and
// statuses through Get, installs the protocols it needs, runs the dialog code and reads back the
// recorded calls, messages and sounds. Password changes wait in Staged and reach Committed through
// CommitChanges with TRUE. Typed text goes out in pool buffers noted in HandedOut; their bytes at
// release are captured once WatchFreedBuffers has hooked FreePool.
State            gState;
// Null until WatchFreedBuffers saves the original service here; it lives outside State, so Reset
// does not lose it.
EFI_FREE_POOL    gRealFreePool;

// The index is the password id, so slot 0 keeps ids one-based and means no password.
const std::u16string  kNames[] = { u"", u"AdminPW", u"PowerOnPW" };

std::u16string
NameOf (UINT64 Id)
{
  // An id such as 0 or 3 gives an empty name instead of reading past the table.
  return (Id >= 1 && Id <= 2) ? kNames[Id] : std::u16string ();
}

std::u16string
Text (const CHAR16 *Chars, std::size_t Length)
{
  // Length counts characters, not bytes, and no terminator is looked for.
  return std::u16string (reinterpret_cast<const char16_t *>(Chars), Length);
}

CHAR16 *
HandOut (const std::u16string &Text)
{
  // The terminator is counted too: "abc" takes (3 + 1) * 2 = 8 bytes, and all 8 are later kept in
  // FreedContents.
  std::size_t  Size = (Text.size () + 1) * sizeof (CHAR16);
  CHAR16       *Buffer = nullptr;

  EXPECT_EQ (gBS->AllocatePool (EfiBootServicesData, Size, reinterpret_cast<VOID **>(&Buffer)), EFI_SUCCESS);
  std::memcpy (Buffer, Text.c_str (), Size);
  gState.HandedOut[Buffer] = Size;
  return Buffer;
}

/// The next scripted answer; a missing one is a test fault and escapes.
Entry
NextEntry ()
{
  if (gState.Entries.empty ()) {
    ADD_FAILURE () << "the dialog asked for more entries than the test scripted";
    // An error status with no text makes both input functions hand back a null buffer.
    return Entry{ EFI_ABORTED, std::nullopt };
  }

  Entry  Next = gState.Entries.front ();
  gState.Entries.pop_front ();
  return Next;
}

// ---------------------------------------------------------------- password service

EFI_STATUS EFIAPI
SetPassword (CHAR16 *Name, CHAR16 *Password, UINT32 *Result)
{
  gState.ServiceCalls.push_back ("Set " + Emu::Utf8 (Emu::U16 (Name)));
  // The caller has to preset the result to all ones, so that the 0 written on success is known to
  // come from here.
  EXPECT_EQ (*Result, 0xFFFFFFFFu);
  // A policy failure leaves before anything is staged and leaves the result as the caller set it.
  if (gState.PolicyStatus != EFI_SUCCESS) {
    return gState.PolicyStatus;
  }

  gState.Staged[Emu::U16 (Name)] = Emu::U16 (Password);
  *Result = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChangePassword (UINT64 Id, BOOLEAN Staged, CHAR16 *Old, CHAR16 *New)
{
  gState.ServiceCalls.push_back ("Change " + Emu::Utf8 (NameOf (Id)));
  EXPECT_TRUE (Staged);
  // The old password is checked against the effective one, so after a staged change the new text
  // must be given. An absent password equals no string and is denied as well. This check comes
  // before the policy, so a wrong old password wins over PolicyStatus.
  if (Password (NameOf (Id)) != Emu::U16 (Old)) {
    return EFI_ACCESS_DENIED;
  }

  if (gState.PolicyStatus != EFI_SUCCESS) {
    return gState.PolicyStatus;
  }

  gState.Staged[NameOf (Id)] = Emu::U16 (New);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI
ClearPassword (UINT64 Id)
{
  gState.ServiceCalls.push_back ("Clear " + Emu::Utf8 (NameOf (Id)));
  // Storing nullopt hides the committed value; erasing the entry would let Password fall back to
  // it.
  gState.Staged[NameOf (Id)] = std::nullopt;
  return TRUE;
}

BOOLEAN EFIAPI
VerifyPassword (UINT64 Id, BOOLEAN Staged, VOID *Reserved, CHAR16 *Password, UINTN Size)
{
  gState.ServiceCalls.push_back ("Verify " + Emu::Utf8 (NameOf (Id)));
  EXPECT_TRUE (Staged);
  EXPECT_EQ (Reserved, nullptr);
  // The qualified name is needed because the parameter Password hides the function.
  std::optional<std::u16string>  Stored = DialogStandIns::Password (NameOf (Id));
  // Size is in bytes without the terminator: a stored "abc" matches only with 6. The sizes are
  // compared first, so Text never reads a length that differs from the stored one.
  return Stored.has_value () && (Stored->size () * sizeof (CHAR16) == Size) && (Text (Password, Size / sizeof (CHAR16)) == *Stored);
}

EFI_STATUS EFIAPI
GetPasswordInfo (CHAR16 *Name, CHAR16 *Empty, UINTN *Size, VOID *Info, UINTN *Installed)
{
  EXPECT_EQ (Emu::U16 (Empty), u"");
  EXPECT_EQ (*Size, QZ_PASSWORD_INFO_SIZE);
  std::u16string  Wanted = Emu::U16 (Name);
  UINT64          Id     = (Wanted == kNames[1]) ? 1 : (Wanted == kNames[2]) ? 2 : 0;

  // Filler rather than zeros behind the id makes a caller that relies on any other field of the
  // record notice.
  std::memset (Info, 0xA5, *Size);
  std::memcpy (Info, &Id, sizeof (Id));
  *Installed = (Id != 0) && Password (Wanted).has_value () ? 1 : 0;
  return (*Installed == 1) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
Ready ()
{
  return gState.ReadyStatus;
}

EFI_STATUS EFIAPI
CommitChanges (BOOLEAN Commit)
{
  gState.ServiceCalls.push_back (Commit ? "Commit 1" : "Commit 0");
  if (Commit) {
    for (auto &[Name, Value] : gState.Staged) {
      // A staged clear removes the committed entry, so Password then reports none.
      if (Value.has_value ()) {
        gState.Committed[Name] = *Value;
      } else {
        gState.Committed.erase (Name);
      }
    }
  }

  // Runs for both answers: with FALSE this is what discards the staged changes.
  gState.Staged.clear ();
  // The callback comes last and so sees the final passwords with nothing staged.
  if (gState.OnCommit) {
    gState.OnCommit (Commit != FALSE);
  }

  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Unused ()
{
  ADD_FAILURE () << "a password service member the setup pages do not use was called";
  return EFI_UNSUPPORTED;
}

// Needs its own function because this slot's type takes two parameters, which Unused does not
// have.
EFI_STATUS EFIAPI
PreBootAuthData (VOID **, UINTN *)
{
  return Unused ();
}

// Members are filled by position, so the order must follow the protocol structure.
QZ_PASSWORD_SERVICE_PROTOCOL  gService = {
  SetPassword, ChangePassword, ClearPassword, VerifyPassword, Unused, Unused, PreBootAuthData,
  GetPasswordInfo, Unused, Unused, Unused, Unused, Unused, Ready, CommitChanges
};

// ---------------------------------------------------------------- password dialog

EFI_STATUS EFIAPI
PromptPassword (CHAR16 *Title, UINT8 Count, CHAR16 **Prompts, BOOLEAN Masked, UINT16 MaxLength, UINT16 *Length, CHAR16 **Password)
{
  EXPECT_EQ (Count, 1);
  EXPECT_TRUE (Masked);
  EXPECT_EQ (MaxLength, 32);
  gState.Prompts.push_back (Emu::U16 (Title) + u"|" + Emu::U16 (Prompts[0]));

  Entry  Answer = NextEntry ();
  *Length   = 0;
  *Password = nullptr;
  // A scripted empty string still yields a buffer holding just the terminator with length 0, while
  // nullopt yields a null pointer.
  if (!EFI_ERROR (Answer.Status) && Answer.Text.has_value ()) {
    *Length   = static_cast<UINT16>(Answer.Text->size ());
    *Password = HandOut (*Answer.Text);
  }

  return Answer.Status;
}

EFI_STATUS EFIAPI
ShowMessage (CHAR16 *Title, UINT8 Count, CHAR16 **Lines, BOOLEAN Wait, CHAR16 **Button, UINT16 Reserved1, VOID *Reserved2)
{
  EXPECT_TRUE (Wait);
  EXPECT_EQ (Reserved1, 0);
  EXPECT_EQ (Reserved2, nullptr);
  Message  Shown{ Emu::U16 (Title), {}, {}, { Emu::U16 (Button[0]) } };
  for (UINT8 Index = 0; Index < Count; ++Index) {
    Shown.Lines.push_back (Emu::U16 (Lines[Index]));
  }

  gState.Messages.push_back (Shown);
  return EFI_SUCCESS;
}

QZ_PASSWORD_DIALOG_PROTOCOL  gDialog = { PromptPassword, ShowMessage };

// ---------------------------------------------------------------- notify, audio

QZ_PASSWORD_CHANGE_NOTIFY_PROTOCOL  gNotify = {
  Unused,
  [](CHAR16 *Name, BOOLEAN Set) EFIAPI { gState.Notifications.emplace_back (Emu::U16 (Name), Set != FALSE); },
};

QZ_AUDIO_ALERT_PROTOCOL  gAudio = {
  []() EFIAPI { gState.Sounds.push_back ("failure"); },
  []() EFIAPI { gState.Sounds.push_back ("success"); },
};

// ---------------------------------------------------------------- menu presentation

Message
PageOf (CHAR16 *Title, MenuMessageLine **Lines)
{
  Message  Page{ Emu::U16 (Title), {}, {}, {} };

  // The list ends at a null pointer and may itself be null. Lines and Kinds grow together, so
  // equal indexes belong to the same line.
  for (UINTN Index = 0; (Lines != nullptr) && (Lines[Index] != nullptr); ++Index) {
    Page.Lines.push_back (Emu::U16 (Lines[Index]->Text));
    Page.Kinds.push_back (Lines[Index]->Kind);
  }

  return Page;
}

EFI_STATUS EFIAPI
SelectFromList (CHAR16 *Title, VOID *, MenuMessageLine **Lines, MenuItem **Items, UINT8, UINT8, UINT16, UINTN *Selection, UINT8, UINT8)
{
  Message  Page = PageOf (Title, Lines);

  for (UINTN Index = 0; Items[Index] != nullptr; ++Index) {
    Page.Buttons.push_back (Emu::U16 (Items[Index]->Text));
  }

  // The first item is reported as chosen, whatever the list offers.
  gState.Messages.push_back (Page);
  *Selection = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ReadStringInput (CHAR16 *Title, UINTN, MenuMessageLine **Lines, UINTN, UINT16 MaxLength, UINT16 *Length, CHAR16 **Text)
{
  // The page is recorded before an answer is taken, so it is there even when the script has run
  // out.
  gState.Messages.push_back (PageOf (Title, Lines));
  gState.MaxLengths.push_back (MaxLength);

  Entry  Answer = NextEntry ();
  *Length = 0;
  *Text   = nullptr;
  if (!EFI_ERROR (Answer.Status) && Answer.Text.has_value ()) {
    // The box takes at most MaxLength characters.
    std::u16string  Typed = Answer.Text->substr (0, MaxLength);
    *Length = static_cast<UINT16>(Typed.size ());
    *Text   = HandOut (Typed);
  }

  return Answer.Status;
}

EFI_STATUS EFIAPI
MenuUnused ()
{
  ADD_FAILURE () << "a menu presentation member the setup pages do not use was called";
  return EFI_UNSUPPORTED;
}

QZ_MENU_PRESENTATION_PROTOCOL  gMenu = {
  MenuUnused, MenuUnused, MenuUnused, SelectFromList, ReadStringInput, MenuUnused, MenuUnused, MenuUnused, MenuUnused, nullptr
};

EFI_STATUS EFIAPI
WatchingFreePool (VOID *Buffer)
{
  // Buffers that were not handed out here go straight to the real service.
  auto  Found = gState.HandedOut.find (Buffer);

  if (Found != gState.HandedOut.end ()) {
    auto  *Bytes = static_cast<const UINT8 *>(Buffer);
    // The bytes must be copied before the real release, after which the memory may be reused.
    gState.FreedContents.emplace_back (Bytes, Bytes + Found->second);
    // The pool may give the same address to an unrelated buffer later, which must not be recorded.
    gState.HandedOut.erase (Found);
  }

  return gRealFreePool (Buffer);
}

} // namespace

State &Get () { return gState; }
// Buffers still handed out are forgotten, so their later release is not recorded; the FreePool
// hook stays in place.
void Reset () { gState = State{}; }

std::optional<std::u16string>
Password (const std::u16string &Name)
{
  auto  Staged = gState.Staged.find (Name);

  // A staged entry decides even when it holds nullopt, which means a staged clear.
  if (Staged != gState.Staged.end ()) {
    return Staged->second;
  }

  auto  Committed = gState.Committed.find (Name);
  return (Committed != gState.Committed.end ()) ? std::optional<std::u16string>(Committed->second) : std::nullopt;
}

void InstallPasswordService () { Emu::InstallProtocol (gQzPasswordServiceProtocolGuid, &gService); }
void InstallPasswordDialog () { Emu::InstallProtocol (gQzPasswordDialogProtocolGuid, &gDialog); }
void InstallPasswordChangeNotify () { Emu::InstallProtocol (gQzPasswordChangeNotifyProtocolGuid, &gNotify); }
void InstallAudioAlert () { Emu::InstallProtocol (gQzAudioAlertProtocolGuid, &gAudio); }
void InstallMenuPresentation () { Emu::InstallProtocol (gQzMenuPresentationProtocolGuid, &gMenu); }

void
WatchFreedBuffers ()
{
  // The original must be saved before it is replaced. Call this once per table: a second call
  // would save the hook itself, which would then call itself without end.
  gRealFreePool     = gBS->FreePool;
  gBS->FreePool     = WatchingFreePool;
}

} // namespace DialogStandIns
