/** @file
  Boot options as a list: collecting BootNext and BootOrder (with pruning of
  unreadable entries), finding records in a list and finding the Boot####
  equal to a record.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;
using Order = std::vector<UINT16>;

/// The array CollectBootOptions returned, released at the end of the scope.
struct Collected {
  UINTN       Count   = 0;
  LoadOption  *Options = nullptr;
  // The member initialisers run before this body, so Count is 0 and Options null until the call
  // returns, and Options then takes the result. Variables must therefore be stored before a
  // Collected is declared, because the declaration itself runs the collection, including its
  // pruning of BootOrder.
  Collected () { Options = CollectBootOptions (&Count); }
  // The struct owns the array, and the release needs the same Count that came with it. A null
  // array means nothing was collected and is skipped.
  ~Collected () { if (Options != nullptr) { ReleaseLoadOptionList (Options, Count); } }
};

class BootOptionCollectionTest : public BootOptionTest {};

TEST_F (BootOptionCollectionTest, NothingStoredGivesNoArray)
{
  Collected  List;
  EXPECT_EQ (List.Options, nullptr);
  EXPECT_EQ (List.Count, 0u);
}

// BootNext adds a record in front without taking its number out of BootOrder: 3 from BootNext plus
// 3 and 5 from BootOrder make three records. Both records numbered 3 carry the flag, so it follows
// the number and not the source of the record.
TEST_F (BootOptionCollectionTest, BootNextComesFirstAndMarksEveryRecordOfItsNumber)
{
  PutBootOption (3, "Three");
  PutBootOption (5, "Five");
  PutBootNext (3);
  PutOrder (u"BootOrder", { 3, 5 });

  Collected  List;
  // Fatal checks, because the lines below index the array.
  ASSERT_EQ (List.Count, 3u);
  ASSERT_NE (List.Options, nullptr);
  EXPECT_EQ (List.Options[0].OptionNumber, 3u);
  EXPECT_TRUE (List.Options[0].BootNextFlag);
  EXPECT_EQ (List.Options[1].OptionNumber, 3u);
  EXPECT_TRUE (List.Options[1].BootNextFlag);
  EXPECT_EQ (List.Options[2].OptionNumber, 5u);
  EXPECT_FALSE (List.Options[2].BootNextFlag);
  EXPECT_EQ (Emu::U16 (List.Options[2].Description), u"Five");
}

TEST_F (BootOptionCollectionTest, CollectsInOrderWithoutBootNext)
{
  PutBootOption (0x10, "Sixteen");
  PutBootOption (2, "Two");
  // The higher number is listed first, so a result sorted by number would fail the description
  // checks.
  PutOrder (u"BootOrder", { 0x10, 2 });

  Collected  List;
  ASSERT_EQ (List.Count, 2u);
  EXPECT_EQ (Emu::U16 (List.Options[0].Description), u"Sixteen");
  EXPECT_EQ (Emu::U16 (List.Options[1].Description), u"Two");
  EXPECT_FALSE (List.Options[0].BootNextFlag);
  EXPECT_FALSE (List.Options[1].BootNextFlag);
}

TEST_F (BootOptionCollectionTest, UnreadableEntriesLeaveBootOrderAndTheRecordButKeepTheirVariables)
{
  PutBootOption (1, "One");
  PutBootOption (4, "Four");
  // Four bytes of attributes, a path length of 4 and an empty description use up all eight bytes,
  // so the four promised path bytes lie past the end.
  Emu::PutVariable (u"Boot0003", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 1, 0, 0, 0, 4, 0, 0, 0 });  // no room for the path
  PutOrder (u"BootOrder", { 1, 2, 3, 4 });
  PutBootNext (9);   // no Boot0009 either
  // QZ_UefiBootOrder lists 2 and 4.
  Bytes  Record (104, 0);
  // The count 2 is in byte 0, order values 1 and 2 follow from byte 2, and the 16-bit option
  // numbers 2 and 4 start at bytes 27 and 29.
  Record[0] = 2;
  Record[2] = 1;
  Record[3] = 2;
  Record[27] = 2;
  Record[29] = 4;
  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Record);

  // BootOrder, BootNext and the record must all be in place here, since pruning happens during
  // this construction.
  Collected  List;
  // Of 1, 2, 3 and 4, number 2 has no variable and number 3 cannot be parsed, which leaves two.
  // BootNext 9 adds no record.
  ASSERT_EQ (List.Count, 2u);
  EXPECT_EQ (List.Options[0].OptionNumber, 1u);
  EXPECT_EQ (List.Options[1].OptionNumber, 4u);
  EXPECT_EQ (StoredOrder (u"BootOrder"), (Order{ 1, 4 }));
  // Pruning drops the reference from the order only; the malformed variable itself stays stored.
  EXPECT_TRUE (Emu::FindVariable (u"Boot0003", gEfiGlobalVariableGuid).has_value ());
  auto  After = Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid);
  ASSERT_TRUE (After.has_value ());
  // With number 2 gone the count falls from 2 to 1, number 4 moves from byte 29 up to byte 27, and
  // the first order value is 1, so the remaining entry is in first place.
  EXPECT_EQ (Le16 (*After, 0), 1u);
  EXPECT_EQ (Le16 (*After, 27), 4u);
  EXPECT_EQ ((*After)[2], 1u);
}

// All three cases return null and a count of 0, so a caller can tell an empty result from a
// failure by the status alone.
TEST_F (BootOptionCollectionTest, NothingToCollectIsToldFromCouldNotCollect)
{
  const struct {
    const char  *What;
    Bytes       BootOrder;
    bool        FailMemory;
    EFI_STATUS  Expected;
  } Cases[] = {
    { "nothing stored", {}, false, EFI_SUCCESS },
    { "a one-byte BootOrder", { 0x05 }, false, EFI_SUCCESS },
    { "an entry, no memory", { 0x05, 0x00 }, true, EFI_OUT_OF_RESOURCES },
  };
  // Boot0005 is readable, so in the last case only the failed allocation can keep it from being
  // collected.
  PutBootOption (5, "Five");
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // Clears what the previous case stored; the first case relies on there being no BootOrder.
    Emu::RemoveVariable (u"BootOrder", gEfiGlobalVariableGuid);
    if (!Case.BootOrder.empty ()) {
      Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Case.BootOrder);
    }

    if (Case.FailMemory) {
      // Armed after the variables are stored, so that the failure falls on the collection, and
      // cleared again before the results are checked.
      Emu::FailAllocationsAfter (0);
    }

    // Both outputs start with values no case expects, so the checks prove that they were written.
    UINTN       Count  = 9;
    EFI_STATUS  Status = EFI_ABORTED;
    EXPECT_EQ (CollectBootOptions (&Count, &Status), nullptr);
    Emu::ClearAllocationFailures ();
    EXPECT_EQ (Count, 0u);
    EXPECT_EQ (Status, Case.Expected);
    // A missing variable compares as empty bytes. The odd single byte stays as it was, and running
    // out of memory must not make entry 5 look unreadable and cost it its place.
    EXPECT_EQ (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid).value_or (Bytes{}), Case.BootOrder) << "nothing pruned";
  }
}

// When pruning removes the last entry, BootOrder is deleted instead of being left stored with no
// data.
TEST_F (BootOptionCollectionTest, NoReadableEntryGivesNoArray)
{
  PutOrder (u"BootOrder", { 7 });
  Collected  List;
  EXPECT_EQ (List.Options, nullptr);
  EXPECT_EQ (List.Count, 0u);
  EXPECT_FALSE (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (BootOptionCollectionTest, FindInListComparesContentButNeverTheTrailer)
{
  Bytes  Path  = ShortFilePath ();
  Bytes  Other = EfiBoot::PciFilePath (0x1F, 0x2, "\\b");
  ScopedOption  Key;
  MakeRecord (Key.Get (), 1, u"Disk", Path, { 1, 2 }, LoadOptionType::Boot, 1);
  // The elements below get flags 0x8 and number 2 against 0x10 and number 1 here, so the row that
  // matches shows that neither takes part in the comparison.
  Key->VendorFlags = 0x10;

  struct Case {
    const char      *What;
    std::u16string  Description;
    Bytes           Path;
    Bytes           Optional;
    LoadOptionType  Type;
    UINT32          Attributes;
    bool            MatchWithoutAttributes;
    bool            MatchWithAttributes;
  };
  // Apart from the first, each row changes one property of the key. The longer description and the
  // longer optional data begin with the key's own content, so comparing only the common length
  // would wrongly match. The shorter path is a lone four-byte end node.
  const Case  Cases[] = {
    { "same",                   u"Disk",  Path,  { 1, 2 },    LoadOptionType::Boot,   1, true,  true  },
    { "other attributes",       u"Disk",  Path,  { 1, 2 },    LoadOptionType::Boot,   0, true,  false },
    { "other type",             u"Disk",  Path,  { 1, 2 },    LoadOptionType::Driver, 1, false, false },
    { "other description",      u"Disc",  Path,  { 1, 2 },    LoadOptionType::Boot,   1, false, false },
    { "longer description",     u"Disk ", Path,  { 1, 2 },    LoadOptionType::Boot,   1, false, false },
    { "other path",             u"Disk",  Other, { 1, 2 },    LoadOptionType::Boot,   1, false, false },
    { "shorter path",           u"Disk",  Bytes{ 0x7F, 0xFF, 4, 0 }, { 1, 2 }, LoadOptionType::Boot, 1, false, false },
    { "other optional data",    u"Disk",  Path,  { 1, 3 },    LoadOptionType::Boot,   1, false, false },
    { "more optional data",     u"Disk",  Path,  { 1, 2, 3 }, LoadOptionType::Boot,   1, false, false },
    { "no optional data",       u"Disk",  Path,  {},          LoadOptionType::Boot,   1, false, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    ScopedOption  Element;
    MakeRecord (Element.Get (), 2, C.Description, C.Path, C.Optional, C.Type, C.Attributes);
    Element->VendorFlags = 0x8;
    // The list has one element, so a match can only be index 0.
    EXPECT_EQ (FindLoadOptionInList (Key.Get (), Element.Get (), 1, FALSE), C.MatchWithoutAttributes ? 0u : kNoLoadOptionIndex);
    EXPECT_EQ (FindLoadOptionInList (Key.Get (), Element.Get (), 1, TRUE), C.MatchWithAttributes ? 0u : kNoLoadOptionIndex);
  }
}

TEST_F (BootOptionCollectionTest, FindInListGivesTheFirstMatch)
{
  // Taken from the pool, not the stack, because ReleaseLoadOptionList disposes of the array at the
  // end.
  auto  *Options = static_cast<LoadOption *>(AllocateZeroPool (3 * sizeof (LoadOption)));
  ASSERT_NE (Options, nullptr);
  MakeRecord (&Options[0], 1, u"A");
  MakeRecord (&Options[1], 2, u"B");
  MakeRecord (&Options[2], 3, u"B");
  ScopedOption  Key;
  MakeRecord (Key.Get (), LOAD_OPTION_UNASSIGNED, u"B");
  // The result is an index and not an option number: the records at 1 and 2 both match and the
  // lower index wins. A count of 1 hides them both, and a null list with count 0 is accepted.
  EXPECT_EQ (FindLoadOptionInList (Key.Get (), Options, 3, FALSE), 1u);
  EXPECT_EQ (FindLoadOptionInList (Key.Get (), Options, 1, FALSE), kNoLoadOptionIndex);
  EXPECT_EQ (FindLoadOptionInList (Key.Get (), nullptr, 0, FALSE), kNoLoadOptionIndex);
  ReleaseLoadOptionList (Options, 3);
}

TEST_F (BootOptionCollectionTest, MatchingNumberPrefersTheRecordsOwnNumber)
{
  // Option 2 carries a trailer and option 5 does not, yet both equal the record, since the trailer
  // is not part of the optional data. Option 2 comes first in BootOrder, so the answer 5 can only
  // come from trying the record's own number first.
  PutBootOption (2, "Disk", ShortFilePath (), WithTrailer ({ 7 }, 0x10));
  PutBootOption (5, "Disk", ShortFilePath (), { 7 });
  PutOrder (u"BootOrder", { 2, 5 });

  ScopedOption  Record;
  MakeRecord (Record.Get (), 5, u"Disk", ShortFilePath (), { 7 }, LoadOptionType::Boot, 0);   // attributes differ: ignored
  Emu::ClearVariableWrites ();
  EXPECT_EQ (FindMatchingBootNumber (Record.Get ()), 5u);

  // Its own number holds something else: the first equal option in the list.
  Record->OptionNumber = 7;
  // Boot0007 exists but has another description, so the record's own number is rejected and the
  // search falls back to the list, where 2 precedes 5.
  PutBootOption (7, "Other");
  EXPECT_EQ (FindMatchingBootNumber (Record.Get ()), 2u);
  Record->OptionNumber = LOAD_OPTION_UNASSIGNED;
  EXPECT_EQ (FindMatchingBootNumber (Record.Get ()), 2u);

  ScopedOption  Unknown;
  MakeRecord (Unknown.Get (), LOAD_OPTION_UNASSIGNED, u"Nowhere");
  EXPECT_EQ (FindMatchingBootNumber (Unknown.Get ()), LOAD_OPTION_UNASSIGNED);
  EXPECT_EQ (FindMatchingBootNumber (nullptr), LOAD_OPTION_UNASSIGNED);
}

TEST_F (BootOptionCollectionTest, MatchingNumberNeedsEqualDescriptionPathAndOptionalData)
{
  PutBootOption (3, "Disk", ShortFilePath (), { 7 });
  PutOrder (u"BootOrder", { 3 });
  // The other file name has the same length as the stored one, so contents must be compared, while
  // the longer rows need the sizes compared too. The other device keeps the file name and changes
  // only the PCI function, so the whole path counts.
  const struct {
    const char      *What;
    std::u16string  Description;
    Bytes           Path;
    Bytes           Optional;
    UINT64          Expected;
  } Cases[] = {
    { "equal", u"Disk", ShortFilePath (), { 7 }, 3 },
    { "other optional data", u"Disk", ShortFilePath (), { 8 }, LOAD_OPTION_UNASSIGNED },
    { "longer optional data", u"Disk", ShortFilePath (), { 7, 7 }, LOAD_OPTION_UNASSIGNED },
    { "no optional data", u"Disk", ShortFilePath (), {}, LOAD_OPTION_UNASSIGNED },
    { "other file", u"Disk", EfiBoot::PciFilePath (0x1F, 0x2, "\\b"), { 7 }, LOAD_OPTION_UNASSIGNED },
    { "other device", u"Disk", EfiBoot::PciFilePath (0x1F, 0x5, "\\a"), { 7 }, LOAD_OPTION_UNASSIGNED },
    { "longer file path", u"Disk", EfiBoot::PciFilePath (0x1F, 0x2, "\\ab"), { 7 }, LOAD_OPTION_UNASSIGNED },
    { "other description", u"Disk 2", ShortFilePath (), { 7 }, LOAD_OPTION_UNASSIGNED },
  };
  for (const auto &Case : Cases) {
    // Number 3 tries the record's own variable first and no number goes straight to the list; both
    // routes must apply the same comparison.
    for (UINT64 Number : { UINT64 (3), LOAD_OPTION_UNASSIGNED }) {
      SCOPED_TRACE (std::string (Case.What) + ((Number == 3) ? ", own number 3" : ", no number"));
      ScopedOption  Record;
      MakeRecord (Record.Get (), Number, Case.Description, Case.Path, Case.Optional);
      EXPECT_EQ (FindMatchingBootNumber (Record.Get ()), Case.Expected);
    }
  }
}

} // namespace
} // namespace BootOptionTests
