/** @file
  Fixture of the hot-key tests.
**/
#include "HotkeyFixture.h"

#include <Guid/MeAmtData.h>
#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicyTests {

// Sets up the platform for a hot-key test and wraps the calls the tests repeat. Start discards the
// current platform and puts everything in place before RunDriver; a failed assertion inside it
// ends only Start, not the calling test.
void
HotkeyTest::Start (const std::string &Scenario, std::optional<UINT8> CiraFlags, EFI_STATUS AdminAnswer)
{
  TearDown ();
  SetUp ();
  if (CiraFlags) {
    Emu::PutVariable (u"MeoptionsFactoryConfigFlags", gQzManufacturingVariableGuid, Emu::kNvBsRt, Bytes{ *CiraFlags });
  }

  SetMeScenario (Scenario);
  StartMePlatform ();
  StartHookOwner ();
  InstallPasswordGate (EFI_SUCCESS, AdminAnswer);
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
}

UINT32
HotkeyTest::MeFlags ()
{
  VOID  *Table = nullptr;
  EXPECT_EQ (gBS->LocateProtocol (&gQzMeSettingsTableProtocolGuid, nullptr, &Table), EFI_SUCCESS);
  // The flags lie at 0x24 + 0x1C = 0x40 in the table and are read without assuming alignment. A
  // missing table gives 0.
  return (Table == nullptr) ? 0 : ReadUnaligned32 (reinterpret_cast<UINT32 *>(static_cast<UINT8 *>(Table) + 0x24 + 0x1C));
}

EFI_STATUS
HotkeyTest::Press (UINT16 ScanCode)
{
  EFI_KEY_DATA  Key = {};
  Key.Key.ScanCode = ScanCode;
  return Policy ()->HandleHotkey (&Key);
}

EFI_STATUS
HotkeyTest::Prompt (std::u16string &Line)
{
  UINTN       Index  = 0;
  CHAR16      *Text  = nullptr;
  EFI_STATUS  Status = Policy ()->GetPromptString (&Index, &Text);

  // A NULL text becomes an empty line.
  Line = (Text == nullptr) ? u"" : Emu::U16 (Text);
  return Status;
}

} // namespace BootPolicyTests
