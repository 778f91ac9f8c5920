/** @file
  Parsing the <ConfigHdr> at the start of a configuration request or
  response: "GUID=" and 32 hexadecimal digits (the GUID's bytes in memory
  order), "&NAME=" and four hexadecimal digits per UTF-16 character of the
  variable name, then '&'.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace SetupPages {
namespace {

constexpr UINTN  kGuidDigitsStart = 5;    // after "GUID="
constexpr UINTN  kGuidDigitCount  = 32;
constexpr UINTN  kGuidEnd         = kGuidDigitsStart + kGuidDigitCount;   // the '&'
constexpr UINTN  kNameStart       = kGuidEnd + 6;                         // after "&NAME="
constexpr UINTN  kDigitsPerChar   = 4;

/// Value of one hexadecimal digit, or -1.
constexpr INTN
HexDigit (
  CHAR16  Char
  )
{
  if ((Char >= L'0') && (Char <= L'9')) {
    return Char - L'0';
  }

  if ((Char >= L'A') && (Char <= L'F')) {
    return Char - L'A' + 10;
  }

  if ((Char >= L'a') && (Char <= L'f')) {
    return Char - L'a' + 10;
  }

  return -1;
}

/// Reads Count hexadecimal digits, most significant first.
BOOLEAN
ReadHex (
  CONST CHAR16  *Digits,
  UINTN         Count,
  UINT16        &Value
  )
{
  Value = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    INTN  Digit = HexDigit (Digits[Index]);
    if (Digit < 0) {
      return FALSE;
    }

    Value = static_cast<UINT16>((Value << 4) | static_cast<UINT16>(Digit));
  }

  return TRUE;
}

} // namespace

EFI_STATUS
ParseConfigHeader (
  IN  CONST CHAR16  *Config,
  OUT EFI_GUID      *Guid,
  OUT CHAR16        **Name
  )
{
  if ((Config == nullptr) || (Guid == nullptr) || (Name == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Name = nullptr;

  //
  // Bounded length: nothing past the terminator is read below.
  //
  UINTN  Length = StrLen (Config);

  if ((Length <= kNameStart) || (StrnCmp (Config, u"GUID="_s, kGuidDigitsStart) != 0) ||
      (StrnCmp (&Config[kGuidEnd], u"&NAME="_s, kNameStart - kGuidEnd) != 0))
  {
    return EFI_INVALID_PARAMETER;
  }

  auto  *GuidBytes = reinterpret_cast<UINT8 *>(Guid);

  for (UINTN Byte = 0; Byte < sizeof (EFI_GUID); ++Byte) {
    UINT16  Value;
    if (!ReadHex (&Config[kGuidDigitsStart + 2 * Byte], 2, Value)) {
      return EFI_INVALID_PARAMETER;
    }

    GuidBytes[Byte] = static_cast<UINT8>(Value);
  }

  UINTN  NameEnd = kNameStart;

  while ((NameEnd < Length) && (Config[NameEnd] != L'&')) {
    ++NameEnd;
  }

  UINTN  DigitCount = NameEnd - kNameStart;

  if ((NameEnd == Length) || (DigitCount == 0) || ((DigitCount % kDigitsPerChar) != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN   CharCount = DigitCount / kDigitsPerChar;
  auto    *Decoded  = static_cast<CHAR16 *>(AllocateZeroPool ((CharCount + 1) * sizeof (CHAR16)));

  if (Decoded == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN Index = 0; Index < CharCount; ++Index) {
    UINT16  Value;
    if (!ReadHex (&Config[kNameStart + kDigitsPerChar * Index], kDigitsPerChar, Value) || (Value == 0)) {
      FreePool (Decoded);
      return EFI_INVALID_PARAMETER;
    }

    Decoded[Index] = Value;
  }

  *Name = Decoded;
  return EFI_SUCCESS;
}

} // namespace SetupPages
