/** @file
  Descriptions of legacy devices from the single-byte strings the BBS table
  points at in real-mode memory: the manufacturer and description rules,
  strings at odd addresses, without NUL, at the end of the first MiB, and
  bytes above 0x7F.
**/
#include "RecoveryFixture.h"
#include "LegacyBootInternal.h"

namespace LegacyBootTest {
namespace {

using Description = Recovery;

struct RealModeString {
  UINT16 Segment;
  UINT16 Offset;
  Bytes  Text;     ///< as stored (a NUL only where given)
};

std::u16string
Describe (BBS_TABLE Entry, UINTN BufferSize = BootOption::kLegacyDescriptionSize)
{
  std::vector<CHAR16>  Buffer (BufferSize / sizeof (CHAR16) + 1, 0xAAAA);
  BootOption::BuildLegacyDescription (&Entry, BufferSize, Buffer.data ());
  return Emu::U16 (Buffer.data ());
}

Bytes
Text (const std::string &String, bool Nul = true)
{
  Bytes  Bytes (String.begin (), String.end ());
  if (Nul) {
    Bytes.push_back (0);
  }

  return Bytes;
}

TEST_F (Description, ManufacturerAndDescriptionStrings)
{
  const RealModeString  Mfg{ 0xF100, 0x0000, Text ("QEMU HARDDISK") };
  const RealModeString  Desc{ 0xF123, 0x0007, Text ("Port 1") };   // an odd linear address: 0xF1237
  const RealModeString  Same{ 0xF000, 0x1000, Text ("QEMU HARDDISK") };   // 0xF1000 too, another segment:offset
  for (const RealModeString *S : { &Mfg, &Desc }) {
    Emu::Legacy::Poke (S->Segment * 16u + S->Offset, S->Text);
  }

  struct Case {
    const char           *Name;
    const RealModeString *Mfg;
    const RealModeString *Desc;
    std::u16string       Expected;
  };
  const Case  Cases[] = {
    { "both", &Mfg, &Desc, u"QEMU HARDDISK: Port 1" },
    { "manufacturer only", &Mfg, nullptr, u"QEMU HARDDISK" },
    { "description only", nullptr, &Desc, u": Port 1" },
    { "the same linear address", &Mfg, &Same, u"QEMU HARDDISK" },
    { "neither", nullptr, nullptr, u"Harddisk" },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    BBS_TABLE  Entry = BbsEntry (BBS_HARDDISK, 0, 0x1F, 2);
    if (C.Mfg != nullptr) {
      Entry.MfgStringSegment = C.Mfg->Segment;
      Entry.MfgStringOffset  = C.Mfg->Offset;
    }

    if (C.Desc != nullptr) {
      Entry.DescStringSegment = C.Desc->Segment;
      Entry.DescStringOffset  = C.Desc->Offset;
    }

    EXPECT_EQ (Describe (Entry), C.Expected);
  }
}

TEST_F (Description, TypeNameWithoutStrings)
{
  const std::pair<UINT16, std::u16string>  Names[] = {
    { 1, u"Floppy" }, { 2, u"Harddisk" }, { 3, u"CDROM" }, { 4, u"PCMCIAe" }, { 5, u"USB" },
    { 6, u"Network" }, { 0x80, u"BEVe" }, { 0, u"Unknown" }, { 7, u"Unknown" }, { 0xFF, u"Unknown" },
  };
  for (const auto &[Type, Name] : Names) {
    SCOPED_TRACE (Type);
    EXPECT_EQ (Describe (BbsEntry (Type, 0, 0, 0)), Name);
  }
}

TEST_F (Description, StringsAreBoundedAndSignExtended)
{
  BBS_TABLE  Entry = BbsEntry (BBS_HARDDISK, 0, 0x1F, 2);
  // No NUL for 80 bytes: 60 bytes are taken, 59 of them fit the part.
  Emu::Legacy::Poke (0x9000, Bytes (80, 'A'));
  Entry.MfgStringSegment = 0x0900;
  EXPECT_EQ (Describe (Entry), std::u16string (59, u'A'));

  // Two such strings: 59 + ": " + 59 characters, cut to the 60 of the buffer.
  Emu::Legacy::Poke (0xA000, Bytes (80, 'B'));
  Entry.DescStringSegment = 0x0A00;
  EXPECT_EQ (Describe (Entry), std::u16string (59, u'A') + u":");
  EXPECT_EQ (Describe (Entry, 400), std::u16string (59, u'A') + u": " + std::u16string (59, u'B'));
  EXPECT_EQ (Describe (Entry, 10), u"AAAA");

  // Bytes above 0x7F widen by sign extension.
  Emu::Legacy::Poke (0x9100, { 0x41, 0xE9, 0x80, 0xFF, 0x7F, 0x00 });
  Entry = BbsEntry (BBS_HARDDISK, 0, 0x1F, 2);
  Entry.MfgStringSegment = 0x0910;
  EXPECT_EQ (Describe (Entry), (std::u16string{ u'A', 0xFFE9, 0xFF80, 0xFFFF, 0x7F }));
}

TEST_F (Description, StringsEndWithTheFirstMiB)
{
  // Six bytes without NUL up to the last byte of real-mode memory.
  Emu::Legacy::Poke (0xFFFFA, Text ("ABCDEF", false));
  BBS_TABLE  Entry = BbsEntry (BBS_CDROM, 0, 0x1F, 2);
  Entry.MfgStringSegment = 0xF000;
  Entry.MfgStringOffset  = 0xFFFA;
  EXPECT_EQ (Describe (Entry), u"ABCDEF");

  // FFFF:FFFF lies past the first MiB (0x10FFEF): an empty part; nothing
  // past 1 MiB is read (the emulated memory ends there).
  Entry.MfgStringSegment  = 0xFFFF;
  Entry.MfgStringOffset   = 0xFFFF;
  Entry.DescStringSegment = 0xFFFF;
  Entry.DescStringOffset  = 0x0010;
  EXPECT_EQ (Describe (Entry), u": ");
}

} // namespace
} // namespace LegacyBootTest
