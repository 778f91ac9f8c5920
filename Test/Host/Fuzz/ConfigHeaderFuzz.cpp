/** @file
  The <ConfigHdr> of ExtractConfig and RouteConfig requests, which the forms
  browser and any HII client hand the setup pages driver. Input mapping,
  front to back: a byte whose bit 0 picks the form, then
    0  the request itself: the rest as UTF-16LE text (an odd last byte
       dropped), ending at its first NUL or at the end of the input;
    1  a variable GUID (16 bytes) and name (the rest as UTF-16LE text, up to
       its first NUL), made into a header by EDK II's HiiConstructConfigHdr.
  Checks: a header HiiConstructConfigHdr makes parses to its GUID and name;
  a request that parses gives a name with no NUL in it, and rebuilt by
  HiiConstructConfigHdr it parses to the same again; nothing leaks.
**/
#include "FuzzPlatform.h"

#include "SetupPages.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

std::u16string
Text (const Emu::Bytes &Bytes)
{
  std::u16string  Chars (Bytes.size () / 2, u'\0');
  for (size_t Index = 0; Index < Chars.size (); ++Index) {
    Chars[Index] = static_cast<char16_t>(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8));
  }

  return Chars.c_str ();
}

/// Builds the header of Guid and Name as EDK II does and parses it back.
void
RoundTrip (const EFI_GUID &Guid, const CHAR16 *Name, EFI_HANDLE Driver)
{
  EFI_STRING  Header = HiiConstructConfigHdr (&Guid, Name, Driver);
  Fuzz::Check (Header != nullptr, "HiiConstructConfigHdr made no header");
  EFI_GUID    Parsed{};
  CHAR16      *ParsedName = nullptr;
  Fuzz::Check (SetupPages::ParseConfigHeader (Header, &Parsed, &ParsedName) == EFI_SUCCESS,
               "a header made by HiiConstructConfigHdr does not parse");
  Fuzz::Check (CompareGuid (&Parsed, &Guid) && (StrCmp (ParsedName, Name) == 0),
               "a header does not parse to the GUID and name it was made of");
  FreePool (ParsedName);
  FreePool (Header);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  bool         Made = (In.Byte () & 1) != 0;
  EFI_GUID     Guid = Made ? In.Struct<EFI_GUID>() : EFI_GUID{};
  std::u16string  Chars = Text (In.Rest ());

  Fuzz::OnFreshPlatform ([&] {
    EFI_HANDLE  Driver = Emu::AddDevicePathHandle (u"VenHw(B8A6C3F2-5F3E-4E63-9A4E-2F1D0C7B9A11)");
    auto        *Input = reinterpret_cast<const CHAR16 *>(Chars.c_str ());
    if (Made) {
      if (!Chars.empty ()) {
        RoundTrip (Guid, Input, Driver);
      }

      return;
    }

    CHAR16      *Name   = nullptr;
    EFI_STATUS  Status  = SetupPages::ParseConfigHeader (Input, &Guid, &Name);
    if (EFI_ERROR (Status)) {
      Fuzz::Check (Name == nullptr, "a failed parse gave a name");
      return;
    }

    Fuzz::Check (Name != nullptr && Name[0] != 0, "a parsed header gave no name");
    RoundTrip (Guid, Name, Driver);
    FreePool (Name);
  });
  return 0;
}
