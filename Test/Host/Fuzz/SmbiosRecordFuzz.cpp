/** @file
  SMBIOS records as the setup pages read them for the system information
  pages. Input mapping: one record as the SMBIOS protocol holds it, in a
  buffer of exactly its size: the formatted part (the input's first bytes,
  as many as its length byte 1 says, at least the 4-byte header, zeros
  past the input's end), then the rest of the input as the string area,
  then the two NULs that end every record (EDK II's SmbiosDxe sizes a
  record by them).

  Checks: every field and string-number byte of the formatted part reads;
  each string read is as long as the string area allows and holds no NUL;
  nothing past the buffer is read; nothing leaks.
**/
#include "FuzzPlatform.h"

#include "SmbiosRecord.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <memory>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  size_t  Formatted  = std::max<size_t>((Size > 1) ? Data[1] : 0, sizeof (SMBIOS_STRUCTURE));
  size_t  Strings    = (Size > Formatted) ? Size - Formatted : 0;
  size_t  RecordSize = Formatted + Strings + 2;
  auto    Record     = std::make_unique<uint8_t[]>(RecordSize);
  std::fill (Record.get (), Record.get () + RecordSize, 0);
  std::copy (Data, Data + Size, Record.get ());

  Fuzz::OnFreshPlatform ([&] {
    SetupPages::SmbiosRecord  Smbios (reinterpret_cast<const SMBIOS_STRUCTURE *>(Record.get ()));
    for (UINTN Offset = 0; Offset <= 0x100; ++Offset) {
      for (UINTN Width : { 1, 2, 4, 8 }) {
        Fuzz::Check (!Smbios.Has (Offset, Width) || (Offset + Width <= Smbios.FormattedLength ()),
                     "a field past the formatted part is said to lie in it");
        Smbios.Field (Offset, Width);
      }

      CHAR16  *Text = Smbios.String (Offset);
      if (Text != nullptr) {
        Fuzz::Check (StrLen (Text) < RecordSize, "a string longer than the record");
        FreePool (Text);
      }
    }
  });
  return 0;
}
