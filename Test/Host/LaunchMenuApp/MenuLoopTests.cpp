/** @file
  The application as the platform starts it: the start-up steps, the first
  action taken from the load options, the menu cycles and the exit.
**/
#include "LaunchMenuFixture.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Protocol/BootLogo.h>
}

namespace LaunchMenuTests {
namespace {

// Runs the application on the emulated platform and checks what it showed, started and left
// behind. A test installs the menu and password services, may queue menu answers, calls RunApp
// with or without load option bytes, and then reads the records in gServices and Starts ().
// PackageRegistered looks at the HII database after the run. Tests that loop over rows call
// TearDown and SetUp for each row, so that counts and lists start empty again.
class MenuLoop : public LaunchMenuTest {
protected:
  void SetUp () override
  {
    LaunchMenuTest::SetUp ();
    InstallStringIndex ();
  }

  // HiiGetHiiHandles returns a pool array that the caller must free, or null when no package list
  // carries the GUID, so the owning pointer both frees the array and answers the question.
  static bool PackageRegistered ()
  {
    Cxx::PoolPtr<EFI_HII_HANDLE>  Handles{ HiiGetHiiHandles (&gEfiCallerIdGuid) };
    return static_cast<bool>(Handles);
  }
};

struct BootLogoCall {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Blt;
  UINTN                          X, Y, Width, Height;
};
// Global because the protocol function gets no context pointer; it outlives a test, so the test
// clears it before the run.
std::vector<BootLogoCall>  gLogoCalls;

EFI_STATUS EFIAPI
SetBootLogo (EFI_BOOT_LOGO_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN X, UINTN Y, UINTN Width, UINTN Height)
{
  gLogoCalls.push_back ({ Blt, X, Y, Width, Height });
  return EFI_SUCCESS;
}

TEST_F (MenuLoop, StartsWithoutLogoOrWatchdogAndLeavesCleanOnContinueBoot)
{
  InstallMenuAndPassword ();
  gLogoCalls.clear ();
  EFI_BOOT_LOGO_PROTOCOL  Logo = { SetBootLogo };
  Emu::InstallProtocol (gEfiBootLogoProtocolGuid, &Logo);

  EXPECT_EQ (RunApp (), EFI_SUCCESS);
  ASSERT_EQ (gLogoCalls.size (), 1u);
  EXPECT_EQ (gLogoCalls[0].Blt, nullptr);
  EXPECT_EQ (gLogoCalls[0].Width + gLogoCalls[0].Height + gLogoCalls[0].X + gLogoCalls[0].Y, 0u);
  // Stops the test here if there was no call, since back () on an empty vector is undefined. Only
  // the last call counts, and a timeout of 0 switches the watchdog off.
  ASSERT_FALSE (Emu::WatchdogCalls ().empty ());
  EXPECT_EQ (Emu::WatchdogCalls ().back ().Timeout, 0u);
  EXPECT_EQ (gServices.Menus.size (), 1u);
  EXPECT_EQ (gServices.SetModes, std::vector<UINT32>{ kModeLargest }) << "leaving sets the largest mode";
  EXPECT_FALSE (PackageRegistered ()) << "the string package is removed at exit";
}

TEST_F (MenuLoop, WithoutMenuOrPasswordServiceNothingIsShown)
{
  // The framework has already run SetUp, so each pass tears down first; the last SetUp is paired
  // with the framework's own TearDown.
  for (int Missing = 0; Missing < 2; ++Missing) {
    SCOPED_TRACE (Missing == 0 ? "no password check" : "no menu presentation");
    TearDown ();
    SetUp ();
    InstallMenuAndPassword ();
    const EFI_GUID  &Gone = (Missing == 0) ? gQzPasswordCheckProtocolGuid : gQzMenuPresentationProtocolGuid;
    EFI_HANDLE      Handle = Emu::HandlesWith (Gone)[0];
    ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (Handle, &Gone, Emu::ProtocolOn (Handle, Gone), nullptr), EFI_SUCCESS);

    // The options carry a two-byte code, so the empty start list shows that a missing service
    // stops the first action as well as the menu.
    EXPECT_EQ (RunApp (Bytes{ 0xF1, 0x00 }), EFI_SUCCESS);
    EXPECT_TRUE (gServices.Menus.empty ());
    EXPECT_TRUE (Starts ().empty ());
    EXPECT_FALSE (PackageRegistered ());
  }
}

TEST_F (MenuLoop, NothingChosenShowsTheMenuAgainAndSelectionIsKept)
{
  InstallMenuAndPassword ();
  //
  // ESC twice, then F1; then an error with the selection untouched repeats
  // F1; then Continue Boot.
  //
  gServices.MenuAnswers = {
    { EFI_ABORTED, 0 }, { EFI_ABORTED, 0 }, { EFI_SUCCESS, 0xF1 }, { EFI_DEVICE_ERROR, kKeepSelection }, { EFI_SUCCESS, 0xFFFF },
  };

  EXPECT_EQ (RunApp (), EFI_SUCCESS);
  EXPECT_EQ (gServices.Menus.size (), 5u);
  EXPECT_EQ ((std::vector<Start>{ { "setup", { 0x31 } }, { "setup", { 0x31 } } }), Starts ());
  // The size check above does not stop the test on failure, so this one guards the index below.
  // Menus[3] is the fourth menu, the one after F1.
  ASSERT_GE (gServices.Menus.size (), 4u);
  EXPECT_EQ (gServices.Menus[3].SelectionOnEntry, 0xF1u);
}

TEST_F (MenuLoop, AnErrorBeforeAnyChoiceContinuesTheBoot)
{
  InstallMenuAndPassword ();
  // The same answer as the fourth one in the test above, but with no earlier choice to repeat:
  // nothing is started and the exit still sets the largest mode.
  gServices.MenuAnswers = { { EFI_DEVICE_ERROR, kKeepSelection } };

  EXPECT_EQ (RunApp (), EFI_SUCCESS);
  EXPECT_EQ (gServices.Menus.size (), 1u);
  EXPECT_EQ (gServices.SetModes, std::vector<UINT32>{ kModeLargest });
}

TEST_F (MenuLoop, LoadOptionsAreTheFirstActionWithoutTheMenu)
{
  struct Case {
    const char          *Name;
    Bytes               Options;
    bool                NetworkBoot;
    std::vector<Start>  Started;
    std::size_t         Menus;
  };
  // A first action that starts something is followed by one menu. A refused or unknown code ends
  // the run with no menu. A single byte is too short for a code, so the run goes to the menu as if
  // there were no options.
  const Case  kCases[] = {
    { "boot menu, then the startup menu", { 0xF9, 0x00 }, false, { { "boot-menu", {} } }, 1 },
    { "a diagnostics variant gets the same bytes", { 0x02, 0xF2, 0xAA }, false, { { "diagnostics", { 0x02, 0xF2, 0xAA } } }, 1 },
    { "network boot while it is disabled", { 0x12, 0x0F }, false, {}, 0 },
    { "network boot while it is available", { 0x12, 0x0F }, true, { { "boot-menu", { 0x01 } } }, 1 },
    { "an unknown code", { 0x00, 0x01 }, false, {}, 0 },
    { "one byte is no action", { 0xF1 }, false, {}, 1 },
  };

  for (const Case &Row : kCases) {
    SCOPED_TRACE (Row.Name);
    TearDown ();
    SetUp ();
    InstallMenuAndPassword ();
    if (Row.NetworkBoot) {
      EnableNetworkBoot ();
    }

    EXPECT_EQ (RunApp (Row.Options), EFI_SUCCESS);
    EXPECT_EQ (Starts (), Row.Started);
    EXPECT_EQ (gServices.Menus.size (), Row.Menus);
  }
}

TEST_F (MenuLoop, DiagnosticsChosenFromTheMenuLaterGetNoOptions)
{
  InstallMenuAndPassword ();
  gServices.MenuAnswers = { { EFI_SUCCESS, 0xF2 }, { EFI_SUCCESS, 0xFFFF } };

  // Only the start made from the load options receives their bytes; the same program picked at the
  // menu gets an empty list.
  EXPECT_EQ (RunApp (Bytes{ 0x02, 0xF2 }), EFI_SUCCESS);
  EXPECT_EQ (Starts (), (std::vector<Start>{ { "diagnostics", { 0x02, 0xF2 } }, { "diagnostics", {} } }));
}

TEST_F (MenuLoop, AnExtensionEntryThatLeavesEndsTheMenu)
{
  InstallMenuAndPassword ();
  InstallEntry (2, u"ME Setup (F6)", 1);
  // The only queued answer is not the 0xFFFF of Continue Boot, so a count of one menu means that
  // the entry itself ended the loop.
  gServices.MenuAnswers = { { EFI_SUCCESS, 0xF6 } };

  EXPECT_EQ (RunApp (), EFI_SUCCESS);
  EXPECT_EQ (gServices.EntryInvokes[2], 1);
  EXPECT_EQ (gServices.Menus.size (), 1u);
  EXPECT_TRUE (gServices.SetModes.empty ()) << "an F5-F8 entry that leaves keeps the display mode";
}

} // namespace
} // namespace LaunchMenuTests
