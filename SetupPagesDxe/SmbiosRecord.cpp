/** @file
  Bounded reading of SMBIOS records.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SmbiosRecord.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace SetupPages {

// Field and String both ask this before touching a byte. A formatted length shorter than the
// SMBIOS header rules out every field; with length 8, a two-byte field fits at offset 6 but not at
// 7.
BOOLEAN
SmbiosRecord::Has (
  UINTN  Offset,
  UINTN  Width
  ) const
{
  return (FormattedLength () >= sizeof (SMBIOS_STRUCTURE)) && (Offset + Width <= FormattedLength ());
}

UINT64
SmbiosRecord::Field (
  UINTN   Offset,
  UINTN   Width,
  UINT64  Default
  ) const
{
  if (!Has (Offset, Width)) {
    return Default;
  }

  UINT64  Value = 0;

  // SMBIOS fields are little-endian, so the highest byte goes in first: bytes 34 12 give 0x12,
  // then 0x1234.
  for (UINTN Index = Width; Index > 0; --Index) {
    Value = (Value << 8) | mBytes[Offset + Index - 1];
  }

  return Value;
}

CHAR16 *
SmbiosRecord::String (
  UINTN  Offset
  ) const
{
  if (!Has (Offset, 1)) {
    return nullptr;
  }

  UINT8  Number = mBytes[Offset];

  // Number 0 means no string was set and yields an allocated empty text; null means a missing
  // field or string, or failed allocation. The caller frees the text.
  if (Number == 0) {
    return static_cast<CHAR16 *>(AllocateZeroPool (sizeof (CHAR16)));
  }

  //
  // Strings follow the formatted part, each NUL-terminated; an empty string
  // ends the area.
  //
  UINTN  Start = FormattedLength ();

  for (UINT8 Current = 1; ; ++Current) {
    UINTN  End = Start;
    while ((End < kSmbiosRecordLimit) && (mBytes[End] != '\0')) {
      ++End;
    }

    // Stops at an unterminated string or at the end of the string area.
    if ((End == kSmbiosRecordLimit) || (End == Start)) {
      return nullptr;
    }

    if (Current == Number) {
      UINTN   Length = End - Start;
      auto    *Text  = static_cast<CHAR16 *>(AllocatePool ((Length + 1) * sizeof (CHAR16)));
      if (Text != nullptr) {
        for (UINTN Index = 0; Index < Length; ++Index) {
          Text[Index] = mBytes[Start + Index];
        }

        Text[Length] = 0;
      }

      return Text;
    }

    Start = End + 1;
  }
}

} // namespace SetupPages
