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

enum class Query { Absent, Fails, AnswersFast, AnswersFull };

/// What the query stand-in was asked and answers.
constinit UINT32      gAsked  = 0;
constinit EFI_STATUS  gStatus = EFI_SUCCESS;
constinit UINT32      gAnswer = 0;

EFI_STATUS
EFIAPI
QueryBootPath (
  IN OUT UINT32  *Value
  )
{
  gAsked = *Value;
  if (!EFI_ERROR (gStatus)) {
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
    bool        Expected;
  };
  const Case  Cases[] = {
    { "flag set, no query",          false, 0x01, Query::Absent,      true  },
    { "flag among other bits",       false, 0xFF, Query::AnswersFast, true  },
    { "query fails",                 false, 0x01, Query::Fails,       true  },
    { "query answers full",          false, 0x01, Query::AnswersFull, false },
    { "flag clear",                  false, 0xFE, Query::Absent,      false },
    { "full boot requested",         true,  0x01, Query::AnswersFast, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    Emu::SetCmosByte (0x6B, C.Cmos6B);
    EFI_HANDLE  Handle = nullptr;
    if (C.Marker) {
      Handle = Emu::InstallProtocol (gQzFullBootRequestMarkerGuid, nullptr);
    }

    EFI_HANDLE  QueryHandle = nullptr;
    gAsked  = 0;
    gStatus = (C.Path == Query::Fails) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    gAnswer = (C.Path == Query::AnswersFast) ? 1 : 0;
    if (C.Path != Query::Absent) {
      QueryHandle = Emu::InstallProtocol (gQzBootPathQueryProtocolGuid, &gQuery);
    }

    EXPECT_EQ (FastBootActive () != FALSE, C.Expected);
    if ((C.Path != Query::Absent) && !C.Marker) {
      EXPECT_EQ (gAsked, 5u);
    }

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
  Emu::SetRtcCmosByte (0x6B, 0x00);
  EXPECT_TRUE (FastBootActive ());
  bool  IndexWritten = false;
  bool  DataRead     = false;
  for (const Emu::IoAccess &Access : Emu::IoLog ()) {
    if (!Access.Mmio && Access.Write && (Access.Address == 0x72) && (Access.Value == 0x6B)) {
      IndexWritten = true;
    }

    if (!Access.Mmio && !Access.Write && (Access.Address == 0x73)) {
      DataRead = IndexWritten;
    }
  }

  EXPECT_TRUE (IndexWritten);
  EXPECT_TRUE (DataRead);
}

} // namespace
} // namespace BootOptionTests
