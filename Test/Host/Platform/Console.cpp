/** @file
  Console: ConOut records the text written to it, ConIn and the Simple Text
  Input Ex protocol deliver keys the test pushed.
**/
#include "PlatformState.h"

namespace Emu::Detail {

namespace {

// Connects the console protocols to two pieces of shared state: ConsoleText, which collects what
// is written, and Keys, the queue both input protocols read from. InitConsole fills the protocol
// structures, puts them on an input and an output handle and enters them in the system table.
// PushKey adds a key to the queue and then calls the matching registered notifications, while the
// two wait events are signalled whenever the queue is not empty. Calls such as reset succeed
// without changing anything.
EFI_STATUS EFIAPI
OutReset (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String)
{
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Text is only ever appended here, whatever the cursor position or attribute is at that moment.
  S ().ConsoleText += U16 (String);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutTestString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *)
{
  return EFI_SUCCESS;
}

// Describes modes 0 and 1. Their number must agree with the MaxMode of 2 set in InitConsole, which
// OutSetMode checks against.
EFI_STATUS EFIAPI
OutQueryMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber, UINTN *Columns, UINTN *Rows)
{
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ModeNumber == 0) {
    *Columns = 80;
    *Rows    = 25;
    return EFI_SUCCESS;
  }
  if (ModeNumber == 1) {
    *Columns = 100;
    *Rows    = 31;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
OutSetMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber)
{
  if (static_cast<INT32>(ModeNumber) >= This->Mode->MaxMode) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->Mode = static_cast<INT32>(ModeNumber);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutSetAttribute (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute)
{
  This->Mode->Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  // Only the cursor moves. The recorded text stays, so a test still sees what was written before
  // the screen was cleared.
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow    = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutSetCursorPosition (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  This->Mode->CursorColumn = static_cast<INT32>(Column);
  This->Mode->CursorRow    = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
OutEnableCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
{
  This->Mode->CursorVisible = Visible;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN)
{
  return EFI_SUCCESS;
}

/// Takes the oldest key typed (with its shift and toggle state).
EFI_STATUS
TakeKey (EFI_KEY_DATA *KeyData)
{
  // Both input protocols take from this one queue, so a key read through one is gone for the
  // other.
  auto &Keys = S ().Keys;
  if (Keys.empty ()) {
    return EFI_NOT_READY;
  }
  *KeyData = Keys.front ();
  Keys.pop_front ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InReadKeyStroke (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key)
{
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The key goes to a local first, so the caller's Key stays unchanged when the queue is empty.
  // The shift and toggle state is dropped here; only the Ex protocol returns it.
  EFI_KEY_DATA KeyData;
  EFI_STATUS   Status = TakeKey (&KeyData);
  if (!EFI_ERROR (Status)) {
    *Key = KeyData.Key;
  }
  return Status;
}

EFI_STATUS EFIAPI
InExReset (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, BOOLEAN)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InExReadKeyStroke (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *KeyData)
{
  if (KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TakeKey (KeyData);
}

EFI_STATUS EFIAPI
InExSetState (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_TOGGLE_STATE *KeyToggleState)
{
  // The toggle state is accepted but not kept, so it has no effect on keys pushed later.
  return KeyToggleState == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InExRegisterKeyNotify (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *KeyData,
                       EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle)
{
  if (KeyData == nullptr || KeyNotificationFunction == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The handle given out is the address of this heap object. Moving the unique_ptr into the list,
  // or the list growing, does not change that address.
  auto N = std::make_unique<KeyNotify> ();
  N->Key       = *KeyData;
  N->Function  = KeyNotificationFunction;
  *NotifyHandle = N.get ();
  S ().KeyNotifies.push_back (std::move (N));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InExUnregisterKeyNotify (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, VOID *NotificationHandle)
{
  auto &List = S ().KeyNotifies;
  for (auto It = List.begin (); It != List.end (); ++It) {
    // The handle is only compared, never dereferenced, so an unknown or already removed one ends
    // in EFI_INVALID_PARAMETER.
    if (It->get () == NotificationHandle) {
      List.erase (It);
      // Returns at once, because erase has invalidated the iterator.
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// UEFI runs the notification of such an event when someone checks or waits for it. The event is
// signalled while keys are queued, and the key itself stays in the queue for the read that
// follows.
VOID EFIAPI
WaitForKeyNotify (EFI_EVENT Event, VOID *)
{
  if (!S ().Keys.empty ()) {
    if (Detail::Event *E = ToEvent (Event)) {
      SignalEventInternal (E);
    }
  }
}

} // namespace

void
InitConsole (State &St)
{
  // The values are MaxMode 2, current mode 0, the attribute, cursor column and row 0, and a
  // visible cursor.
  St.ConOutMode = EFI_SIMPLE_TEXT_OUTPUT_MODE{2, 0, EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK), 0, 0, TRUE};
  auto &Out = St.ConOut;
  Out.Reset             = OutReset;
  Out.OutputString      = OutString;
  Out.TestString        = OutTestString;
  Out.QueryMode         = OutQueryMode;
  Out.SetMode           = OutSetMode;
  Out.SetAttribute      = OutSetAttribute;
  Out.ClearScreen       = OutClearScreen;
  Out.SetCursorPosition = OutSetCursorPosition;
  Out.EnableCursor      = OutEnableCursor;
  // The mode functions write through This->Mode, so this pointer has to be set before any of them
  // is called.
  Out.Mode              = &St.ConOutMode;

  St.ConIn.Reset         = InReset;
  St.ConIn.ReadKeyStroke = InReadKeyStroke;
  CoreCreateEventEx (EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr, &St.ConIn.WaitForKey);

  auto &Ex = St.ConInEx;
  Ex.Reset               = InExReset;
  Ex.ReadKeyStrokeEx     = InExReadKeyStroke;
  Ex.SetState            = InExSetState;
  Ex.RegisterKeyNotify   = InExRegisterKeyNotify;
  Ex.UnregisterKeyNotify = InExUnregisterKeyNotify;
  CoreCreateEventEx (EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr, &Ex.WaitForKeyEx);

  // The same variable goes through both calls, so the two input protocols end up on one handle.
  EFI_HANDLE In = nullptr;
  InstallOne (&In, gEfiSimpleTextInProtocolGuid, &St.ConIn, false);
  InstallOne (&In, gEfiSimpleTextInputExProtocolGuid, &St.ConInEx, false);
  EFI_HANDLE Out2 = nullptr;
  InstallOne (&Out2, gEfiSimpleTextOutProtocolGuid, &St.ConOut, false);

  St.SystemTable.ConsoleInHandle      = In;
  St.SystemTable.ConIn                = &St.ConIn;
  St.SystemTable.ConsoleOutHandle     = Out2;
  St.SystemTable.ConOut               = &St.ConOut;
  // Standard error shares the output protocol, so text written to it appears in ConsoleText too,
  // in the order of the calls.
  St.SystemTable.StandardErrorHandle  = Out2;
  St.SystemTable.StdErr               = &St.ConOut;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

// Returns a copy, which later output or ClearConsoleOutput does not change.
std::u16string
ConsoleOutput ()
{
  return S ().ConsoleText;
}

void
ClearConsoleOutput ()
{
  S ().ConsoleText.clear ();
}

void
PushKey (CHAR16 UnicodeChar, UINT16 ScanCode, UINT32 ShiftState)
{
  EFI_KEY_DATA Key{};
  Key.Key.UnicodeChar      = UnicodeChar;
  Key.Key.ScanCode         = ScanCode;
  Key.KeyState.KeyShiftState = ShiftState;
  // The key is queued before any notification runs, so a callback can already read it, and a
  // notification does not use it up.
  S ().Keys.push_back (Key);
  // Registered key notifications see the key as it arrives.
  std::vector<EFI_KEY_NOTIFY_FUNCTION> Matching;
  // The functions are collected first, so a callback may register or unregister notifications
  // without disturbing this loop.
  for (auto &N : S ().KeyNotifies) {
    // A registration with shift state 0 matches the key under any shift state; any other value has
    // to be equal. The toggle state is not compared.
    if (N->Key.Key.UnicodeChar == UnicodeChar && N->Key.Key.ScanCode == ScanCode &&
        (N->Key.KeyState.KeyShiftState == 0 || N->Key.KeyState.KeyShiftState == ShiftState)) {
      Matching.push_back (N->Function);
    }
  }
  for (auto Function : Matching) {
    // The callbacks share this local copy one after another, and the pointer is good only during
    // the call. The queued key is a separate copy.
    Function (&Key);
  }
}

} // namespace Emu
