/** @file
  The system information texts from hand-checked SMBIOS records, the split
  lines, the flag variables, the dates, and records that lie about their
  lengths.
**/

#include "SetupPagesFixture.h"
#include "SystemInfo.h"

extern "C" {
#include <Protocol/SetupStringIndex.h>
#include <Protocol/SystemInfoTrigger.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/UnitTestHostBaseLib.h>
}

#include <cstring>

namespace SetupPagesTests {
namespace {

using SetupStandIns::AddSmbiosRecord;
using SetupStandIns::SmbiosBytes;

/// Formatted bytes of a record of Length bytes, fields placed by their SMBIOS offsets.
class Fields {
public:
  // Holds the formatted area without the 4-byte header, all zero at first. Length counts the
  // header, as in SMBIOS, so 0x12 gives 14 bytes and 0x04 gives none. It must be at least 4, or
  // the unsigned subtraction wraps.
  explicit Fields (UINT8 Length) : mBytes (Length - 4u, 0) {}
  // Stores Value low byte first at an offset counted from the start of the record. Put (0x16,
  // 2400, 2) writes 0x60 at index 18 and 0x09 at index 19. The checked access throws when a field
  // does not fit the declared length, so a mistyped offset fails at once.
  Fields &Put (UINTN Offset, UINT64 Value, UINTN Width = 1)
  {
    for (UINTN Index = 0; Index < Width; ++Index) {
      mBytes.at (Offset - 4 + Index) = static_cast<UINT8>(Value >> (8 * Index));
    }

    return *this;
  }
  // Copies bytes in the order given. The copy is not range checked: Offset - 4 plus the byte count
  // must stay within the area. The 16 UUID bytes at 0x08 take indexes 4 to 19 of the 23 in a 0x1B
  // record.
  Fields &PutBytes (UINTN Offset, const Emu::Bytes &Bytes)
  {
    std::copy (Bytes.begin (), Bytes.end (), mBytes.begin () + (Offset - 4));
    return *this;
  }
  // Lets a chain of Put calls be passed straight to SmbiosBytes. The reference points into this
  // object, so with a temporary it is good only until the end of the full expression.
  operator const Emu::Bytes & () const { return mBytes; }

private:
  Emu::Bytes  mBytes;
};

// Cycles through 26 letters from Start, so that a line cut at the wrong place usually differs from
// the expected one. Repeat ('A', 51) is A to Z followed by A to Y.
std::string
Repeat (char Start, UINTN Count)
{
  std::string  Text;

  for (UINTN Index = 0; Index < Count; ++Index) {
    Text += static_cast<char>(Start + Index % 26);
  }

  return Text;
}

// Widens char by char, which is right for the ASCII texts used here but would not decode UTF-8.
std::u16string
Wide (const std::string &Text)
{
  return std::u16string (Text.begin (), Text.end ());
}

// A test puts its SMBIOS records and variables in place, calls Fill, then reads the results
// through Shown, Written and Variable. Records and variables must come before Fill, because the
// texts are produced while the trigger protocol is being installed.
class SystemInfo : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    SetupStandIns::InstallSmbios ();
    // Evaluated during set-up, so a test that changes the flag must restart the platform before
    // the change has an effect.
    if (WithStringUpdate) {
      SetupStandIns::InstallStringUpdate ();
    }
  }

  /// A fresh platform, for the next case of a table.
  void RestartPlatform ()
  {
    // Runs the fixture's own tear-down and set-up inside one test. Variables, records and the
    // clock have to be set again after it, while members of the fixture such as WithStringUpdate
    // keep their values.
    TearDown ();
    SetUp ();
  }

  bool  WithStringUpdate = true;

  /// Starts the driver and installs the trigger, which runs the fill.
  void Fill ()
  {
    // The driver has to be started first, so that it is waiting when the trigger appears. A failed
    // ASSERT leaves only this helper and the calling test goes on.
    ASSERT_EQ (RunEntry (), EFI_SUCCESS);
    // Drops calls recorded during the entry point, so Written and the call count cover the fill
    // alone.
    SetupStandIns::Get ().IndexedStrings.clear ();
    // Static because the protocol database keeps the interface pointer after this function has
    // returned.
    static UINT8  Trigger;
    Emu::InstallProtocol (gQzSystemInfoTriggerProtocolGuid, &Trigger);
    // The texts stay in the HII database's string packages.
    if (SetupStandIns::Get ().StoreIndexedStrings) {
      // Called only when texts are really stored. In record-only mode nothing is exempted, which
      // the allocation test relies on.
      Emu::KeepAllocations ();
    }
  }

  /// The en-US text shown at a string index.
  std::u16string Shown (UINT32 Index)
  {
    // Resolves the index through the driver's own string index protocol and reads the text there,
    // so it checks what a form would display and not merely what was requested. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QZ_SETUP_STRING_INDEX_PROTOCOL  *Lookup = nullptr;
    EFI_HII_HANDLE                  Handle  = nullptr;
    EFI_STRING_ID                   Id      = 0;

    EXPECT_EQ (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lookup)), EFI_SUCCESS);
    EXPECT_EQ (Lookup->LookupStringIndex (Index, &Handle, &Id), EFI_SUCCESS);
    return EnglishText (Handle, Id);
  }

  /// TRUE when the fill asked for a text at Index.
  bool Written (UINT32 Index)
  {
    // Needed beside Shown because an empty text there cannot tell a string that was never set from
    // one set to nothing.
    for (const auto &Call : SetupStandIns::Get ().IndexedStrings) {
      if (Call.first == Index) {
        return true;
      }
    }

    return false;
  }

  Emu::Bytes Variable (const std::u16string &Name, UINT32 *Attributes = nullptr)
  {
    // A missing variable yields an empty array. Tests that index the result depend on the variable
    // being there.
    return Emu::FindVariable (Name, kVendorGuid, Attributes).value_or (Emu::Bytes{});
  }
};

TEST_F (SystemInfo, BiosRecordGivesVersionDateAndBothJoinedByTwoSpaces)
{
  // SMBIOS string fields hold a number counted from 1, not an offset: 2 at 0x05 selects "V1" as
  // the version and 3 at 0x08 selects the date.
  AddSmbiosRecord (SmbiosBytes (0, 0x0000, Fields (0x12).Put (0x04, 1).Put (0x05, 2).Put (0x08, 3), { "Vendor", "V1", "01/02/2020" }));
  Fill ();

  EXPECT_EQ (Shown (1), u"V1  01/02/2020");
  EXPECT_EQ (Shown (39), u"V1");
  EXPECT_EQ (Shown (40), u"01/02/2020");
}

TEST_F (SystemInfo, BiosRecordWithoutAVersionShowsTheDateAlone)
{
  // The version field asks for string 5 of a record with two. The combined line must then be the
  // date without the two leading spaces.
  AddSmbiosRecord (SmbiosBytes (0, 0x0000, Fields (0x12).Put (0x04, 1).Put (0x05, 5).Put (0x08, 2), { "Vendor", "01/02/2020" }));
  Fill ();

  EXPECT_EQ (Shown (1), u"01/02/2020");
  EXPECT_FALSE (Written (39)) << "string 5 lies past the string area";
  EXPECT_EQ (Shown (39), u"");
}

TEST_F (SystemInfo, SystemAndBoardRecordsGiveIdentityAndTheUuidInLowerCase)
{
  // The first three UUID fields are stored low byte first, the rest in reading order: 33 22 11 00
  // reads 00112233, 55 44 reads 4455, and 88 99 stays 8899.
  Emu::Bytes  Uuid = { 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF };
  AddSmbiosRecord (SmbiosBytes (1, 0x0100, Fields (0x1B).Put (0x04, 1).Put (0x05, 2).Put (0x07, 3).PutBytes (0x08, Uuid).Put (0x19, 4).Put (0x1A, 5),
                                { "QZ", "Qz Tower 800", "SN-4711", "SKU-9", "Tower Family" }));
  AddSmbiosRecord (SmbiosBytes (2, 0x0200, Fields (0x0F).Put (0x05, 1).Put (0x07, 2), { "Board 8086", "CT-0042" }));
  Fill ();

  EXPECT_EQ (Shown (3), u"Qz Tower 800");
  EXPECT_EQ (Shown (4), u"SN-4711");
  EXPECT_EQ (Shown (6), u"SKU-9");
  EXPECT_EQ (Shown (8), u"00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ (Shown (21), u"Tower Family");
  EXPECT_EQ (Shown (9), u"CT-0042");
  EXPECT_EQ (Shown (22), u"Board 8086");
}

TEST_F (SystemInfo, AssetTrackingNumberSplitsAfterFiftyCharacters)
{
  struct Case {
    UINTN           Length;
    std::u16string  First;
    std::u16string  Second;
    UINT8           SecondLine;
  };
  const std::string  Long  = Repeat ('A', 51);
  // 51 characters do not fit one line of 50 and are halved with the odd one in the first line, 26
  // and 25. Exactly 50 stay on one line, and the second-line flag is then 0.
  const Case         kCases[] = {
    { 51, Wide (Long.substr (0, 26)), Wide (Long.substr (26)), 1 },
    { 50, Wide (Long.substr (0, 50)), u"", 0 },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.Length);
    RestartPlatform ();
    // Zeroed first, so the characters copied in below are followed by a NUL.
    QZ_SETUP_STORE_QZ_TAGS  Tags{};
    for (UINTN Index = 0; Index < C.Length; ++Index) {
      Tags.AssetTrackingNumber[Index] = static_cast<CHAR16>(Long[Index]);
    }

    Emu::PutVariable (u"QZ_TAGS", kVendorGuid, 7, Emu::Bytes (reinterpret_cast<UINT8 *>(&Tags), reinterpret_cast<UINT8 *>(&Tags + 1)));
    // Supplies index 10 only. The tracking number at 12 and 13 comes from the variable, which the
    // different texts prove.
    AddSmbiosRecord (SmbiosBytes (3, 0x0300, Fields (0x15).Put (0x08, 1), { "CHASSIS-TAG" }));
    Fill ();

    EXPECT_EQ (Shown (10), u"CHASSIS-TAG");
    EXPECT_EQ (Shown (12), C.First);
    EXPECT_EQ (Shown (13), C.Second);
    UINT32      Attributes = 0;
    Emu::Bytes  Flags = Variable (u"SetupMemFlags", &Attributes);
    // Guards the access to Flags[0] below.
    ASSERT_EQ (Flags.size (), 4u);
    EXPECT_EQ (Flags[0], C.SecondLine);
    // 6 is boot service plus runtime access without the non-volatile bit, so the flags are not
    // kept over a reset.
    EXPECT_EQ (Attributes, 6u);
  }
}

TEST_F (SystemInfo, AnUnterminatedAssetTrackingNumberShowsItsFirstEightyCharacters)
{
  Emu::Bytes  Tags (324, 'x');   // no NUL anywhere: the field's own length bounds the text
  Emu::PutVariable (u"QZ_TAGS", kVendorGuid, 7, Tags);
  AddSmbiosRecord (SmbiosBytes (3, 0x0300, Fields (0x15).Put (0x08, 1), { "T" }));
  Fill ();

  // The two lines are joined because only the total is under test, wherever the split falls.
  std::u16string  Tracking = Shown (12) + Shown (13);
  EXPECT_EQ (Tracking.size (), 80u);
}

TEST_F (SystemInfo, ProcessorsGiveVersionSpeedSteppingMicrocodeAndTheirFlags)
{
  // The stepping is the low four bits of the processor signature at 0x08: 0x000906EA gives A and
  // 0x000906E3 gives 3. The speed at 0x16 is in MHz.
  AddSmbiosRecord (SmbiosBytes (4, 0x0400, Fields (0x2A).Put (0x08, 0x000906EA, 4).Put (0x10, 1).Put (0x16, 2400, 2), { "Qz Core i7" }));
  AddSmbiosRecord (SmbiosBytes (4, 0x0401, Fields (0x2A).Put (0x08, 0x000906E3, 4).Put (0x10, 1).Put (0x16, 12345, 2), { "Qz Core i9" }));
  // There are display rows for two processors only, so this record must neither replace a text nor
  // change the flags.
  AddSmbiosRecord (SmbiosBytes (4, 0x0402, Fields (0x2A).Put (0x10, 1), { "third, not shown" }));
  // Without the management engine the whole MSR is shown.
  gUnitTestHostBaseLib.X86->AsmWriteMsr64 (0x8B, 0xB400000000ULL);
  Fill ();

  EXPECT_EQ (Shown (43), u"Qz Core i7");
  EXPECT_EQ (Shown (44), u"Qz Core i9");
  EXPECT_EQ (Shown (45), u"2400 MHz");
  EXPECT_EQ (Shown (46), u"12345") << "a five-digit speed keeps only its digits";
  EXPECT_EQ (Shown (47), u"A");
  EXPECT_EQ (Shown (48), u"3");
  EXPECT_EQ (Shown (49), u"B400000000");
  EXPECT_EQ (Shown (50), u"B400000000");
  // Bytes 0 and 1 mark the first and second processor. The rest stay 0 because no memory array was
  // added.
  EXPECT_EQ (Variable (u"QzCpuFlags"), (Emu::Bytes{ 1, 1, 0, 0, 0, 0 }));
}

TEST_F (SystemInfo, WithTheManagementEngineTheMicrocodeRevisionIsReloadedByCpuid)
{
  // The processor loads the revision into the cleared MSR on CPUID.
  static auto  *RealCpuid = gUnitTestHostBaseLib.X86->AsmCpuid;
  // A lambda converts to a function pointer only when it captures nothing, which is why RealCpuid
  // is static.
  gUnitTestHostBaseLib.X86->AsmCpuid = [](UINT32 Index, UINT32 *A, UINT32 *B, UINT32 *C, UINT32 *D) EFIAPI -> UINT32 {
    // Loads the revision only for leaf 1 and only while the MSR is zero. A fill that skips the
    // clearing, or reads before CPUID, would not end up with C2.
    if ((Index == 1) && (gUnitTestHostBaseLib.X86->AsmReadMsr64 (0x8B) == 0)) {
      gUnitTestHostBaseLib.X86->AsmWriteMsr64 (0x8B, 0xC200000000ULL);
    }

    return RealCpuid (Index, A, B, C, D);
  };
  // A stale value that must not be shown.
  gUnitTestHostBaseLib.X86->AsmWriteMsr64 (0x8B, 0x1234);
  AddSmbiosRecord (SmbiosBytes (4, 0x0400, Fields (0x2A).Put (0x10, 1), { "P" }));
  SetupStandIns::Get ().PlatformInfo[8] = 1;   // management engine present
  Fill ();
  // The host library's table is shared by all tests in the process, so the real function is put
  // back before any check.
  gUnitTestHostBaseLib.X86->AsmCpuid = RealCpuid;

  // The revision is in the upper 32 bits of the MSR: 0xC200000000 shifted right by 32 is 0xC2.
  EXPECT_EQ (Shown (49), u"C2");
}

TEST_F (SystemInfo, CacheSizesAddTheL1HalvesAndStepUpTheUnit)
{
  // The words at 0x1A, 0x1C and 0x1E are the handles of the L1, L2 and L3 cache records. Only the
  // data half of L1 is named; the instruction half, 0x0701, has to be found by its level, and 32 +
  // 32 gives 64 KB.
  AddSmbiosRecord (SmbiosBytes (4, 0x0400, Fields (0x2A).Put (0x10, 1).Put (0x1A, 0x0700, 2).Put (0x1C, 0x0702, 2).Put (0x1E, 0x0703, 2), { "P" }));
  AddSmbiosRecord (SmbiosBytes (7, 0x0700, Fields (0x13).Put (0x05, 0x0180, 2).Put (0x09, 32, 2).Put (0x11, 4), {}));       // L1 data
  AddSmbiosRecord (SmbiosBytes (7, 0x0701, Fields (0x13).Put (0x05, 0x0180, 2).Put (0x09, 32, 2).Put (0x11, 3), {}));       // L1 instruction
  // Bit 15 of the size selects 64 KB units, so 0x8004 is 4 * 64 = 256 KB.
  AddSmbiosRecord (SmbiosBytes (7, 0x0702, Fields (0x13).Put (0x05, 0x0181, 2).Put (0x09, 0x8004, 2).Put (0x11, 5), {}));   // L2, 64 K units
  AddSmbiosRecord (SmbiosBytes (7, 0x0703, Fields (0x13).Put (0x05, 0x0182, 2).Put (0x09, 8192, 2).Put (0x11, 5), {}));     // L3
  Fill ();

  EXPECT_EQ (Shown (41), u"64 KB / 256 KB / 8 MB");
}

TEST_F (SystemInfo, FormatCacheSizeKeepsKilobytesThatDoNotDivide)
{
  struct Case {
    UINT32          Kilobytes;
    std::u16string  Text;
  };
  // The unit steps up only when nothing is lost: 8192 / 1024 is 8 MB, but 1536 is no multiple of
  // 1024 and stays in KB. 2097152 divides twice and becomes 2 GB. Zero has no unit.
  const Case  kCases[] = { { 0, u"0" }, { 32, u"32 KB" }, { 1536, u"1536 KB" }, { 8192, u"8 MB" }, { 2097152, u"2 GB" } };

  for (const Case &C : kCases) {
    CHAR16  Text[12];
    SetupPages::FormatCacheSize (C.Kilobytes, Text);
    EXPECT_EQ (Emu::U16 (Text), C.Text) << C.Kilobytes;
  }
}

TEST_F (SystemInfo, MemoryAreaSpeedAndSlotsWithSizesAndMakers)
{
  // Each array is followed by its devices, whose slots count from 1 per array.
  AddSmbiosRecord (SmbiosBytes (16, 0x1000, Fields (0x0F).Put (0x0D, 4, 2), {}));
  // Builds a memory device whose slot label uses the low four bits of its handle. Its rated speed
  // at 0x15 is 2666 and its configured speed at 0x20 is 2400, so the expected text shows which of
  // them is used.
  auto  Device = [](UINT16 Handle, UINT16 Array, UINT16 Size, UINT32 Extended, const char *Maker) {
    return SmbiosBytes (17, Handle, Fields (0x22).Put (0x04, Array, 2).Put (0x0C, Size, 2).Put (0x10, 1).Put (0x15, 2666, 2)
                                      .Put (0x17, 2).Put (0x1C, Extended, 4).Put (0x20, 2400, 2),
                        { std::string ("DIMM ") + std::to_string (Handle & 0xF), Maker });
  };
  // A size of 0x7FFF sends the reader to the extended size at 0x1C: 16384 MB is 16 GB. The maker
  // "0000" is expected to be left out of the text.
  AddSmbiosRecord (Device (0x1100, 0x1000, 0x7FFF, 16384, "0000"));
  AddSmbiosRecord (Device (0x1101, 0x1000, 0x7FFF, 16384, "Samsung"));
  AddSmbiosRecord (Device (0x1102, 0x1000, 0, 0, "Samsung"));
  // For 512 MB the expected text is "Empty", the same as for size 0 above, and the maker is
  // dropped too.
  AddSmbiosRecord (Device (0x1103, 0x1000, 512, 0, "Samsung"));
  AddSmbiosRecord (SmbiosBytes (16, 0x1001, Fields (0x0F).Put (0x0D, 1, 2), {}));
  // The first slot of the second array lands at label 60 and size 76, eight rows after the first
  // array's 52 and 68, though the first array has only four devices.
  AddSmbiosRecord (Device (0x1104, 0x1001, 8192, 0, "Hynix"));
  // The end address is inclusive and in KB: 0x7FFFF + 1 is 524288 KB, or 512 MB. It deliberately
  // differs from the sum of the modules, so index 14 must come from this record.
  AddSmbiosRecord (SmbiosBytes (19, 0x1300, Fields (0x0F).Put (0x04, 0, 4).Put (0x08, 0x7FFFF, 4), {}));
  Fill ();

  EXPECT_EQ (Shown (14), u"512 MB");
  EXPECT_EQ (Shown (51), u"2400 MHz");
  const std::pair<UINT32, std::u16string>  kSlots[] = {
    { 52, u"DIMM 0" }, { 68, u"16 GB" }, { 53, u"DIMM 1" }, { 69, u"16 GB Samsung" },
    { 54, u"DIMM 2" }, { 70, u"Empty" }, { 55, u"DIMM 3" }, { 71, u"Empty" },
    { 60, u"DIMM 4" }, { 76, u"8 GB Hynix" },
  };
  for (const auto &Slot : kSlots) {
    EXPECT_EQ (Shown (Slot.first), Slot.second) << Slot.first;
  }

  // Byte 2 holds the 4 slots of the first array and byte 4 the single slot of the second. Without
  // processor records bytes 0 and 1 are 0.
  EXPECT_EQ (Variable (u"QzCpuFlags"), (Emu::Bytes{ 0, 0, 4, 0, 1, 0 }));
}

TEST_F (SystemInfo, BatteriesShowSerialAndManufactureDate)
{
  // Packed date: years since 1980 from bit 9, month from bit 5, day in the low five bits. Here
  // that is 39 * 512 + 5 * 32 + 7 = 20135.
  const UINT16  kMay7th2019 = ((2019 - 1980) << 9) | (5 << 5) | 7;
  AddSmbiosRecord (SmbiosBytes (22, 0x1600, Fields (0x1A).Put (0x10, 42, 2).Put (0x12, kMay7th2019, 2), {}));
  // The limits of both fields: the largest serial number fills all five digits, and a zero date is
  // shown as it decodes, with month and day 00.
  AddSmbiosRecord (SmbiosBytes (22, 0x1601, Fields (0x1A).Put (0x10, 65535, 2).Put (0x12, 0, 2), {}));
  Fill ();

  EXPECT_EQ (Shown (28), u"00042 2019/05/07");
  EXPECT_EQ (Shown (29), u"65535 1980/00/00");
}

TEST_F (SystemInfo, FeatureByteSplitsIntoEvenLinesAndBuildIdIsShown)
{
  struct Case {
    UINTN                        Length;
    std::vector<std::u16string>  Lines;
  };
  const std::string  Text = Repeat ('a', 250);
  // The expected lines follow from dividing by 50, rounded up, and sharing the characters out
  // evenly. 101 needs 3 lines, and 101 / 3 rounded up is 34, leaving 34, 34 and 33. 250 uses all
  // five lines.
  const Case         kCases[] = {
    { 120, { Wide (Text.substr (0, 40)), Wide (Text.substr (40, 40)), Wide (Text.substr (80, 40)) } },
    { 101, { Wide (Text.substr (0, 34)), Wide (Text.substr (34, 34)), Wide (Text.substr (68, 33)) } },
    { 50,  { Wide (Text.substr (0, 50)) } },
    { 250, { Wide (Text.substr (0, 50)), Wide (Text.substr (50, 50)), Wide (Text.substr (100, 50)), Wide (Text.substr (150, 50)), Wide (Text.substr (200, 50)) } },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.Length);
    RestartPlatform ();
    // The terminator is appended explicitly so that it becomes part of the stored bytes.
    Emu::PutVariable (u"FactoryConfig", kManufacturingGuid, 7, Emu::U16Bytes (Wide (Text.substr (0, C.Length)) + u'\0'));
    Emu::PutVariable (u"BuildId", kManufacturingGuid, 7, Emu::U16Bytes (u"QZ-BUILD-17" + std::u16string (1, u'\0')));
    Fill ();

    for (UINTN Line = 0; Line < C.Lines.size (); ++Line) {
      // The lines occupy consecutive string indexes from 15, so five lines reach 19 and the build
      // id follows at 20.
      EXPECT_EQ (Shown (static_cast<UINT32>(15 + Line)), C.Lines[Line]) << Line;
    }

    // Byte 1 of the flags is the number of feature byte lines in use.
    EXPECT_EQ (Variable (u"SetupMemFlags")[1], C.Lines.size ());
    EXPECT_EQ (Shown (20), u"QZ-BUILD-17");
  }
}

TEST_F (SystemInfo, BornOnDateShowsMonthDayYearOrZerosWhenMissing)
{
  Fill ();
  EXPECT_EQ (Shown (37), u"00/00/0000");

  // The second case needs a driver that has not yet done its fill.
  RestartPlatform ();
  // Eight ASCII digits, year first and without a terminator. The text rearranges them to month,
  // day and year.
  Emu::PutVariable (u"BornOnDate", EFI_GUID QZ_SYSTEM_DATA_VARIABLE_GUID, 7, Emu::Bytes{ '2', '0', '1', '9', '0', '5', '0', '7' });
  Fill ();
  EXPECT_EQ (Shown (37), u"05/07/2019");
}

TEST_F (SystemInfo, InstallationDateIsTakenOnTheFirstFillAndKeptAfterwards)
{
  EFI_TIME  Today{};
  Today.Year = 2026; Today.Month = 12; Today.Day = 24; Today.Hour = 9;
  // The clock is set before Fill, since the first fill takes the date from it.
  ASSERT_EQ (gRT->SetTime (&Today), EFI_SUCCESS);
  Fill ();

  UINT32      Attributes = 0;
  Emu::Bytes  Stored = Variable (u"BiosInstallDate", &Attributes);
  // 16 bytes is the size of an EFI_TIME, the form in which the date is stored.
  ASSERT_EQ (Stored.size (), 16u);
  EXPECT_EQ (Attributes, 7u);
  EXPECT_EQ (Shown (38), u"12/24/2026");

  // A later boot shows the stored date, not today's.
  RestartPlatform ();
  // Put back by hand after the restart, as the non-volatile variable would be found on a later
  // boot.
  Emu::PutVariable (u"BiosInstallDate", kVendorGuid, 7, Stored);
  Today.Year = 2027; Today.Month = 3; Today.Day = 1;
  ASSERT_EQ (gRT->SetTime (&Today), EFI_SUCCESS);
  Fill ();
  EXPECT_EQ (Shown (38), u"12/24/2026");
  // Shows that the fill used the stored date and did not write it again.
  EXPECT_EQ (Emu::VariableWriteCount (u"BiosInstallDate", kVendorGuid), 0u);
}

TEST_F (SystemInfo, RecordsThatLieAboutTheirLengthsGiveNoText)
{
  // A system record whose formatted part ends before the UUID and SKU.
  AddSmbiosRecord (SmbiosBytes (1, 0x0100, Fields (0x08).Put (0x05, 1).Put (0x07, 9), { "Short Product" }));
  // A BIOS record whose version string number lies past its two strings.
  AddSmbiosRecord (SmbiosBytes (0, 0x0000, Fields (0x12).Put (0x05, 3).Put (0x08, 2), { "Vendor", "01/02/2020" }));
  // A processor record of four bytes: no field at all.
  AddSmbiosRecord (SmbiosBytes (4, 0x0400, Fields (0x04), {}));
  // A chassis record whose string area never ends: the largest record
  // SMBIOS allows is read, and nothing past it.
  Emu::Bytes  Endless = SmbiosBytes (3, 0x0300, Fields (0x15).Put (0x08, 1), {});
  // Cuts the record back to its formatted part, then the next line fills up to 0xFFFF bytes with
  // no NUL. The record sits in a buffer of exactly that size, so a string scan running on would be
  // caught.
  Endless.resize (0x15);            // no string area terminator
  Endless.resize (0xFFFF, 'x');
  AddSmbiosRecord (Endless);
  Fill ();

  EXPECT_EQ (Shown (3), u"Short Product");
  // Indexes 4, 6, 8 and 21 belong to the short system record, where string 9 does not exist and
  // the later fields lie outside. 39 is the BIOS version, 43, 45 and 47 the processor, and 10 the
  // chassis.
  for (UINT32 Index : { 4u, 6u, 8u, 21u, 39u, 43u, 45u, 47u, 10u }) {
    EXPECT_FALSE (Written (Index)) << Index;
  }

  // One bad string number must not cost the record its other texts.
  EXPECT_EQ (Shown (40), u"01/02/2020");
  EXPECT_EQ (Variable (u"QzCpuFlags")[0], 1) << "the processor record is still counted";
}

TEST_F (SystemInfo, AFillOfEveryRecordTypeFreesAllItAllocates)
{
  // Texts recorded only, none split: every allocation of the fill must be gone.
  SetupStandIns::Get ().StoreIndexedStrings = false;
  AddSmbiosRecord (SmbiosBytes (0, 0x0000, Fields (0x12).Put (0x05, 1).Put (0x08, 2), { "V1", "01/02/2020" }));
  AddSmbiosRecord (SmbiosBytes (1, 0x0100, Fields (0x1B).Put (0x05, 1).Put (0x07, 1).Put (0x19, 1).Put (0x1A, 1), { "X" }));
  AddSmbiosRecord (SmbiosBytes (2, 0x0200, Fields (0x0F).Put (0x05, 1).Put (0x07, 1), { "X" }));
  AddSmbiosRecord (SmbiosBytes (3, 0x0300, Fields (0x15).Put (0x08, 1), { "X" }));
  AddSmbiosRecord (SmbiosBytes (4, 0x0400, Fields (0x2A).Put (0x10, 1).Put (0x16, 100, 2), { "X" }));
  AddSmbiosRecord (SmbiosBytes (7, 0x0700, Fields (0x13).Put (0x09, 32, 2).Put (0x11, 4), {}));
  AddSmbiosRecord (SmbiosBytes (16, 0x1000, Fields (0x0F).Put (0x0D, 1, 2), {}));
  AddSmbiosRecord (SmbiosBytes (17, 0x1100, Fields (0x22).Put (0x04, 0x1000, 2).Put (0x0C, 2048, 2).Put (0x10, 1).Put (0x17, 1), { "X" }));
  AddSmbiosRecord (SmbiosBytes (19, 0x1300, Fields (0x0F).Put (0x08, 0xFFFFF, 4), {}));
  AddSmbiosRecord (SmbiosBytes (22, 0x1600, Fields (0x1A), {}));
  // Short enough for one line, to keep the splitting of texts out of this test.
  Emu::PutVariable (u"FactoryConfig", kManufacturingGuid, 7, Emu::U16Bytes (u"FB"));
  Emu::PutVariable (u"BuildId", kManufacturingGuid, 7, Emu::U16Bytes (u"B"));
  Fill ();

  // A lower bound that keeps the test from passing merely because the fill did little or nothing.
  EXPECT_GE (SetupStandIns::Get ().IndexedStrings.size (), 25u);
}

TEST_F (SystemInfo, WithoutTheStringUpdateServiceNothingIsWrittenAndTheFillEnds)
{
  // Changed before the restart, because the set-up that ran ahead of this test has already
  // installed the service.
  WithStringUpdate = false;
  RestartPlatform ();
  AddSmbiosRecord (SmbiosBytes (1, 0x0100, Fields (0x1B).Put (0x05, 1), { "Qz Tower 800" }));
  // Starts and triggers the driver directly and not through Fill, so KeepAllocations is not called
  // here.
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  static UINT8  Trigger;
  Emu::InstallProtocol (gQzSystemInfoTriggerProtocolGuid, &Trigger);

  EXPECT_EQ (Shown (3), u"");
  // Neither the flags nor the installation date may be written when no text can be stored, so a
  // later boot with the service still counts as the first fill.
  EXPECT_FALSE (Emu::FindVariable (u"QzCpuFlags", kVendorGuid).has_value ());
  EXPECT_FALSE (Emu::FindVariable (u"BiosInstallDate", kVendorGuid).has_value ());

  // A second trigger finds the event closed.
  static UINT8  Again;
  Emu::InstallProtocol (gQzSystemInfoTriggerProtocolGuid, &Again);
  EXPECT_FALSE (Emu::FindVariable (u"QzCpuFlags", kVendorGuid).has_value ());
}

} // namespace
} // namespace SetupPagesTests
