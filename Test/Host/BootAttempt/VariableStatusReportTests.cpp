/** @file
  Failed variable writes of a boot attempt are reported as an error status
  code carrying the variable's GUID, name, data, attributes and the write's
  status; the boot goes on.
**/
#include "BootAttemptFixture.h"

extern "C" {
#include <Guid/StatusCodeDataTypeVariable.h>
}

#include <cstring>

namespace BootAttemptTest {

namespace {

// One failed write as read back from a status code's data. The sizes and the status are 8 bytes
// wide there, hence UINT64.
struct ReportedWrite {
  EFI_GUID        Guid;
  UINT64          NameSize, DataSize, Status;
  UINT32          Attributes;
  std::u16string  Name;
  Bytes           Data;
};

// Collects the variable-write reports among the recorded status codes, in the order they were
// sent, and checks the type, caller and data type of each. A record that does not add up fails the
// test and is left out of the result, so callers check the size before they index.
std::vector<ReportedWrite>
ReportedWrites ()
{
  std::vector<ReportedWrite>  Found;
  for (const auto &Code : Emu::StatusCodes ()) {
    if (Code.Value != kVariableWriteCode) {
      continue;
    }

    EXPECT_EQ (Code.Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_ERROR_CODE));
    EXPECT_TRUE (Code.CallerId && Emu::SameGuid (*Code.CallerId, kModuleGuid));
    EXPECT_TRUE (Code.DataType && Emu::SameGuid (*Code.DataType, gEdkiiStatusCodeDataTypeVariableGuid));
    // The fixed part is 48 bytes long. A shorter record has to be skipped, or the copies below
    // would read past its end.
    if (Code.Data.size () < 48) {
      ADD_FAILURE () << "record of " << Code.Data.size () << " bytes";
      continue;
    }

    ReportedWrite  Write{};
    std::memcpy (&Write.Guid, Code.Data.data (), 16);
    std::memcpy (&Write.NameSize, Code.Data.data () + 16, 8);
    std::memcpy (&Write.DataSize, Code.Data.data () + 24, 8);
    std::memcpy (&Write.Status, Code.Data.data () + 32, 8);
    // The attributes take bytes 40 to 43, and the name begins at 48; the four bytes between them
    // are padding and are not looked at.
    std::memcpy (&Write.Attributes, Code.Data.data () + 40, 4);
    EXPECT_EQ (Code.Data.size (), 48 + Write.NameSize + Write.DataSize);
    // The expectation above does not stop the function, so the test is repeated as a guard for
    // slicing the name and data. For BootCurrent the sum is 48 + 24 + 2 = 74 bytes.
    if (Code.Data.size () != 48 + Write.NameSize + Write.DataSize) {
      continue;
    }

    // NameSize counts bytes with the terminator, so the 24 bytes of BootCurrent are 12 characters.
    Write.Name = Emu::U16 (reinterpret_cast<const CHAR16 *>(Code.Data.data () + 48), Write.NameSize / 2);
    Write.Data.assign (Code.Data.begin () + 48 + Write.NameSize, Code.Data.end ());
    Found.push_back (Write);
  }

  return Found;
}

} // namespace

TEST_F (BootAttempt, FailedBootCurrentWriteIsReportedWithTheVariableAndTheBootGoesOn) {
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  bool  Ran = false;
  OnDiskImage ([&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    Ran = true;
    return EFI_SUCCESS;
  });
  // Fails writes of this one variable only; the option's own variable can still be written, which
  // the boot needs.
  Emu::FailVariableWrites (u"BootCurrent", EFI_WRITE_PROTECTED);

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_TRUE (Ran);
  EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
  auto  Reported = ReportedWrites ();
  // The write before the start; deleting the never-written variable after
  // the image returned fails the same way.
  ASSERT_GE (Reported.size (), 1U);
  EXPECT_TRUE (Emu::SameGuid (Reported[0].Guid, gEfiGlobalVariableGuid));
  EXPECT_EQ (Reported[0].Name, u"BootCurrent");
  EXPECT_EQ (Reported[0].NameSize, sizeof (u"BootCurrent"));
  EXPECT_EQ (Reported[0].DataSize, 2U);
  // The new option got number 2, and BootCurrent holds it as a little-endian UINT16.
  EXPECT_EQ (Reported[0].Data, (Bytes{ 2, 0 }));
  EXPECT_EQ (Reported[0].Status, static_cast<UINT64>(EFI_WRITE_PROTECTED));
  EXPECT_EQ (Reported[0].Attributes, static_cast<UINT32>(Emu::kBsRt));
}

// Three outcomes are compared: a success and a delete of an absent variable, which send no status
// code, and a real failure, which sends one. The caller gets the write's own status in each case,
// EFI_NOT_FOUND included.
TEST_F (BootAttempt, WritesReportOnlyFailures) {
  const UINT8  Data[] = { 1, 2, 3 };
  EXPECT_EQ (BootOption::SetVariableReportingFailure (u"QzTest"_s, &gQzPlatformVariableGuid, Emu::kBs, sizeof (Data), Data),
             EFI_SUCCESS);
  // Deleting a variable that is not there leaves the store as asked.
  EXPECT_EQ (BootOption::SetVariableReportingFailure (u"QzAbsent"_s, &gQzPlatformVariableGuid, Emu::kBs, 0, nullptr),
             EFI_NOT_FOUND);
  EXPECT_TRUE (Emu::StatusCodes ().empty ());

  // Only the next write fails, so exactly one report is expected, with the data the caller passed
  // in.
  Emu::FailNextVariableWrite (EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (BootOption::SetVariableReportingFailure (u"QzTest"_s, &gQzPlatformVariableGuid, Emu::kBs, sizeof (Data), Data),
             EFI_OUT_OF_RESOURCES);
  auto  Reported = ReportedWrites ();
  ASSERT_EQ (Reported.size (), 1U);
  EXPECT_EQ (Reported[0].Name, u"QzTest");
  EXPECT_EQ (Reported[0].Data, (Bytes{ 1, 2, 3 }));
  EXPECT_EQ (Reported[0].Attributes, static_cast<UINT32>(Emu::kBs));
  EXPECT_EQ (Reported[0].Status, static_cast<UINT64>(EFI_OUT_OF_RESOURCES));
}

TEST_F (BootAttempt, FailedBootVariableWriteEndsTheAttemptWithItsStatus) {
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  // Numbers 0, 1 and 3 are in use, so the unassigned option receives 2 and its variable is
  // Boot0002.
  Emu::FailVariableWrites (u"Boot0002", EFI_OUT_OF_RESOURCES);

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_OUT_OF_RESOURCES);
  // Neither BootCurrent nor an image load may follow the failure, which fixes the order: the
  // option's variable is written before both.
  EXPECT_FALSE (Emu::FindVariable (u"BootCurrent", gEfiGlobalVariableGuid).has_value ());
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
  // The order still lacks 2, so it never names an option whose variable could not be stored.
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 3 }));
}

} // namespace BootAttemptTest
