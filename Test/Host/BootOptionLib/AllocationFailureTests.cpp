/** @file
  Every allocation of the operations that allocate fails in turn: no crash,
  no leak (checked by the platform after each run), a failure status, and
  no stored data lost or pruned because memory ran out.
**/
#include "LoadOptionFixture.h"

#include <algorithm>

namespace BootOptionTests {
namespace {

using namespace BootOption;
using Order = std::vector<UINT16>;

// Adds nothing to the base fixture; the separate name groups these tests as a suite of their own.
class AllocationFailureTest : public BootOptionTest {};

// An order variable that does not exist lists nothing, so the answer is false and an expectation
// that a number survived fails when the whole order is lost.
bool
Lists (const std::optional<Order> &Entries, UINT16 Number)
{
  return Entries && (std::find (Entries->begin (), Entries->end (), Number) != Entries->end ());
}

TEST_F (AllocationFailureTest, InitAndWriteFailCleanly)
{
  // The source record is built outside the loop, so its own allocations are not among those made
  // to fail and it stays intact for all runs.
  ScopedOption  Source;
  MakeRecord (Source.Get (), 4, u"Disk", ShortFilePath (), { 1, 2, 3 });
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    Emu::RemoveVariable (u"Boot0004", gEfiGlobalVariableGuid);
    LoadOption  Copy{};
    EFI_STATUS  Status = InitLoadOption (&Copy, 4, LoadOptionType::Boot, 1, Source->Description, Source->FilePath,
                                         Source->OptionalData, Source->OptionalDataSize, nullptr);
    if (Emu::AllocationFailureInjected ()) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
      // A failed call must leave nothing to release, because this run returns without calling
      // ReleaseLoadOption.
      EXPECT_EQ (Copy.Description, nullptr);
      // This leaves the lambda and not the test; the next run goes on with a later allocation.
      return;
    }

    ASSERT_EQ (Status, EFI_SUCCESS);
    ReleaseLoadOption (&Copy);
  });

  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    Emu::RemoveVariable (u"Boot0004", gEfiGlobalVariableGuid);
    EFI_STATUS  Status = WriteLoadOptionVariable (Source.Get ());
    bool        Stored = Emu::FindVariable (u"Boot0004", gEfiGlobalVariableGuid).has_value ();
    // The two sides must agree in both directions: a failed allocation may not be hidden behind a
    // success status, and there may be no error without one.
    EXPECT_EQ (EFI_ERROR (Status), Emu::AllocationFailureInjected ());
    // The variable was removed at the start of the run, so finding it now means that this call
    // wrote it. An error together with a stored variable would be a half-finished write.
    EXPECT_EQ (Stored, !EFI_ERROR (Status));
  });
}

TEST_F (AllocationFailureTest, ReadFailsWithoutFillingTheRecord)
{
  // The stored data is two bytes followed by a trailer. A successful read reports a size of 2, so
  // the trailer is taken off and not handed out as optional data.
  PutBootOption (6, "Disk", ShortFilePath (), WithTrailer ({ 1, 2 }, 0x8));
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    LoadOption  Read{};
    EFI_STATUS  Status = ReadBootOptionByNumber (6, &Read);
    if (Emu::AllocationFailureInjected ()) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
      // All three pointers are checked because the failure may come after one part was already
      // allocated. That part has to be freed and must not stay visible in the record.
      EXPECT_EQ (Read.Description, nullptr);
      EXPECT_EQ (Read.FilePath, nullptr);
      EXPECT_EQ (Read.OptionalData, nullptr);
      return;
    }

    ASSERT_EQ (Status, EFI_SUCCESS);
    EXPECT_EQ (Read.OptionalDataSize, 2u);
    ReleaseLoadOption (&Read);
  });
}

TEST_F (AllocationFailureTest, AddChangesNothingWhenItFails)
{
  ScopedOption  Option;
  MakeRecord (Option.Get (), LOAD_OPTION_UNASSIGNED, u"New");
  // Counts the runs in which a failure was really injected, so the test can notice if the
  // operation allocates less often than expected and the loop proves little.
  std::size_t  FailedRuns = 0;
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    PutOrder (u"BootOrder", { 0, 1 });
    PutBootNext (3);
    Emu::RemoveVariable (u"Boot0002", gEfiGlobalVariableGuid);
    // The record is shared by all runs, and a successful add writes the new number into it.
    // Without this reset a later run could start with a number already assigned.
    Option->OptionNumber = LOAD_OPTION_UNASSIGNED;

    EFI_STATUS  Status = AddLoadOptionVariable (Option.Get ());
    if (Emu::AllocationFailureInjected ()) {
      ++FailedRuns;
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 0, 1 }));
      // The option variable and the order have to change together. A Boot0002 left behind without
      // an entry in BootOrder would be an orphan that also occupies the number.
      EXPECT_FALSE (Emu::FindVariable (u"Boot0002", gEfiGlobalVariableGuid).has_value ());
      return;
    }

    ASSERT_EQ (Status, EFI_SUCCESS);
    // The order holds 0 and 1 and Boot0002 was removed, so 2 is the lowest free number; it is also
    // appended at the end of the order.
    EXPECT_EQ (Option->OptionNumber, 2u);
    EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 0, 1, 2 }));
  });
  // Number search, order read and write, option image: each had its turn.
  EXPECT_GE (FailedRuns, 5u);
}

TEST_F (AllocationFailureTest, OrderOperationsNeverLoseTheOrder)
{
  Bytes  Record (104, 0);
  Record[0] = 2;
  Record[2] = 2;
  Record[3] = 1;
  // Bytes 27 and 29 carry 5 and 8, the same numbers that BootOrder is given in each run.
  Record[27] = 5;
  Record[29] = 8;
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    PutOrder (u"BootOrder", { 5, 8 });
    Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Record);

    UINT16      Number = 0;
    EFI_STATUS  Status = FindFreeOptionNumber (kBootOrderName, &Number);
    // Three operations share a run and a failure hits one of them, so each is judged by its own
    // status and not by whether a failure was injected somewhere. Numbers 5 and 8 are taken, which
    // leaves 0 as the answer.
    EXPECT_TRUE ((Status == EFI_SUCCESS && Number == 0) || (Status == EFI_OUT_OF_RESOURCES));

    Status = AppendToOptionOrder (kBootOrderName, 9);
    if (EFI_ERROR (Status)) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5, 8 }));   // never rewritten as (9) alone
    } else {
      EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5, 8, 9 }));
    }

    // The order is put back because the append may or may not have added 9, and the removal needs
    // a known start.
    PutOrder (u"BootOrder", { 5, 8 });
    Status = RemoveFromOptionOrder (kBootOrderName, 5);
    if (EFI_ERROR (Status)) {
      EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
      // If the order cannot be read for lack of memory, the removal must not treat it as empty and
      // write that back.
      EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 5, 8 }));
    } else {
      EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 8 }));
    }
  });
}

TEST_F (AllocationFailureTest, CollectPrunesNothingForWantOfMemory)
{
  PutBootOption (1, "One");
  PutBootOption (2, "Two");
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    PutOrder (u"BootOrder", { 1, 2, 3 });   // Boot0003 is missing: the only entry that may go
    UINTN       Count   = 0;
    LoadOption  *Options = CollectBootOptions (&Count);
    // The order is read before the result is examined, so entries 1 and 2 are checked both for
    // runs that return a list and for runs that return null. Whether 3 was pruned is left open.
    auto        After   = StoredOrder (u"BootOrder");
    EXPECT_TRUE (Lists (After, 1));
    EXPECT_TRUE (Lists (After, 2));
    if (Options == nullptr) {
      // Null is acceptable only when an allocation failed. A list that is returned in spite of a
      // failure must still be complete, as the checks below require.
      EXPECT_TRUE (Emu::AllocationFailureInjected ());
      EXPECT_EQ (Count, 0u);
      return;
    }

    ASSERT_EQ (Count, 2u);
    EXPECT_EQ (Options[0].OptionNumber, 1u);
    EXPECT_EQ (Options[1].OptionNumber, 2u);
    ReleaseLoadOptionList (Options, Count);
  });
}

// The search reads every listed option and compares it with the record. An option that cannot be
// read for lack of memory must neither count as missing nor be dropped from the order.
TEST_F (AllocationFailureTest, MatchingNumberFailsToNoneAndKeepsTheOrder)
{
  PutBootOption (1, "One");
  PutBootOption (2, "Two");
  ScopedOption  Record;
  MakeRecord (Record.Get (), LOAD_OPTION_UNASSIGNED, u"Two");
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    PutOrder (u"BootOrder", { 1, 2 });
    UINT64  Number = FindMatchingBootNumber (Record.Get ());
    // The right number is accepted even in a run with a failure, as long as the search got
    // through. No match without a failure is an error, and so is 1, whose description differs.
    EXPECT_TRUE ((Number == 2) || ((Number == LOAD_OPTION_UNASSIGNED) && Emu::AllocationFailureInjected ()));
    EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1, 2 }));
  });
}

TEST_F (AllocationFailureTest, CacheHoldsWhatItCouldReadAndRetriesTheRest)
{
  // The three values have different fill bytes, so a copy stored under the wrong pointer shows up
  // in the comparison even where the sizes are equal.
  const std::pair<const char16_t *, Bytes>  Settings[] = {
    { u"QZ_LegacyBootOrder", Bytes (104, 1) },
    { u"QZ_UefiBootOrder", Bytes (104, 2) },
    { u"QZ_BootOptions", Bytes (6, 3) },
  };
  // The pointers are fetched anew on each call because a reload may replace the buffers. Their
  // order must stay the same as in Settings, since both are indexed together.
  auto  Copies = [] {
    const BootSettingsCache  &Cache = CachedBootSettings ();
    return std::vector<const UINT8 *>{ Cache.LegacyBootOrder, Cache.UefiBootOrder, Cache.BootOptions };
  };
  Emu::FailEachAllocationInTurn ([&](std::size_t) {
    // The variables are written in every run because the end of the run removes them.
    for (const auto &[Name, Value] : Settings) {
      Emu::PutVariable (Name, gQzPlatformVariableGuid, Emu::kNvBsRt, Value);
    }

    BOOLEAN  Loaded = LoadBootSettingsCache (TRUE);
    // One unread setting is enough for the load to report false, although the settings that were
    // read stay available.
    EXPECT_EQ (Loaded != FALSE, !Emu::AllocationFailureInjected ());
    EXPECT_EQ (CachedBootSettings ().Loaded, Loaded);
    for (std::size_t Index = 0; Index < 3; ++Index) {
      const UINT8  *Copy = Copies ()[Index];
      // A null pointer means that this setting was not read in this run. A pointer that is set
      // must refer to the full value, never to a partly filled buffer.
      if (Copy != nullptr) {
        EXPECT_EQ (Bytes (Copy, Copy + Settings[Index].second.size ()), Settings[Index].second);
      }
    }

    // What could not be read is read on the next use.
    Emu::ClearAllocationFailures ();
    // FALSE asks for a normal load and not a forced one. It must still try again, because the
    // failed attempt left the cache marked as not loaded.
    EXPECT_TRUE (LoadBootSettingsCache (FALSE));

    // Empty the cache again so the run frees what it allocated.
    for (const auto &Setting : Settings) {
      Emu::RemoveVariable (Setting.first, gQzPlatformVariableGuid);
    }

    // With the variables gone the forced reload finds nothing, reports false and drops the old
    // copies. If they stayed allocated, the leak check after the run would count them.
    EXPECT_FALSE (LoadBootSettingsCache (TRUE));
  });
}

} // namespace
} // namespace BootOptionTests
