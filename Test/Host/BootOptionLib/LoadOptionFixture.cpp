/** @file
  Helpers of the boot option variable tests.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {

// Stores each number low byte first, as the variables hold them: 0x0102 becomes 02 01.
Bytes
Numbers (std::initializer_list<UINT16> Values)
{
  Bytes  Data;
  for (UINT16 Value : Values) {
    Data.push_back (static_cast<UINT8>(Value & 0xFF));
    Data.push_back (static_cast<UINT8>(Value >> 8));
  }

  return Data;
}

// A missing variable gives no value, while one that is present but empty gives an empty list, so
// tests can tell the two apart.
std::optional<std::vector<UINT16>>
StoredOrder (const std::u16string &Name)
{
  auto  Data = Emu::FindVariable (Name, gEfiGlobalVariableGuid);
  if (!Data) {
    return std::nullopt;
  }

  std::vector<UINT16>  Entries;
  // An odd last byte is ignored. Adding to the offset, instead of subtracting from the size, keeps
  // the test right for sizes 0 and 1.
  for (std::size_t Offset = 0; Offset + 2 <= Data->size (); Offset += 2) {
    Entries.push_back (Le16 (*Data, Offset));
  }

  return Entries;
}

UINT16
Le16 (const Bytes &Data, std::size_t Offset)
{
  // The at calls throw when the data is too short, so a truncated variable fails the test instead
  // of reading past its end.
  return static_cast<UINT16>(Data.at (Offset) | (Data.at (Offset + 1) << 8));
}

UINT32
Le32 (const Bytes &Data, std::size_t Offset)
{
  // The upper half is widened before the shift, since a value such as 0x8000 shifted by 16 would
  // not fit a signed int.
  return static_cast<UINT32>(Le16 (Data, Offset)) | (static_cast<UINT32>(Le16 (Data, Offset + 2)) << 16);
}

// Appends eight bytes, the flags and then the signature, each low byte first: flags 0x13 add 13 00
// 00 00 before the signature.
Bytes
WithTrailer (Bytes Data, UINT32 VendorFlags)
{
  for (UINT32 Word : { VendorFlags, BootOption::kOptionTrailerSignature }) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Data.push_back (static_cast<UINT8>(Word >> Shift));
    }
  }

  return Data;
}

std::u16string
OptionName (const std::u16string &Prefix, UINT16 Number)
{
  static constexpr char16_t  kHex[] = u"0123456789ABCDEF";
  std::u16string             Name   = Prefix;
  // Takes the digits from the highest down, so 0x1A gives 0, 0, 1, A and keeps its leading zeros.
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Name.push_back (kHex[(Number >> Shift) & 0xF]);
  }

  return Name;
}

Bytes
ShortFilePath ()
{
  return EfiBoot::PciFilePath (0x1F, 0x2, "\\a");
}

void
BootOptionTest::PutOrder (const std::u16string &Name, std::initializer_list<UINT16> Values)
{
  Emu::PutVariable (Name, gEfiGlobalVariableGuid, Emu::kNvBsRt, Numbers (Values));
}

void
BootOptionTest::PutBootNext (UINT16 Number)
{
  Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, Numbers ({ Number }));
}

void
BootOptionTest::PutBootOption (UINT16 Number, const std::string &Description, const Bytes &Path,
                               const Bytes &Optional, UINT32 Attributes)
{
  Bytes  Stored = EfiBoot::Create (Attributes, Path, Description, Optional);
  // An empty vector means that libefiboot could not build the option. The assertion leaves only
  // this helper, so the calling test continues with the failure recorded.
  ASSERT_FALSE (Stored.empty ());
  Emu::PutVariable (OptionName (u"Boot", Number), gEfiGlobalVariableGuid, Emu::kNvBsRt, Stored);
}

void
BootOptionTest::MakeRecord (LoadOption *Record, UINT64 Number, const std::u16string &Description,
                            const Bytes &Path, const Bytes &Optional, LoadOptionType Type, UINT32 Attributes)
{
  // Empty optional data is passed as null with size 0, because the data pointer of an empty vector
  // need not be null.
  ASSERT_EQ (
    BootOption::InitLoadOption (
      Record, Number, Type, Attributes,
      reinterpret_cast<const CHAR16 *>(Description.c_str ()),
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data ()),
      Optional.empty () ? nullptr : Optional.data (),
      static_cast<UINT32>(Optional.size ()),
      nullptr),
    EFI_SUCCESS);
}

} // namespace BootOptionTests
