/** @file
  The memory type information update: page counts for the next boot from
  the stored counts (the HOB) and this boot's use (the configuration table),
  the variable write, and the reset that follows a change when the platform
  asks for it.
**/
#include "BootAttemptFixture.h"

extern "C" {
#include <Guid/MemoryTypeInformation.h>
#include <Pi/PiHob.h>
#include <Library/PcdLib.h>
}

#include <cstring>

namespace BootAttemptTest {

namespace {

// Type of the entry that closes an array in these tests. Data closed by type 15 has a test of its
// own further down.
constexpr UINT32  kEnd = EfiMaxMemoryType;
const EFI_GUID    kResetTokenSpace = { 0xB3351379, 0x4F3D, 0x406E, { 0x92, 0x4D, 0x8E, 0x5B, 0x68, 0x67, 0x33, 0x60 } };

using Entries = std::vector<EFI_MEMORY_TYPE_INFORMATION>;

// Copies the whole table, closing entry included. An entry is two UINT32 fields, 8 bytes, so a
// table of three becomes 24 bytes.
Bytes
Raw (const Entries &Table)
{
  const UINT8  *Start = reinterpret_cast<const UINT8 *>(Table.data ());
  return Bytes (Start, Start + Table.size () * sizeof (EFI_MEMORY_TYPE_INFORMATION));
}

// Turns a variable's value back into entries by its size alone, without looking for a closing
// entry. The tests rely on this to see what was written after the end of an array. Bytes that do
// not fill an entry are dropped.
Entries
Parse (const Bytes &Value)
{
  Entries  Table (Value.size () / sizeof (EFI_MEMORY_TYPE_INFORMATION));
  std::memcpy (Table.data (), Value.data (), Table.size () * sizeof (EFI_MEMORY_TYPE_INFORMATION));
  return Table;
}

// Platform () lays out both inputs of the update and Written () reads back its result.
// StoredBefore () and AskForReset () supply the two further conditions of a reset, so a test
// leaves one out to see the reset stay away.
class MemoryTypeInformation : public BootAttempt {
protected:
  /// Stored counts as the HOB, this boot's use as the configuration table.
  void Platform (const Entries &Previous, const Entries &Current, EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION)
  {
    reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Emu::HobList ())->BootMode = Mode;
    Emu::AddGuidHob (gEfiMemoryTypeInformationGuid, Raw (Previous));
    // The configuration table holds a pointer to the data, not a copy. The entries are therefore
    // kept in a member, which lives as long as the test; the parameter may be gone once Platform
    // () returns.
    mCurrent = Current;
    ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiMemoryTypeInformationGuid, mCurrent.data ()), EFI_SUCCESS);
  }

  // Only the presence of the variable matters here, so its value is 16 zero bytes. Putting it in
  // the store this way does not add to VariableWriteCount ().
  void StoredBefore () { Emu::PutVariable (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, Emu::kNvBs, Bytes (16, 0)); }
  // This PCD is found by token space and token number together, here number 2 in kResetTokenSpace.
  void AskForReset () { PiPcdBooleans ()[{ Emu::GuidText (kResetTokenSpace), 2 }] = TRUE; }

  std::optional<Entries> Written ()
  {
    UINT32                Attributes = 0;
    std::optional<Bytes>  Value      = Emu::FindVariable (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, &Attributes);
    // A variable placed by StoredBefore () exists without having been written by the code under
    // test. The write count tells the two apart, so a test sees nullopt when the update wrote
    // nothing.
    if (!Value || (Emu::VariableWriteCount (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid) == 0)) {
      return std::nullopt;
    }

    EXPECT_EQ (Attributes, static_cast<UINT32>(Emu::kNvBs));
    return Parse (*Value);
  }

  Entries  mCurrent;
};

// Previous is the stored page count, Current this boot's use, and Next the count expected for the
// next boot, all for the same memory type.
struct PagesCase {
  const char     *Name;
  UINT32         Previous;
  UINT32         Current;
  EFI_BOOT_MODE  Mode;
  UINT32         Next;
};

/// Names the case in test output.
inline void
PrintTo (const PagesCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class MemoryTypePages : public MemoryTypeInformation, public ::testing::WithParamInterface<PagesCase> {};

} // namespace

TEST_P (MemoryTypePages, NextCountFromStoredAndUsedPages) {
  const PagesCase  &Case = GetParam ();
  StoredBefore ();
  // The two arrays list the types in opposite order, so the counts come out right only if entries
  // are matched by type and not by position. The runtime entry has 50 pages in both and must stay
  // at 50, without a quarter added.
  Platform ({ { EfiBootServicesData, Case.Previous }, { EfiRuntimeServicesData, 50 }, { kEnd, 0 } },
            { { EfiRuntimeServicesData, 50 }, { EfiBootServicesData, Case.Current }, { kEnd, 0 } }, Case.Mode);

  BootOption::UpdateMemoryTypeInformation ();

  std::optional<Entries>  Stored = Written ();
  // SmallDropKeepsCount, LargeDropKeepsCount and ZeroStaysZero end here: their count stays as it
  // was, so the variable must not be written.
  if ((Case.Next == Case.Previous) && (Case.Mode != BOOT_WITH_DEFAULT_SETTINGS)) {
    EXPECT_FALSE (Stored.has_value ()) << "nothing changed: no write";
    return;
  }

  // An assertion and not an expectation, because the lines below dereference the optional and
  // index its entries.
  ASSERT_TRUE (Stored.has_value ());
  ASSERT_EQ (Stored->size (), 3U);
  // The result follows the order of the stored array, where this type is first, and not that of
  // the current table, where it is second.
  EXPECT_EQ ((*Stored)[0].Type, static_cast<UINT32>(EfiBootServicesData));
  EXPECT_EQ ((*Stored)[0].NumberOfPages, Case.Next);
  EXPECT_EQ ((*Stored)[1].NumberOfPages, 50U);
  EXPECT_EQ ((*Stored)[2].Type, kEnd);
  EXPECT_TRUE (Emu::Resets ().empty ()) << "the platform did not ask for a reset";
}

// Use above the stored count gives use plus a quarter: 200 + 50 = 250, 120 + 30 = 150. Lower use
// leaves the count alone, except with default settings, where 100 gives 125 in place of 400.
// Counts from 1 to 3 are raised to 4, while 0 stays 0. For 0xF0000000 the sum is 0x12C000000, too
// large for 32 bits, so the result stops at 0xFFFFFFFF. The names become part of the test names,
// so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P (Cases, MemoryTypePages, ::testing::Values (
  PagesCase{ "GrowsAQuarterAboveUse", 100, 200, BOOT_WITH_FULL_CONFIGURATION, 250 },
  PagesCase{ "SlightRiseStillGrows", 100, 120, BOOT_WITH_FULL_CONFIGURATION, 150 },
  PagesCase{ "SmallDropKeepsCount", 100, 80, BOOT_WITH_FULL_CONFIGURATION, 100 },
  PagesCase{ "LargeDropKeepsCount", 400, 100, BOOT_WITH_FULL_CONFIGURATION, 400 },
  PagesCase{ "LargeDropShrinksWithDefaults", 400, 100, BOOT_WITH_DEFAULT_SETTINGS, 125 },
  PagesCase{ "TinyCountsBecomeFour", 1, 2, BOOT_WITH_FULL_CONFIGURATION, 4 },
  PagesCase{ "UnchangedTinyCountBecomesFour", 3, 3, BOOT_WITH_FULL_CONFIGURATION, 4 },
  PagesCase{ "ZeroStaysZero", 0, 0, BOOT_WITH_FULL_CONFIGURATION, 0 },
  PagesCase{ "HugeUseDoesNotWrap", 0x10000000, 0xF0000000, BOOT_WITH_FULL_CONFIGURATION, 0xFFFFFFFF }),
  [](const auto &Info) { return std::string (Info.param.Name); });

// All three conditions of a reset are met: the variable existed before, the platform asks, and the
// count changes from 100 to 250. The emulator records the reset, so the call returns and the
// checks can run.
TEST_F (MemoryTypeInformation, ChangeOfAStoredValueResetsWhenThePlatformAsks) {
  StoredBefore ();
  AskForReset ();
  Platform ({ { EfiBootServicesData, 100 }, { kEnd, 0 } }, { { EfiBootServicesData, 200 }, { kEnd, 0 } });

  BootOption::UpdateMemoryTypeInformation ();

  ASSERT_TRUE (Written ().has_value ());
  ASSERT_EQ (Emu::Resets ().size (), 1U);
  EXPECT_EQ (Emu::Resets ()[0].Type, EfiResetCold);
  EXPECT_EQ (Emu::Resets ()[0].Status, EFI_SUCCESS);
  EXPECT_TRUE (Emu::Resets ()[0].Data.empty ());
}

// StoredBefore () is left out on purpose. The counts are equal, so it is the missing variable
// alone that causes the write, and a first write must not reset even though the platform asks for
// it.
TEST_F (MemoryTypeInformation, FirstBootAfterTheVariableWasDeletedWritesWithoutReset) {
  AskForReset ();
  Platform ({ { EfiBootServicesData, 100 }, { kEnd, 0 } }, { { EfiBootServicesData, 100 }, { kEnd, 0 } });

  BootOption::UpdateMemoryTypeInformation ();

  std::optional<Entries>  Stored = Written ();
  ASSERT_TRUE (Stored.has_value ());
  EXPECT_EQ ((*Stored)[0].NumberOfPages, 100U);
  EXPECT_TRUE (Emu::Resets ().empty ());
}

TEST_F (MemoryTypeInformation, NoResetWithoutTheToken) {
  StoredBefore ();
  AskForReset ();
  // Both token 2 and token 0 now read TRUE. Code that looked up the missing token anyway would get
  // a yes and reset, so an empty reset list proves something.
  PiPcdBooleans ()[{ Emu::GuidText (kResetTokenSpace), 0 }] = TRUE;
  PatchPcdSet32 (PcdQzMemoryTypeResetTokenNumber, 0);
  Platform ({ { EfiBootServicesData, 100 }, { kEnd, 0 } }, { { EfiBootServicesData, 200 }, { kEnd, 0 } });

  BootOption::UpdateMemoryTypeInformation ();

  EXPECT_TRUE (Written ().has_value ());
  EXPECT_TRUE (Emu::Resets ().empty ());
  EXPECT_TRUE (PcdCalls ().empty ()) << "a PCD protocol was called although the platform has no such token";
}

TEST_F (MemoryTypeInformation, RecoveryBootAndMissingSourcesChangeNothing) {
  StoredBefore ();
  AskForReset ();
  // Use of 200 against 100 would be written as 250 in a full boot, so the recovery mode is the
  // only thing that holds the write back.
  Platform ({ { EfiBootServicesData, 100 }, { kEnd, 0 } }, { { EfiBootServicesData, 200 }, { kEnd, 0 } }, BOOT_IN_RECOVERY_MODE);
  BootOption::UpdateMemoryTypeInformation ();
  EXPECT_EQ (Emu::VariableWriteCount (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid), 0U);

  // Back to a full configuration, so that the second half depends on the missing table and no
  // longer on the boot mode.
  reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Emu::HobList ())->BootMode = BOOT_WITH_FULL_CONFIGURATION;
  // Installing a null pointer for a GUID that is present removes its configuration table entry.
  ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiMemoryTypeInformationGuid, nullptr), EFI_SUCCESS);
  BootOption::UpdateMemoryTypeInformation ();
  EXPECT_EQ (Emu::VariableWriteCount (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid), 0U);
  EXPECT_TRUE (Emu::Resets ().empty ());
}

TEST_F (MemoryTypeInformation, StoredCountsWithoutEndEntryAreReadWithinTheHob) {
  StoredBefore ();
  // The HOB's array has no closing entry, so its length has to come from the size of the HOB. The
  // written value keeps these two entries and gains no closing one.
  Platform ({ { EfiBootServicesData, 100 }, { EfiLoaderData, 10 } }, { { EfiBootServicesData, 200 }, { kEnd, 0 } });

  BootOption::UpdateMemoryTypeInformation ();

  std::optional<Entries>  Stored = Written ();
  ASSERT_TRUE (Stored.has_value ());
  ASSERT_EQ (Stored->size (), 2U);
  EXPECT_EQ ((*Stored)[0].NumberOfPages, 250U);
  EXPECT_EQ ((*Stored)[1].NumberOfPages, 10U) << "a type this boot did not report stays";
}

TEST_F (MemoryTypeInformation, ArraysEndedByTypeFifteenAreReadNoFurther) {
  // The platform's data ends its arrays with type 15, this EDK II with 16:
  // a current table of 16 entries ended by 15 is read no further (the walk
  // looks for a type it lacks), and stored counts after a 15 are left alone.
  Entries  Current (15, EFI_MEMORY_TYPE_INFORMATION{ EfiBootServicesData, 200 });
  Current.push_back ({ 15, 0 });
  StoredBefore ();
  // The entry behind the 15 has the same type as the second one. If the walk went past the end,
  // its 7 would become 250 as well.
  Platform ({ { EfiLoaderData, 10 }, { EfiBootServicesData, 100 }, { 15, 0 }, { EfiBootServicesData, 7 } }, Current);

  BootOption::UpdateMemoryTypeInformation ();

  std::optional<Entries>  Stored = Written ();
  ASSERT_TRUE (Stored.has_value ());
  // All four entries are written back, the closing one and the one behind it included, so the
  // value keeps its size.
  ASSERT_EQ (Stored->size (), 4U);
  EXPECT_EQ ((*Stored)[0].NumberOfPages, 10U);
  EXPECT_EQ ((*Stored)[1].NumberOfPages, 250U);
  EXPECT_EQ ((*Stored)[3].NumberOfPages, 7U) << "past the end: not an entry";
}

TEST_F (MemoryTypeInformation, BootAttemptUpdatesOnlyForBootCategoryWhenThePlatformAsks) {
  // Set before both attempts, so the missing write after the first one is not due to the
  // platform's setting.
  PcdBooleans ()[18] = TRUE;
  Platform ({ { EfiBootServicesData, 100 }, { kEnd, 0 } }, { { EfiBootServicesData, 200 }, { kEnd, 0 } });
  OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
  Option  App;
  // The application entry starts the same file from the same partition as the boot entry below. It
  // has to run with success and still leave the variable unwritten.
  Make (App, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile, {}, 0, true,
        LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP);
  BootOption::AttemptBoot (&App.Record);
  EXPECT_EQ (App.Record.Status, EFI_SUCCESS);
  EXPECT_EQ (Emu::VariableWriteCount (u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid), 0U);

  Option  Boot;
  Make (Boot, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  BootOption::AttemptBoot (&Boot.Record);
  EXPECT_EQ (Boot.Record.Status, EFI_SUCCESS);
  std::optional<Entries>  Stored = Written ();
  ASSERT_TRUE (Stored.has_value ());
  EXPECT_EQ ((*Stored)[0].NumberOfPages, 250U);
}

} // namespace BootAttemptTest
