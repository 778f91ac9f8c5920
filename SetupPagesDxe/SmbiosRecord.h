/** @file
  Bounded reading of SMBIOS records. Records come from the platform's
  SMBIOS tables and are outside input: a field past the record's formatted
  length, a string number past its string area and a string area without
  its terminator within the largest record SMBIOS allows all read as absent.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <IndustryStandard/SmBios.h>
}

namespace SetupPages {

/// The longest a record with its strings may be: SMBIOS 2.x tables are
/// sized by a 16-bit length.
inline constexpr UINTN  kSmbiosRecordLimit = 0xFFFF;

class SmbiosRecord {
public:
  explicit SmbiosRecord (const SMBIOS_STRUCTURE *Header) : mBytes (reinterpret_cast<const UINT8 *>(Header)) {}

  UINT8 Type () const { return mBytes[0]; }
  UINT8 FormattedLength () const { return mBytes[1]; }
  const SMBIOS_STRUCTURE *Header () const { return reinterpret_cast<const SMBIOS_STRUCTURE *>(mBytes); }

  /// TRUE when Width bytes at Offset lie in the formatted part.
  BOOLEAN Has (UINTN Offset, UINTN Width) const;

  /// Little-endian field at Offset, or Default when the record is too short.
  UINT64 Field (UINTN Offset, UINTN Width, UINT64 Default = 0) const;
  UINT8  Byte (UINTN Offset) const { return static_cast<UINT8>(Field (Offset, 1)); }
  UINT16 Word (UINTN Offset) const { return static_cast<UINT16>(Field (Offset, 2)); }
  UINT32 Dword (UINTN Offset) const { return static_cast<UINT32>(Field (Offset, 4)); }

  /**
    The string that the string-number byte at Offset names, as a new UTF-16
    pool string (caller frees): empty for number 0, NULL when the byte, the
    string or its terminator is missing, when the string is empty, or when
    there is no memory.
  **/
  CHAR16 *String (UINTN Offset) const;

private:
  const UINT8  *mBytes;
};

} // namespace SetupPages
