/** @file
  The fast boot test: the full boot request marker, extended CMOS 0x6B bit 0
  and the platform's boot path query.
**/
#include "LoadOptionFixture.h"

#include <Protocol/BootPathQuery.h>

extern "C" {
extern EFI_GUID  gQzFullBootRequestMarkerGuid;
}

namespace BootOptionTests {
namespace {

using namespace BootOption;

// Absent means that the protocol is not installed. LeavesThePreset returns success without
// touching the caller's value, which shows what the caller had put there.
enum class Query { Absent, Fails, Answers, LeavesThePreset };

/// What the query stand-in was asked and answers.
constinit UINT32      gAsked  = 0;
constinit EFI_STATUS  gStatus = EFI_SUCCESS;
constinit bool        gWrites = true;
constinit UINT32      gAnswer = 0;

EFI_STATUS
EFIAPI
QueryBootPath (
  IN OUT UINT32  *Value
  )
{
  // Saved before the answer can overwrite it, so the test can check the value the caller passed
  // in.
  gAsked = *Value;
  if (!EFI_ERROR (gStatus) && gWrites) {
    *Value = gAnswer;
  }

  return gStatus;
}

QZ_BOOT_PATH_QUERY_PROTOCOL  gQuery = { QueryBootPath };

class FastBootTest : public BootOptionTest {};

TEST_F (FastBootTest, AllThreeConditionsDecide)
{
  struct Case {
    const char  *What;
    bool        Marker;
    UINT8       Cmos6B;
    Query       Path;
    UINT32      Answer;
    bool        Expected;
  };
  // Fast boot needs bit 0 set, no marker, and a query that is absent, fails or answers 1. The
  // values 0xFF and 0xFE show that the other seven bits do not matter.
  const Case  Cases[] = {
    { "flag set, no query",          false, 0x01, Query::Absent,          0, true  },
    { "flag among other bits",       false, 0xFF, Query::Answers,         1, true  },
    { "query fails",                 false, 0x01, Query::Fails,           0, true  },
    { "query answers full",          false, 0x01, Query::Answers,         0, false },
    { "query answers 2",             false, 0x01, Query::Answers,         2, false },
    { "query leaves its preset",     false, 0x01, Query::LeavesThePreset, 0, false },
    { "flag clear",                  false, 0xFE, Query::Absent,          0, false },
    { "full boot requested",         true,  0x01, Query::Answers,         1, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    Emu::SetCmosByte (0x6B, C.Cmos6B);
    EFI_HANDLE  Handle = nullptr;
    if (C.Marker) {
      Handle = Emu::InstallProtocol (gQzFullBootRequestMarkerGuid, nullptr);
    }

    EFI_HANDLE  QueryHandle = nullptr;
    // Reset so that a 5 left by an earlier case cannot satisfy the check below.
    gAsked  = 0;
    gStatus = (C.Path == Query::Fails) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    gWrites = (C.Path != Query::LeavesThePreset);
    gAnswer = C.Answer;
    if (C.Path != Query::Absent) {
      QueryHandle = Emu::InstallProtocol (gQzBootPathQueryProtocolGuid, &gQuery);
    }

    EXPECT_EQ (FastBootActive () != FALSE, C.Expected);
    // The caller presets 5, which is not 1, so a query that succeeds without writing counts as a
    // full boot. The row with the marker is left out, so whether the query is asked there stays
    // open.
    if ((C.Path != Query::Absent) && !C.Marker) {
      EXPECT_EQ (gAsked, 5u);
    }

    // Both protocols are removed before the next case; a marker left installed would turn every
    // later result to false.
    if (Handle != nullptr) {
      gBS->UninstallProtocolInterface (Handle, &gQzFullBootRequestMarkerGuid, nullptr);
    }

    if (QueryHandle != nullptr) {
      gBS->UninstallProtocolInterface (QueryHandle, &gQzBootPathQueryProtocolGuid, &gQuery);
    }
  }
}

TEST_F (FastBootTest, ReadsByte0x6BThroughTheExtendedCmosPorts)
{
  Emu::SetCmosByte (0x6B, 0x01);
  // The ordinary RTC bank holds 0 at the same index, so a true result can only come from the
  // extended bank.
  Emu::SetRtcCmosByte (0x6B, 0x00);
  EXPECT_TRUE (FastBootActive ());
  bool  IndexWritten = false;
  bool  DataRead     = false;
  for (const Emu::IoAccess &Access : Emu::IoLog ()) {
    if (!Access.Mmio && Access.Write && (Access.Address == 0x72) && (Access.Value == 0x6B)) {
      IndexWritten = true;
    }

    if (!Access.Mmio && !Access.Write && (Access.Address == 0x73)) {
      // Counts a data read only if the index 0x6B was written to port 0x72 earlier in the log, so
      // the order of the accesses is checked as well.
      DataRead = IndexWritten;
    }
  }

  EXPECT_TRUE (IndexWritten);
  EXPECT_TRUE (DataRead);
}

} // namespace
} // namespace BootOptionTests
