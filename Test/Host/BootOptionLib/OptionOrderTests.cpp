/** @file
  The order variables: free numbers, appending, adding an option with its
  order entry (and undoing the entry when the option write fails), and
  removing numbers.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;
using Order = std::vector<UINT16>;

// Checks how BootOrder and DriverOrder are searched, extended and shortened, and how adding an
// option ties an order entry to its variable. Each test seeds the emulated store, makes a call and
// compares the stored order with the expected one. Adding writes the order first and the option
// second, so a failed option write has to take the entry out again. The write log shows that
// refused calls leave the store alone.
class OptionOrderTest : public BootOptionTest {};

TEST_F (OptionOrderTest, FreeNumberSkipsTheOrderBootNextAndOptionsThatExist)
{
  struct Case {
    const char      *What;
    const CHAR16    *OrderName;
    Bytes           BootOrder;
    Bytes           DriverOrder;
    std::optional<Bytes> BootNext;
    std::vector<std::u16string> Stored;   ///< option variables that exist
    UINT16          Expected;
  };
  // The result is the lowest number that is not in the named order, has no option variable of that
  // type and, for boot options, is not in BootNext. Order 0, 1, 3 with BootNext 2 gives 4, while
  // the driver order with the same entries gives 2. Only the first two bytes of a longer BootNext
  // count, so 1, 2 blocks just 1.
  const Case  Cases[] = {
    { "nothing stored",                kBootOrderName,   {},                   {},                  std::nullopt,    {}, 0 },
    { "boot order with BootNext",      kBootOrderName,   Numbers ({ 0, 1, 3 }), {},                 Numbers ({ 2 }), {}, 4 },
    { "driver order ignores BootNext", kDriverOrderName, Numbers ({ 7 }),      Numbers ({ 0, 1, 3 }), Numbers ({ 2 }), {}, 2 },
    { "unordered entries",             kBootOrderName,   Numbers ({ 2, 0, 1 }), {},                 std::nullopt,    {}, 3 },
    { "gap at 0",                      kBootOrderName,   Numbers ({ 1, 2 }),   {},                  std::nullopt,    {}, 0 },
    { "BootNext only",                 kBootOrderName,   {},                   {},                  Numbers ({ 0 }), {}, 1 },
    { "only 16 bits of BootNext",      kBootOrderName,   Numbers ({ 0 }),      {},                  Numbers ({ 1, 2 }), {}, 2 },
    { "odd trailing byte",             kBootOrderName,   { 0, 0, 1, 0, 2 },    {},                  std::nullopt,    {}, 2 },
    // An option the OS made, one a hot key names, or an automatic option
    // taken out of BootOrder is never overwritten.
    { "Boot#### outside the order",    kBootOrderName,   Numbers ({ 0, 2 }),   {},                  std::nullopt,    { u"Boot0001", u"Boot0003" }, 4 },
    { "Boot#### with nothing ordered", kBootOrderName,   {},                   {},                  Numbers ({ 1 }), { u"Boot0000", u"Boot000A" }, 2 },
    { "driver order skips Driver####", kDriverOrderName, Numbers ({ 0 }),      Numbers ({ 1 }),     std::nullopt,    { u"Driver0000", u"Boot0002" }, 2 },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    // All rows run in one test and share the store, so variables of the row before are removed
    // first.
    for (const std::u16string &Name : Emu::VariableNames (gEfiGlobalVariableGuid)) {
      Emu::RemoveVariable (Name, gEfiGlobalVariableGuid);
    }

    // An empty list in a row means that the variable does not exist, not that it is stored empty.
    if (!C.BootOrder.empty ()) {
      Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, C.BootOrder);
    }

    if (!C.DriverOrder.empty ()) {
      Emu::PutVariable (u"DriverOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, C.DriverOrder);
    }

    if (C.BootNext) {
      Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, *C.BootNext);
    }

    for (const std::u16string &Name : C.Stored) {
      // Sixteen bytes of 1 are no valid load option, as they claim a path of 0x0101 bytes. A
      // number is taken as soon as its variable exists, whatever it holds.
      Emu::PutVariable (Name, gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (16, 1));
    }

    // No row expects 0xFFFF, so a call that returned success without setting the number would be
    // noticed.
    UINT16  Number = 0xFFFF;
    ASSERT_EQ (FindFreeOptionNumber (C.OrderName, &Number), EFI_SUCCESS);
    EXPECT_EQ (Number, C.Expected);
  }
}

TEST_F (OptionOrderTest, FreeNumberRunsOutWhenAllNumbersAreTaken)
{
  Bytes  All;
  // The counter is wider than 16 bits because a UINT16 would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (UINT32 Number = 0; Number <= 0xFFFF; ++Number) {
    All.push_back (static_cast<UINT8>(Number));
    All.push_back (static_cast<UINT8>(Number >> 8));
  }

  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, All);
  UINT16  Number = 0;
  EXPECT_EQ (FindFreeOptionNumber (kBootOrderName, &Number), EFI_OUT_OF_RESOURCES);

  // All but 0xFFFF, which BootNext holds.
  All.resize (All.size () - 2);
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, All);
  PutBootNext (0xFFFF);
  EXPECT_EQ (FindFreeOptionNumber (kBootOrderName, &Number), EFI_OUT_OF_RESOURCES);
  // With BootNext gone, 0xFFFF is the one number left, and it is handed out like any other.
  Emu::RemoveVariable (u"BootNext", gEfiGlobalVariableGuid);
  ASSERT_EQ (FindFreeOptionNumber (kBootOrderName, &Number), EFI_SUCCESS);
  EXPECT_EQ (Number, 0xFFFF);
}

TEST_F (OptionOrderTest, AppendAddsAtTheEndOnce)
{
  // No order exists yet, so the first append creates it with a single entry.
  ASSERT_EQ (AppendToOptionOrder (kBootOrderName, 5), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5 }));
  ASSERT_EQ (AppendToOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5, 2 }));
  UINT32  Attributes = 0;
  Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid, &Attributes);
  EXPECT_EQ (Attributes, Emu::kNvBsRt);

  // The log is emptied first because the two appends above wrote to it. A number already present
  // must cause no write at all.
  Emu::ClearVariableWrites ();
  EXPECT_EQ (AppendToOptionOrder (kBootOrderName, 5), EFI_ALREADY_STARTED);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  // An odd trailing byte moves behind the new entry. OVMF's variable checks
  // refuse an odd-sized order, so this row runs without them: it is about
  // an order some other writer stored without those checks.
  Emu::SetUefiVariableChecks (false);
  Emu::PutVariable (u"DriverOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 1, 0, 0xEE });
  ASSERT_EQ (AppendToOptionOrder (kDriverOrderName, 0x0302), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"DriverOrder", gEfiGlobalVariableGuid), (Bytes{ 1, 0, 2, 3, 0xEE }));

  // DriverOrder was written before this point, so the failure is still waiting for the BootOrder
  // append.
  Emu::FailNextVariableWrite (EFI_WRITE_PROTECTED);
  EXPECT_EQ (AppendToOptionOrder (kBootOrderName, 9), EFI_WRITE_PROTECTED);
}

TEST_F (OptionOrderTest, AddGivesAFreeNumberAndWritesOrderAndOption)
{
  // 0, 1 and 3 are ordered and 2 is held by BootNext, so the new option gets 4. The number is also
  // put into the caller's record.
  PutOrder (u"BootOrder", { 0, 1, 3 });
  PutBootNext (2);
  ScopedOption  Option;
  MakeRecord (Option.Get (), LOAD_OPTION_UNASSIGNED, u"New disk");

  ASSERT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_SUCCESS);
  EXPECT_EQ (Option->OptionNumber, 4u);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 0, 1, 3, 4 }));
  ScopedOption  Read;
  ASSERT_EQ (ReadBootOptionByNumber (4, Read.Get ()), EFI_SUCCESS);
  EXPECT_EQ (Emu::U16 (Read->Description), u"New disk");

  ScopedOption  Driver;
  MakeRecord (Driver.Get (), LOAD_OPTION_UNASSIGNED, u"Driver", ShortFilePath (), {}, LoadOptionType::Driver);
  ASSERT_EQ (AddLoadOptionVariable (Driver.Get ()), EFI_SUCCESS);
  // Driver numbers are counted apart from boot numbers, so 0 is free here although BootOrder lists
  // it.
  EXPECT_EQ (Driver->OptionNumber, 0u);
  EXPECT_EQ (StoredOrder (u"DriverOrder"), (Order{ 0 }));
  EXPECT_TRUE (Emu::FindVariable (u"Driver0000", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, AddOfANumberAlreadyOrderedWritesNoOption)
{
  PutOrder (u"BootOrder", { 1, 6 });
  ScopedOption  Option;
  // With a number already set no free one is searched. The order entry comes first, and since 6 is
  // listed the call ends before the option is written.
  MakeRecord (Option.Get (), 6, u"Twin");
  EXPECT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_ALREADY_STARTED);
  EXPECT_FALSE (Emu::FindVariable (u"Boot0006", gEfiGlobalVariableGuid).has_value ());
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1, 6 }));
}

TEST_F (OptionOrderTest, AddUndoesTheOrderEntryWhenTheOptionWriteFails)
{
  PutOrder (u"BootOrder", { 1 });
  ScopedOption  Option;
  MakeRecord (Option.Get (), LOAD_OPTION_UNASSIGNED, u"Full store");
  // Order 1 makes 0 the lowest free number, so the option would be Boot0000. Only that name fails,
  // which lets the order be written with the new entry and written again without it.
  Emu::FailVariableWrites (u"Boot0000", EFI_OUT_OF_RESOURCES);

  EXPECT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1 }));
  EXPECT_FALSE (Emu::FindVariable (u"Boot0000", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, AddRefusesInvalidRecordsAndChangesNothing)
{
  EXPECT_EQ (AddLoadOptionVariable (nullptr), EFI_INVALID_PARAMETER);
  struct Case {
    const char  *What;
    UINT64      Number;
    UINT32      Type;
  };
  // 0x10001 cut down to 16 bits would be the valid number 1, so the range has to be checked on the
  // full 64-bit value.
  const Case  Cases[] = {
    { "type above 1",             5,                      2 },
    { "type above 1, unassigned", LOAD_OPTION_UNASSIGNED, 3 },
    { "number above 0xFFFF",      0x10001,                0 },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    ScopedOption  Option;
    MakeRecord (Option.Get (), C.Number, u"Bad");
    Option->OptionType = static_cast<LoadOptionType>(C.Type);
    EXPECT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_INVALID_PARAMETER);
  }

  // This covers the order as well: a refused record must not leave an entry without an option
  // behind.
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
}

TEST_F (OptionOrderTest, RemoveTakesOutTheFirstOccurrenceOnly)
{
  // The second 7 stays, and the entries behind the removed one move up: 4, 7, 9, 7 becomes 4, 9,
  // 7.
  PutOrder (u"BootOrder", { 4, 7, 9, 7 });
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 7), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 4, 9, 7 }));

  Emu::ClearVariableWrites ();
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 8), EFI_NOT_FOUND);
  // DriverOrder does not exist at this point, which gives the same status as a number that is not
  // listed.
  EXPECT_EQ (RemoveFromOptionOrder (kDriverOrderName, 4), EFI_NOT_FOUND);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  // The odd trailing byte is not an entry and stays at the end (without
  // OVMF's variable checks, which refuse an odd-sized order).
  Emu::SetUefiVariableChecks (false);
  Emu::PutVariable (u"DriverOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 3, 0, 5, 0, 0x03 });
  ASSERT_EQ (RemoveFromOptionOrder (kDriverOrderName, 3), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"DriverOrder", gEfiGlobalVariableGuid), (Bytes{ 5, 0, 0x03 }));
  // The bytes are now 5, 0, 3. 0x0300 would match only across the second and third byte, so
  // entries are compared at even offsets alone.
  EXPECT_EQ (RemoveFromOptionOrder (kDriverOrderName, 0x0300), EFI_NOT_FOUND);
}

TEST_F (OptionOrderTest, RemovingTheLastNumberDeletesTheOrder)
{
  PutOrder (u"BootOrder", { 2 });
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
  ASSERT_FALSE (Emu::VariableWrites ().empty ());
  EXPECT_EQ (Emu::VariableWrites ().front ().Name, u"BootOrder");
  // Setting a variable with size 0 deletes it in UEFI, so no empty order is left in the store.
  EXPECT_EQ (Emu::VariableWrites ().front ().DataSize, 0u);
  EXPECT_FALSE (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, RemoveReportsTheOrderWriteStatus)
{
  PutOrder (u"BootOrder", { 2, 3 });
  Emu::FailVariableWrites (u"BootOrder", EFI_DEVICE_ERROR);
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_DEVICE_ERROR);
  // The failed write leaves the old order complete, including the number that was to be removed.
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 2, 3 }));
}

TEST_F (OptionOrderTest, RemoveOptionNumberPicksTheOrderOfTheType)
{
  PutOrder (u"BootOrder", { 1, 2 });
  PutOrder (u"DriverOrder", { 1, 2 });
  // 0x10000 cut down to 16 bits would be 0, so it is refused rather than shortened.
  EXPECT_EQ (RemoveOptionNumber (0x10000, LoadOptionType::Boot), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RemoveOptionNumber (1, static_cast<LoadOptionType>(2)), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  // Both orders list the same numbers, so a removal from the wrong one would show up.
  ASSERT_EQ (RemoveOptionNumber (1, LoadOptionType::Driver), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"DriverOrder"), (Order{ 2 }));
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1, 2 }));
  ASSERT_EQ (RemoveOptionNumber (2, LoadOptionType::Boot), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1 }));
}

} // namespace
} // namespace BootOptionTests
