/** @file
  The order variables: free numbers, appending, adding an option with its
  order entry (and undoing the entry when the option write fails), adding
  several options with one order write, and removing numbers.
**/
#include "LoadOptionFixture.h"

#include <algorithm>

namespace BootOptionTests {
namespace {

using namespace BootOption;
using Order = std::vector<UINT16>;

// Runs the library's order functions against an emulated variable store and compares the returned
// status, the stored bytes and the log of variable writes. The tests go from finding a free
// number, through appending, adding one or several options, to removing numbers. The checks count
// on setup through PutOrder and PutBootNext staying out of the write log; where library calls have
// already written, a test clears the log before it counts.
class OptionOrderTest : public BootOptionTest {};

// A number is taken when the order lists it, when a variable of that type's name exists, or, for
// boot options only, when BootNext holds it. Each row expects the lowest number left.
TEST_F (OptionOrderTest, FreeNumberSkipsTheOrderBootNextAndOptionsThatExist)
{
  struct Case {
    const char      *What;
    const CHAR16    *OrderName;
    // An empty order vector stores no variable at all, so such a row tests a missing order, not
    // one of size zero.
    Bytes           BootOrder;
    Bytes           DriverOrder;
    // nullopt means no BootNext. A stored 0 is a real claim: the row with Numbers ({ 0 }) expects
    // 1.
    std::optional<Bytes> BootNext;
    std::vector<std::u16string> Stored;   ///< option variables that exist
    UINT16          Expected;
  };
  // Worked rows: order 0, 1, 3 with BootNext 2 leaves 4, while the driver row with the same order
  // passes over BootNext and takes 2. In the 16-bit row BootNext holds the bytes 1, 0, 2, 0; only
  // the leading 1 counts, so 2 is free. In the odd-byte row the entries are 0 and 1, and the lone
  // last byte 2 does not claim number 2.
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
    // The rows share one store, so a Boot#### or BootNext left by the row before would take a
    // number and shift this row's result.
    for (const std::u16string &Name : Emu::VariableNames (gEfiGlobalVariableGuid)) {
      Emu::RemoveVariable (Name, gEfiGlobalVariableGuid);
    }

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
      // Sixteen bytes of 1 are no encoded load option. The rows need only the variable's name to
      // exist for its number to count as taken.
      Emu::PutVariable (Name, gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (16, 1));
    }

    // No row expects 0xFFFF, so a call that reports success without storing a number fails the
    // comparison.
    UINT16  Number = 0xFFFF;
    ASSERT_EQ (FindFreeOptionNumber (C.OrderName, &Number), EFI_SUCCESS);
    EXPECT_EQ (Number, C.Expected);
  }
}

TEST_F (OptionOrderTest, FreeNumberRunsOutWhenAllNumbersAreTaken)
{
  Bytes  All;
  // The counter is 32 bits wide because a UINT16 is never above 0xFFFF and the loop would not end.
  // Each number goes in low byte first, 0x0102 as 02 01, which makes 65536 entries in 131072
  // bytes.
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
  // With BootNext gone 0xFFFF is the one number left, and it must be handed out: it is an ordinary
  // option number, not an end mark.
  Emu::RemoveVariable (u"BootNext", gEfiGlobalVariableGuid);
  ASSERT_EQ (FindFreeOptionNumber (kBootOrderName, &Number), EFI_SUCCESS);
  EXPECT_EQ (Number, 0xFFFF);
}

TEST_F (OptionOrderTest, AppendAddsAtTheEndOnce)
{
  // No BootOrder is stored yet, so the first append has to create the variable; the attributes are
  // checked further down.
  ASSERT_EQ (AppendToOptionOrder (kBootOrderName, 5), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5 }));
  ASSERT_EQ (AppendToOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5, 2 }));
  UINT32  Attributes = 0;
  Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid, &Attributes);
  EXPECT_EQ (Attributes, Emu::kNvBsRt);

  // Drops the writes of the two appends above, so the empty log proves that the duplicate 5 caused
  // no write.
  Emu::ClearVariableWrites ();
  EXPECT_EQ (AppendToOptionOrder (kBootOrderName, 5), EFI_ALREADY_STARTED);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  // An odd trailing byte moves behind the new entry. OVMF's variable checks
  // refuse an odd-sized order, so this row runs without them: it is about
  // an order some other writer stored without those checks.
  Emu::SetUefiVariableChecks (false);
  Emu::PutVariable (u"DriverOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 1, 0, 0xEE });
  // 0x0302 is stored as 02 03 and goes between entry 1 and the stray 0xEE. Appended after the
  // stray byte, it would be misread as entries 0x02EE and a lone 03.
  ASSERT_EQ (AppendToOptionOrder (kDriverOrderName, 0x0302), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"DriverOrder", gEfiGlobalVariableGuid), (Bytes{ 1, 0, 2, 3, 0xEE }));

  // 9 is not listed yet, so the call gets as far as the write, and the status of that write is
  // what the caller receives.
  Emu::FailNextVariableWrite (EFI_WRITE_PROTECTED);
  EXPECT_EQ (AppendToOptionOrder (kBootOrderName, 9), EFI_WRITE_PROTECTED);
}

TEST_F (OptionOrderTest, AddGivesAFreeNumberAndWritesOrderAndOption)
{
  PutOrder (u"BootOrder", { 0, 1, 3 });
  PutBootNext (2);
  ScopedOption  Option;
  MakeRecord (Option.Get (), LOAD_OPTION_UNASSIGNED, u"New disk");

  ASSERT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_SUCCESS);
  // The chosen number is written back into the caller's record: 0, 1 and 3 are listed and BootNext
  // holds 2, which leaves 4.
  EXPECT_EQ (Option->OptionNumber, 4u);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 0, 1, 3, 4 }));
  ScopedOption  Read;
  ASSERT_EQ (ReadBootOptionByNumber (4, Read.Get ()), EFI_SUCCESS);
  EXPECT_EQ (Emu::U16 (Read->Description), u"New disk");

  ScopedOption  Driver;
  MakeRecord (Driver.Get (), LOAD_OPTION_UNASSIGNED, u"Driver", ShortFilePath (), {}, LoadOptionType::Driver);
  ASSERT_EQ (AddLoadOptionVariable (Driver.Get ()), EFI_SUCCESS);
  // Driver options are numbered apart from boot options: the Boot numbers in use do not count, and
  // the first driver gets 0.
  EXPECT_EQ (Driver->OptionNumber, 0u);
  EXPECT_EQ (StoredOrder (u"DriverOrder"), (Order{ 0 }));
  EXPECT_TRUE (Emu::FindVariable (u"Driver0000", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, AddOfANumberAlreadyOrderedWritesNoOption)
{
  PutOrder (u"BootOrder", { 1, 6 });
  ScopedOption  Option;
  // The record brings its own number, so no free one is looked for. Boot0006 does not exist, yet
  // the entry in BootOrder alone is enough to refuse the add.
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
  // The failure is tied to a name, so it must match the number the add will pick: only 1 is
  // listed, so that is 0. The write of BootOrder itself still succeeds.
  Emu::FailVariableWrites (u"Boot0000", EFI_OUT_OF_RESOURCES);

  EXPECT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1 }));
  EXPECT_FALSE (Emu::FindVariable (u"Boot0000", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, AddingSeveralTakesTheNumbersOneAfterTheOtherWouldWithOneOrderWrite)
{
  // 0, 1 and 3 listed, 2 is BootNext, Boot0005 exists unlisted: the three
  // new records take 4, 6 and 7; the one with number 1 is listed already.
  PutOrder (u"BootOrder", { 0, 1, 3 });
  PutBootNext (2);
  PutBootOption (5, "Made by the OS");
  ScopedOption  Records[4];
  MakeRecord (Records[0].Get (), LOAD_OPTION_UNASSIGNED, u"First");
  MakeRecord (Records[1].Get (), 1, u"Listed");
  MakeRecord (Records[2].Get (), LOAD_OPTION_UNASSIGNED, u"Second");
  MakeRecord (Records[3].Get (), LOAD_OPTION_UNASSIGNED, u"Third");
  // Batch only borrows the records; each ScopedOption still releases its own at the end of the
  // test.
  LoadOption  *Batch[] = { Records[0].Get (), Records[1].Get (), Records[2].Get (), Records[3].Get () };
  Emu::ClearVariableWrites ();

  // EFI_ALREADY_STARTED does not mean that nothing was done here: it reports the one listed
  // record, while the other three are added.
  EXPECT_EQ (AddLoadOptionVariables (Batch, 4), EFI_ALREADY_STARTED);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 0, 1, 3, 4, 6, 7 }));
  EXPECT_EQ (Emu::VariableWriteCount (u"BootOrder", gEfiGlobalVariableGuid), 1u);
  // The order is written ahead of the options, which is why a failed option write needs its number
  // taken out again.
  EXPECT_EQ (Emu::VariableWrites ().front ().Name, u"BootOrder");
  const std::pair<UINT16, const char16_t *>  Written[] = { { 4, u"First" }, { 6, u"Second" }, { 7, u"Third" } };
  for (auto [Number, Description] : Written) {
    ScopedOption  Read;
    ASSERT_EQ (ReadBootOptionByNumber (Number, Read.Get ()), EFI_SUCCESS) << Number;
    EXPECT_EQ (Emu::U16 (Read->Description), Description);
  }

  EXPECT_EQ (Records[2]->OptionNumber, 6u);
  // The record that was listed already is passed over entirely: its option variable is not written
  // either.
  EXPECT_FALSE (Emu::FindVariable (u"Boot0001", gEfiGlobalVariableGuid).has_value ());

  // Of another type than the first, or with a number above 0xFFFF: nothing.
  Records[3]->OptionType = LoadOptionType::Driver;
  // The mismatch sits in the last record, so all of them have to be checked before the order is
  // written.
  EXPECT_EQ (AddLoadOptionVariables (Batch, 4), EFI_INVALID_PARAMETER);
  Records[3]->OptionType   = LoadOptionType::Boot;
  // The type is put right first, so that the number is the only fault. Cut to 16 bits, 0x10001
  // would be 1, a listed number, and the answer would be EFI_ALREADY_STARTED.
  Records[0]->OptionNumber = 0x10001;
  EXPECT_EQ (AddLoadOptionVariables (Batch, 4), EFI_INVALID_PARAMETER);
  // Still the single write of the successful call: neither refused batch wrote the order.
  EXPECT_EQ (Emu::VariableWriteCount (u"BootOrder", gEfiGlobalVariableGuid), 1u);
}

TEST_F (OptionOrderTest, AddingSeveralListsNoNumberWithoutItsOptionWhateverWriteFails)
{
  // Each write fails in turn: BootOrder lists exactly the kept entries and
  // the new options that were written, and every written option is listed.
  Emu::SetUefiVariableChecks (false);
  Emu::FailEachVariableWriteInTurn ([&](std::size_t Failing) {
    // Every run starts from an emptied store and fresh unassigned records, since the run before
    // leaves options behind and numbers in its records.
    for (const std::u16string &Name : Emu::VariableNames (gEfiGlobalVariableGuid)) {
      Emu::RemoveVariable (Name, gEfiGlobalVariableGuid);
    }

    // An odd trailing byte stays last.
    Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 9, 0, 0xEE });
    PutBootOption (9, "Kept");
    ScopedOption  Records[3];
    for (ScopedOption &Record : Records) {
      MakeRecord (Record.Get (), LOAD_OPTION_UNASSIGNED, u"New");
    }

    LoadOption  *Batch[] = { Records[0].Get (), Records[1].Get (), Records[2].Get () };
    EFI_STATUS  Status   = AddLoadOptionVariables (Batch, 3);
    // An error is due exactly when a write was made to fail: a failure may not go unreported, and
    // a run without one must succeed.
    EXPECT_EQ (EFI_ERROR (Status), Emu::VariableWriteFailureInjected ()) << Failing;

    Bytes                Stored = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid).value_or (Bytes{});
    std::vector<UINT16>  Listed = StoredOrder (u"BootOrder").value_or (Order{});
    // Stops the run when BootOrder is gone, because back () on an empty vector is undefined.
    ASSERT_FALSE (Stored.empty ()) << Failing;
    EXPECT_EQ (Stored.back (), 0xEE) << Failing;
    EXPECT_EQ (Listed.front (), 9) << Failing;
    // With 9 as the only kept option the new records can take 0, 1 and 2; 3 is looked at as well
    // and should be neither listed nor stored. The comparison works both ways, catching a listed
    // number without its option and an option that no entry lists.
    for (UINT16 Number = 0; Number < 4; ++Number) {
      bool  InOrder = std::find (Listed.begin (), Listed.end (), Number) != Listed.end ();
      EXPECT_EQ (InOrder, Emu::FindVariable (OptionName (u"Boot", Number), gEfiGlobalVariableGuid).has_value ())
        << "failure " << Failing << ", Boot" << Number;
    }

    if (!Emu::VariableWriteFailureInjected ()) {
      EXPECT_EQ (Listed, (Order{ 9, 0, 1, 2 }));
    }
  });
}

TEST_F (OptionOrderTest, AddRefusesInvalidRecordsAndChangesNothing)
{
  EXPECT_EQ (AddLoadOptionVariable (nullptr), EFI_INVALID_PARAMETER);
  struct Case {
    const char  *What;
    UINT64      Number;
    UINT32      Type;
  };
  // The unassigned row shows that the type is checked even when the record names no number.
  const Case  Cases[] = {
    { "type above 1",             5,                      2 },
    { "type above 1, unassigned", LOAD_OPTION_UNASSIGNED, 3 },
    { "number above 0xFFFF",      0x10001,                0 },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    ScopedOption  Option;
    // The record is built with a valid type and gets the bad one afterwards, because MakeRecord
    // fails the test if building the record reports an error.
    MakeRecord (Option.Get (), C.Number, u"Bad");
    Option->OptionType = static_cast<LoadOptionType>(C.Type);
    EXPECT_EQ (AddLoadOptionVariable (Option.Get ()), EFI_INVALID_PARAMETER);
  }

  EXPECT_TRUE (Emu::VariableWrites ().empty ());
}

TEST_F (OptionOrderTest, RemoveTakesOutTheFirstOccurrenceOnly)
{
  PutOrder (u"BootOrder", { 4, 7, 9, 7 });
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 7), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 4, 9, 7 }));

  Emu::ClearVariableWrites ();
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 8), EFI_NOT_FOUND);
  // No DriverOrder is stored, and a missing order gives the same answer as an order without the
  // number.
  EXPECT_EQ (RemoveFromOptionOrder (kDriverOrderName, 4), EFI_NOT_FOUND);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  // The odd trailing byte is not an entry and stays at the end (without
  // OVMF's variable checks, which refuse an odd-sized order).
  Emu::SetUefiVariableChecks (false);
  Emu::PutVariable (u"DriverOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 3, 0, 5, 0, 0x03 });
  ASSERT_EQ (RemoveFromOptionOrder (kDriverOrderName, 3), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"DriverOrder", gEfiGlobalVariableGuid), (Bytes{ 5, 0, 0x03 }));
  // The bytes are now 05 00 03. 0x0300 is stored as 00 03, which occurs only at odd offset 1, so a
  // search that did not step by whole entries would find it.
  EXPECT_EQ (RemoveFromOptionOrder (kDriverOrderName, 0x0300), EFI_NOT_FOUND);
}

TEST_F (OptionOrderTest, RemovingTheLastNumberDeletesTheOrder)
{
  PutOrder (u"BootOrder", { 2 });
  ASSERT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_SUCCESS);
  // Guards the front () calls below, which need at least one logged write.
  ASSERT_FALSE (Emu::VariableWrites ().empty ());
  EXPECT_EQ (Emu::VariableWrites ().front ().Name, u"BootOrder");
  // In UEFI, writing a variable with size 0 deletes it, so no empty BootOrder stays behind.
  EXPECT_EQ (Emu::VariableWrites ().front ().DataSize, 0u);
  EXPECT_FALSE (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (OptionOrderTest, RemoveReportsTheOrderWriteStatus)
{
  // Two entries, so that the failing write is one that stores a shorter order rather than one that
  // deletes it.
  PutOrder (u"BootOrder", { 2, 3 });
  Emu::FailVariableWrites (u"BootOrder", EFI_DEVICE_ERROR);
  EXPECT_EQ (RemoveFromOptionOrder (kBootOrderName, 2), EFI_DEVICE_ERROR);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 2, 3 }));
}

TEST_F (OptionOrderTest, RemoveOptionNumberPicksTheOrderOfTheType)
{
  // Both orders hold the same numbers, so a removal from the wrong one would succeed too and show
  // only in the stored lists.
  PutOrder (u"BootOrder", { 1, 2 });
  PutOrder (u"DriverOrder", { 1, 2 });
  // Cut to 16 bits, 0x10000 would be 0, which is not listed; the status tells a refused number
  // from one that was looked up and not found.
  EXPECT_EQ (RemoveOptionNumber (0x10000, LoadOptionType::Boot), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RemoveOptionNumber (1, static_cast<LoadOptionType>(2)), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());

  ASSERT_EQ (RemoveOptionNumber (1, LoadOptionType::Driver), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"DriverOrder"), (Order{ 2 }));
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1, 2 }));
  ASSERT_EQ (RemoveOptionNumber (2, LoadOptionType::Boot), EFI_SUCCESS);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1 }));
}

} // namespace
} // namespace BootOptionTests
