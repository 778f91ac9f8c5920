/** @file
  Scenario variables of the stand-ins: one ASCII variable per stand-in under
  gQzStandInScenarioGuid, a list of tokens separated by ',' or ' '
  ("q6,asf=1"), so that a test switches behaviour without a rebuild, e.g.
  from the UEFI shell:  setvar MeScenario -guid <guid> -bs =Sq6,asf=1

  The stand-ins' developer trace lines ("[boot-manager] ...") appear only
  while the variable "StandInTrace" exists; a user sees what the platform
  would show.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

extern "C" {
extern EFI_GUID  gQzStandInScenarioGuid;
}

namespace StandIn {

struct Scenario {
  CHAR8  Text[256];
};

/// Reads scenario variable Name; an absent or oversized one reads empty.
inline VOID
ReadScenario (
  IN  CONST CHAR16  *Name,
  OUT Scenario      &Out
  )
{
  UINTN  Size = sizeof (Out.Text) - 1;

  Out.Text[0] = '\0';
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(Name), &gQzStandInScenarioGuid, nullptr, &Size, Out.Text))) {
    Size = 0;
  }

  Out.Text[Size] = '\0';
}

/// Finds token Key (alone, or as "Key=value"); returns its value text or NULL.
inline CONST CHAR8 *
FindToken (
  IN CONST Scenario  &In,
  IN CONST CHAR8     *Key
  )
{
  UINTN        KeyLength = AsciiStrLen (Key);
  CONST CHAR8  *Cursor   = In.Text;

  while (*Cursor != '\0') {
    while ((*Cursor == ',') || (*Cursor == ' ')) {
      ++Cursor;
    }

    CONST CHAR8  *Start = Cursor;
    while ((*Cursor != '\0') && (*Cursor != ',') && (*Cursor != ' ')) {
      ++Cursor;
    }

    UINTN  Length = static_cast<UINTN>(Cursor - Start);
    if ((Length >= KeyLength) && (AsciiStrnCmp (Start, Key, KeyLength) == 0)) {
      if (Length == KeyLength) {
        return Start + Length;
      }

      if (Start[KeyLength] == '=') {
        return Start + KeyLength + 1;
      }
    }
  }

  return nullptr;
}

inline BOOLEAN
HasToken (
  IN CONST Scenario  &In,
  IN CONST CHAR8     *Key
  )
{
  return FindToken (In, Key) != nullptr;
}

/// Numeric value of "Key=N" (decimal, or hexadecimal with 0x); Default otherwise.
inline UINT64
TokenValue (
  IN CONST Scenario  &In,
  IN CONST CHAR8     *Key,
  IN UINT64          Default
  )
{
  CONST CHAR8  *Value = FindToken (In, Key);

  if ((Value == nullptr) || (*Value < '0') || (*Value > '9')) {
    return Default;
  }

  CHAR8  Digits[24];
  UINTN  Length = 0;
  while ((Length < sizeof (Digits) - 1) && (Value[Length] != '\0') && (Value[Length] != ',') && (Value[Length] != ' ')) {
    Digits[Length] = Value[Length];
    ++Length;
  }

  Digits[Length] = '\0';
  if ((Length > 2) && (Digits[0] == '0') && ((Digits[1] == 'x') || (Digits[1] == 'X'))) {
    return AsciiStrHexToUint64 (Digits);
  }

  return AsciiStrDecimalToUint64 (Digits);
}

/// TRUE while the stand-ins print their developer trace lines.
inline BOOLEAN
TraceEnabled (
  VOID
  )
{
  CHAR8  Value[8];
  UINTN  Size = sizeof (Value);

  return gRT->GetVariable (const_cast<CHAR16 *>(reinterpret_cast<CONST CHAR16 *>(u"StandInTrace")), &gQzStandInScenarioGuid, nullptr, &Size, Value) !=
         EFI_NOT_FOUND;
}

/// Print for developer trace lines: nothing unless TraceEnabled.
inline VOID
EFIAPI
Trace (
  IN CONST CHAR16  *Format,
  ...
  )
{
  if (!TraceEnabled ()) {
    return;
  }

  CHAR16   Line[256];
  VA_LIST  Marker;
  VA_START (Marker, Format);
  UnicodeVSPrint (Line, sizeof (Line), Format, Marker);
  VA_END (Marker);
  gST->ConOut->OutputString (gST->ConOut, Line);
}

} // namespace StandIn
