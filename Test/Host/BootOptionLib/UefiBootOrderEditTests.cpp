/** @file
  QZ_UefiBootOrder kept in step when a number leaves BootOrder.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

/// A 104-byte record built field by field (little-endian, unaligned).
struct Record {
  // Layout: a 16-bit count at 0, 25 order bytes from 2, 25 numbers of 16 bits from 27, the list
  // enable byte at 77, one more byte at 78 and 25 enable bytes from 79, which ends at 104.
  Bytes  Data = Bytes (104, 0);

  // Order bytes hold entry positions counted from 1: numbers 5, 7, 9 with order 3, 1, 2 mean 9, 5,
  // 7. Each list may have at most 25 elements, or it would run into the next field.
  Record (std::initializer_list<UINT16> NumberList, std::initializer_list<UINT8> OrderBytes,
          std::initializer_list<UINT8> Enables = {})
  {
    Data[0] = static_cast<UINT8>(NumberList.size ());
    std::size_t  Index = 0;
    for (UINT16 Number : NumberList) {
      Data[27 + 2 * Index]     = static_cast<UINT8>(Number);
      Data[27 + 2 * Index + 1] = static_cast<UINT8>(Number >> 8);
      ++Index;
    }

    Index = 0;
    for (UINT8 Byte : OrderBytes) {
      Data[2 + Index++] = Byte;
    }

    Index = 0;
    for (UINT8 Byte : Enables) {
      Data[79 + Index++] = Byte;
    }
  }

  UINT16 Count () const { return Le16 (Data, 0); }
  UINT8 OrderByte (std::size_t I) const { return Data[2 + I]; }
  // The numbers start at an odd offset, so they are put together from single bytes.
  UINT16 Number (std::size_t I) const { return Le16 (Data, 27 + 2 * I); }
  UINT8 Enable (std::size_t I) const { return Data[79 + I]; }
};

// Seeds the record and a BootOrder, removes a number through RemoveFromOptionOrder and reads the
// record back. The record must lose the same number, with its order and enable bytes adjusted, or
// stay untouched if it cannot be edited.
class UefiBootOrderEditTest : public BootOptionTest {
protected:
  void PutRecord (const Bytes &Data)
  {
    Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Data);
  }

  Bytes StoredRecord ()
  {
    auto  Data = Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid);
    // A missing record is reported without stopping, since the fatal form cannot be used in a
    // function that returns a value. The empty result then fails the caller's comparisons.
    EXPECT_TRUE (Data.has_value ());
    return Data.value_or (Bytes{});
  }
};

TEST_F (UefiBootOrderEditTest, RemovingANumberDropsItsEntryAndOrderPosition)
{
  Record  Before ({ 5, 7, 9 }, { 3, 1, 2 }, { 1, 0, 1 });
  Before.Data[77] = 1;      // list enabled
  Before.Data[78] = 0x5A;   // not ours: written back as read
  PutRecord (Before.Data);
  PutOrder (u"BootOrder", { 9, 7, 5 });

  // 7 is entry 2. Its order byte is dropped and the higher 3 becomes 2, so 3, 1, 2 turns into 2,
  // 1, which still means 9 before 5.
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 7), EFI_SUCCESS);

  Bytes   After = StoredRecord ();
  ASSERT_EQ (After.size (), 104u);
  Record  R ({}, {});
  R.Data = After;
  EXPECT_EQ (R.Count (), 2u);
  EXPECT_EQ (R.Number (0), 5u);
  EXPECT_EQ (R.Number (1), 9u);
  EXPECT_EQ (R.Enable (0), 1u);
  EXPECT_EQ (R.Enable (1), 1u);   // 9's enable byte moved with it
  EXPECT_EQ (R.OrderByte (0), 2u);
  EXPECT_EQ (R.OrderByte (1), 1u);
  // The slot freed at the end is cleared and keeps no old position.
  EXPECT_EQ (R.OrderByte (2), 0u);
  EXPECT_EQ (After[77], 1u);
  EXPECT_EQ (After[78], 0x5Au);
  UINT32  Attributes = 0;
  Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, &Attributes);
  EXPECT_EQ (Attributes, Emu::kNvBsRt);
}

TEST_F (UefiBootOrderEditTest, OrderPositionsShiftAndIndicesRenumber)
{
  struct Case {
    const char           *What;
    Record               Before;
    UINT16               Removed;
    UINT16               Count;
    std::vector<UINT16>  Numbers;
    std::vector<UINT8>   Order;     // first 25 bytes checked up to this length, rest must be 0
  };
  // In the shuffled row 30 is entry 3: order 2, 4, 1, 3 loses the 3, and 4 becomes 3, giving 2, 3,
  // 1. With repeats only the first 6 goes: order 2, 1, 3 loses the 1, and the rest drops to 1, 2.
  const Case  Cases[] = {
    { "only entry",        Record ({ 4 }, { 1 }),                      4, 0, {},            {} },
    { "first entry",       Record ({ 1, 2, 3 }, { 1, 2, 3 }),          1, 2, { 2, 3 },      { 1, 2 } },
    { "last entry",        Record ({ 1, 2, 3 }, { 3, 2, 1 }),          3, 2, { 1, 2 },      { 2, 1 } },
    { "middle, shuffled",  Record ({ 10, 20, 30, 40 }, { 2, 4, 1, 3 }), 30, 3, { 10, 20, 40 }, { 2, 3, 1 } },
    { "first of repeats",  Record ({ 6, 6, 8 }, { 2, 1, 3 }),          6, 2, { 6, 8 },      { 1, 2 } },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    PutRecord (C.Before.Data);
    // BootOrder holds just the removed number, so each row also deletes that variable; the record
    // is edited all the same.
    PutOrder (u"BootOrder", { C.Removed });
    ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, C.Removed), EFI_SUCCESS);

    Record  R ({}, {});
    R.Data = StoredRecord ();
    ASSERT_EQ (R.Data.size (), 104u);
    EXPECT_EQ (R.Count (), C.Count);
    for (std::size_t I = 0; I < C.Numbers.size (); ++I) {
      EXPECT_EQ (R.Number (I), C.Numbers[I]) << "entry " << I;
    }

    for (std::size_t I = 0; I < 25; ++I) {
      EXPECT_EQ (R.OrderByte (I), (I < C.Order.size ()) ? C.Order[I] : 0) << "order byte " << I;
    }
  }
}

TEST_F (UefiBootOrderEditTest, AShortRecordReadsAsZerosAndIsWrittenWhole)
{
  Record  Before ({ 3, 4 }, { 2, 1 }, { 1, 1 });
  // The numbers start at 27, so two of them end at byte 31. The enable bytes set above are cut
  // off.
  PutRecord (Bytes (Before.Data.begin (), Before.Data.begin () + 31));   // through number 4
  PutOrder (u"BootOrder", { 3, 4 });

  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 3), EFI_SUCCESS);
  Record  R ({}, {});
  R.Data = StoredRecord ();
  ASSERT_EQ (R.Data.size (), 104u);
  EXPECT_EQ (R.Count (), 1u);
  EXPECT_EQ (R.Number (0), 4u);
  EXPECT_EQ (R.OrderByte (0), 1u);
  // The enable byte was not stored, so it counts as 0 although the record was built with 1.
  EXPECT_EQ (R.Enable (0), 0u);
}

TEST_F (UefiBootOrderEditTest, RecordsThatDoNotNameTheNumberOrCannotBeEditedAreLeftAlone)
{
  struct Case {
    const char  *What;
    Bytes       Data;
  };
  Record  CountTooLarge ({ 1, 2 }, { 1, 2 });
  // The record has room for 25 entries; a count of 26 makes it unusable, so it is not edited even
  // though it lists 2.
  CountTooLarge.Data[0] = 26;
  Record  NumberPastCount ({ 1, 2 }, { 1, 2 });
  NumberPastCount.Data[0] = 1;   // 2 is listed but not in use
  const Case  Cases[] = {
    { "number not listed",    Record ({ 1, 3 }, { 1, 2 }).Data },
    { "number past count",    NumberPastCount.Data },
    { "count above 25",       CountTooLarge.Data },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    PutRecord (C.Data);
    PutOrder (u"BootOrder", { 2 });
    // The log is emptied for each row so that the count below covers this removal alone.
    Emu::ClearVariableWrites ();
    ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
    // Equal content would not be enough, since writing the same bytes back would pass that check
    // too.
    EXPECT_EQ (Emu::VariableWriteCount (u"QZ_UefiBootOrder", gQzPlatformVariableGuid), 0u);
    EXPECT_EQ (StoredRecord (), C.Data);
  }

  // No record at all: the order change alone.
  Emu::RemoveVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid);
  PutOrder (u"BootOrder", { 2, 5 });
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (std::vector<UINT16>{ 5 }));
  EXPECT_FALSE (Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid).has_value ());
}

TEST_F (UefiBootOrderEditTest, OnlyBootOrderRemovalsReachTheRecordWhateverTheOrderWriteGave)
{
  Record  Before ({ 1, 2 }, { 1, 2 });
  PutRecord (Before.Data);
  PutOrder (u"DriverOrder", { 2 });
  // The record lists 2 as well, so it would change if driver removals reached it.
  ASSERT_EQ (RemoveFromOptionOrder (kDriverOrderName, 2), EFI_SUCCESS);
  EXPECT_EQ (StoredRecord (), Before.Data);

  // The record is edited even when the BootOrder write fails.
  PutOrder (u"BootOrder", { 2 });
  Emu::FailVariableWrites (u"BootOrder", EFI_DEVICE_ERROR);
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_DEVICE_ERROR);
  Record  R ({}, {});
  R.Data = StoredRecord ();
  EXPECT_EQ (R.Count (), 1u);
  // The record no longer lists 2, while BootOrder still does because its write failed.
  EXPECT_EQ (R.Number (0), 1u);

  // A failing record write does not change the result.
  Emu::ClearVariableWriteFailures ();
  PutRecord (Before.Data);
  PutOrder (u"BootOrder", { 2 });
  Emu::FailVariableWrites (u"QZ_UefiBootOrder", EFI_WRITE_PROTECTED);
  // The returned status is that of the BootOrder write alone.
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
}

} // namespace
} // namespace BootOptionTests
