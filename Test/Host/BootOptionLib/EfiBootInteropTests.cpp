/** @file
  Stored load options against libefiboot, an independent implementation of
  the format: what the firmware writes parses there, and what libefiboot
  makes reads back here.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

class EfiBootInteropTest : public BootOptionTest {};

// The trailer is invisible to the format: libefiboot reports it as the end of the optional data.
// With no optional data it sees just the eight trailer bytes, and with the single byte 0xFF it
// sees nine.
TEST_F (EfiBootInteropTest, WrittenOptionParsesWithTheTrailerAsLastOptionalBytes)
{
  Bytes  Path = EfiBoot::PciFilePath (0x1D, 0x0, "\\EFI\\BOOT\\BOOTX64.EFI");
  struct Case {
    const char      *What;
    std::u16string  Description;
    std::string     Utf8;
    Bytes           Optional;
  };
  const Case  Cases[] = {
    { "with optional data", u"Hard Drive", "Hard Drive", { 'W', 0, 'I', 0, 'N', 0 } },
    { "no optional data",   u"USB",        "USB",        {} },
    { "empty description",  u"",           "",           { 0xFF } },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    ScopedOption  Option;
    MakeRecord (Option.Get (), 0x1A, C.Description, Path, C.Optional, LoadOptionType::Boot, LOAD_OPTION_ACTIVE | 0x100);
    // Set separately because MakeRecord takes no vendor flags.
    Option->VendorFlags = 0x00000013;
    ASSERT_EQ (WriteLoadOptionVariable (Option.Get ()), EFI_SUCCESS);

    // Number 0x1A becomes four upper-case hex digits in the variable name.
    auto  Stored = Emu::FindVariable (u"Boot001A", gEfiGlobalVariableGuid);
    ASSERT_TRUE (Stored.has_value ());
    EfiBoot::ParsedLoadOption  Parsed = EfiBoot::Parse (*Stored);
    ASSERT_TRUE (Parsed.Valid);
    EXPECT_EQ (Parsed.Attributes, LOAD_OPTION_ACTIVE | 0x100u);
    EXPECT_EQ (Parsed.Description, C.Utf8);
    EXPECT_EQ (Parsed.FilePath, Path);
    EXPECT_EQ (Parsed.OptionalData, WithTrailer (C.Optional, 0x13));
  }
}

TEST_F (EfiBootInteropTest, OptionMadeByLibefibootReadsBackWhole)
{
  Bytes  Path     = EfiBoot::PciFilePath (0x02, 0x1, "\\loader.efi");
  // The data is 14 bytes long and its last eight are 3 to 10, so no trailer may be recognised and
  // nothing may be cut off.
  Bytes  Optional = { 0x49, 0x53, 0x5A, 0x51, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };   // the signature, but not at the end
  Emu::PutVariable (u"Boot0042", gEfiGlobalVariableGuid, Emu::kNvBsRt,
                    EfiBoot::Create (LOAD_OPTION_ACTIVE, Path, "Other loader", Optional));

  ScopedOption  Read;
  ASSERT_EQ (ReadBootOptionByNumber (0x42, Read.Get ()), EFI_SUCCESS);
  EXPECT_EQ (Read->OptionNumber, 0x42u);
  EXPECT_EQ (Read->Attributes, static_cast<UINT32>(LOAD_OPTION_ACTIVE));
  EXPECT_EQ (Emu::U16 (Read->Description), u"Other loader");
  EXPECT_EQ (Emu::DevicePathBytes (Read->FilePath), Path);
  EXPECT_EQ (Emu::DevicePathText (Read->FilePath), u"Pci(0x2,0x1)/\\loader.efi");
  ASSERT_EQ (Read->OptionalDataSize, Optional.size ());
  EXPECT_EQ (Bytes (Read->OptionalData, Read->OptionalData + Optional.size ()), Optional);
  // Without a stored trailer the flags read as 0, while the record in memory still gets the
  // signature.
  EXPECT_EQ (Read->VendorFlags, 0u);
  EXPECT_EQ (Read->TrailerSignature, kOptionTrailerSignature);

  // Written back by the firmware, the other reader still sees the original
  // optional data, now followed by the trailer.
  ASSERT_EQ (WriteLoadOptionVariable (Read.Get ()), EFI_SUCCESS);
  EfiBoot::ParsedLoadOption  Parsed = EfiBoot::Parse (*Emu::FindVariable (u"Boot0042", gEfiGlobalVariableGuid));
  ASSERT_TRUE (Parsed.Valid);
  // Writing appends a trailer with flags 0 and so grows the optional data from 14 to 22 bytes. The
  // signature bytes at the front are kept as ordinary data.
  EXPECT_EQ (Parsed.OptionalData, WithTrailer (Optional, 0));
}

} // namespace
} // namespace BootOptionTests
