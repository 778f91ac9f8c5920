/** @file
  Callback, the handler registration and the driver's own question handlers.
**/

#include "SetupPagesFixture.h"
#include "forms/SetupQuestionIds.h"
#include "BootDevices.h"

extern "C" {
#include <Protocol/GraphicsOutput.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace SetupPagesTests {
namespace {

/// The driver's handlers in the order they must be registered.
constexpr UINT16  kRegistrationOrder[] = {
  0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x201C, 0x201D, 0x1006, 0x1007, 0x2000, 0x2005, 0x2027, 0x2028,
  0x2015, 0x2014, 0x3001, 0xF001, 0x3002, 0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E,
};

class QuestionCallback : public SetupPagesTest {};

TEST_F (QuestionCallback, HandlersAreRegisteredOnceInTableOrder)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // Registration waits for the first callback, so the registry may appear after the driver has
  // started.
  EXPECT_TRUE (SetupStandIns::Get ().Registrations.empty ()) << "nothing before the first callback";

  // No handler belongs to this question. The first press still triggers the registration, and the
  // second must not repeat it.
  Press (0x7002);
  Press (0x7002);

  std::vector<UINT64>  Ids;
  for (const SetupStandIns::Registration &Row : SetupStandIns::Get ().Registrations) {
    Ids.push_back (Row.QuestionId);
  }

  // Comparing the whole list checks order, count and duplicates together; a second registration
  // would double it to 50 entries.
  EXPECT_EQ (Ids, std::vector<UINT64> (std::begin (kRegistrationOrder), std::end (kRegistrationOrder)));

  // Ids that share a handler share the function.
  const auto  &Rows = SetupStandIns::Get ().Registrations;
  EXPECT_EQ (Rows[5].Handler, Rows[6].Handler);     // 0x201C, 0x201D
  EXPECT_EQ (Rows[9].Handler, Rows[10].Handler);    // 0x2000, 0x2005
  for (UINTN Index = 21; Index < 25; ++Index) {
    EXPECT_EQ (Rows[20].Handler, Rows[Index].Handler);   // 0x100A..0x100E
  }
}

class NoRegistryAtFirst : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    // Set ahead of the base call so that the base set-up already sees it.
    WithRegistry = false;
    SetupPagesTest::BeforeConstructors ();
  }
};

TEST_F (NoRegistryAtFirst, CallbackFailsUntilTheRegistryAppearsThenRegisters)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_NOT_FOUND);

  SetupStandIns::InstallQuestionRegistry ();
  EXPECT_EQ (Press (0x7002), EFI_UNSUPPORTED) << "a question without handler";
  EXPECT_EQ (SetupStandIns::Get ().Registrations.size (), 25u);
}

TEST_F (QuestionCallback, TextModeUefiDriverBlocksEveryHandler)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"QZ_IsTextModeUefiDriver", kVendorGuid, Emu::kBsRt, { 1 });
  // The third byte is the fast boot setting. With 1 in it the handler would set bit 0 of CMOS byte
  // 0x6B, so a handler that slipped past the block would be noticed.
  SetupStandIns::Get ().BrowserData[u"QZ_BootOptions"] = { 1, 0, 1, 0, 1, 1 };

  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_UNSUPPORTED);
  EXPECT_TRUE (SetupStandIns::Get ().Lookups.empty ());
  EXPECT_EQ (Emu::CmosByte (0x6B), 0);
  EXPECT_EQ (SetupStandIns::Get ().Registrations.size (), std::size (kRegistrationOrder)) << "registered all the same";

  // The variable is read on each callback rather than once, so clearing it lets the next press
  // through without a restart.
  Emu::PutVariable (u"QZ_IsTextModeUefiDriver", kVendorGuid, Emu::kBsRt, { 0 });
  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_SUCCESS);
  EXPECT_EQ (Emu::CmosByte (0x6B), 1);
  EXPECT_EQ (SetupStandIns::Get ().Registrations.size (), std::size (kRegistrationOrder)) << "once";
}

// Handlers are plain function pointers without a context argument, so the calls are noted in a
// global. It outlives a test and has to be cleared before use.
std::vector<int>  gCalls;

EFI_STATUS EFIAPI FirstExtra (QZ_SETUP_CALLBACK_RECORD *Record)  { gCalls.push_back (1); return EFI_SUCCESS; }
// Notes the question from the record, which shows that the record reaches later handlers too, and
// fails so that its status differs from the first one's.
EFI_STATUS EFIAPI SecondExtra (QZ_SETUP_CALLBACK_RECORD *Record) { gCalls.push_back (Record->QuestionId); return EFI_ABORTED; }

TEST_F (QuestionCallback, EveryHandlerOfAQuestionRunsAndTheLastAnswers)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  gCalls.clear ();
  // The rows go straight into the registry, after the driver's own. A question may have several
  // handlers; they run in registration order, and a status from an earlier one is replaced by the
  // last.
  SetupStandIns::Get ().Registrations.push_back ({ 0x7006, FirstExtra });
  SetupStandIns::Get ().Registrations.push_back ({ 0x7006, SecondExtra });

  EXPECT_EQ (Press (0x7006), EFI_ABORTED);
  EXPECT_EQ (gCalls, (std::vector<int>{ 1, 0x7006 }));
}

// Each handler checks its own record and does not rely on the dispatcher to pass the right
// question. Otherwise a wrong registration could turn one action into another, such as a reset.
TEST_F (QuestionCallback, EveryHandlerRefusesAMissingRecordAndForeignQuestions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (UINTN Index = 0; Index < SetupPages::kQuestionHandlerCount; ++Index) {
    const SetupPages::QuestionHandlerRow  &Row = SetupPages::kQuestionHandlers[Index];
    QZ_SETUP_CALLBACK_RECORD              Record{};
    Record.QuestionId = 0x7002;
    EXPECT_EQ (Row.Handler (nullptr), EFI_INVALID_PARAMETER) << std::hex << Row.QuestionId;
    EXPECT_EQ (Row.Handler (&Record), EFI_INVALID_PARAMETER) << std::hex << Row.QuestionId;
    // Nor the questions of the driver's other handlers (0x2014 and 0x2015, say).
    for (UINTN Other = 0; Other < SetupPages::kQuestionHandlerCount; ++Other) {
      // Rows are told apart by function and not by id: 0x201C and 0x201D share a handler, so each
      // is a valid question for the other's row.
      if (SetupPages::kQuestionHandlers[Other].Handler != Row.Handler) {
        Record.QuestionId = SetupPages::kQuestionHandlers[Other].QuestionId;
        EXPECT_EQ (Row.Handler (&Record), EFI_INVALID_PARAMETER) << std::hex << Row.QuestionId << " given " << Record.QuestionId;
      }
    }
  }

  // Refusing is not enough: none of these calls may have reset the machine, started an image or
  // touched the defaults.
  EXPECT_EQ (ColdResets (), 0u);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
  EXPECT_TRUE (SetupStandIns::Get ().DefaultsCalls.empty ());
}

TEST_F (QuestionCallback, LoadDefaultsLeavesQuestionsWithoutAHandlerToTheirFormDefault)
{
  // Startup Delay and Power Button Override have the callback flag and no
  // handler here: an answer of success would make the browser keep the
  // current value instead of the form's default.
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  for (EFI_BROWSER_ACTION Action : { EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING }) {
    for (UINT16 Id : { UINT16 (0xE), UINT16 (0x6E) }) {
      EXPECT_EQ (Press (Id, Action), EFI_UNSUPPORTED) << std::hex << Id << " action " << Action;
    }
  }
}

TEST_F (QuestionCallback, ShowingAFormRunsNoAction)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // Confirmation is answered with yes in advance, so a save and exit that ran by mistake would
  // really reset and be counted below.
  SetupStandIns::Get ().SaveAndExitAnswer = TRUE;

  for (EFI_BROWSER_ACTION Action : { EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE,
                                     EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_FORM_CLOSE })
  {
    for (UINT16 Id : { QZ_QID_IGNORE_CHANGES_AND_EXIT, QZ_QID_SAVE_CHANGES_AND_EXIT, QZ_QID_APPLY_FACTORY_DEFAULTS,
                       QZ_QID_RESTORE_SECURITY_DEFAULTS, QZ_QID_SYSTEM_DIAGNOSTICS })
    {
      EXPECT_EQ (Press (Id, Action), EFI_UNSUPPORTED) << std::hex << Id << " action " << Action;
    }
  }

  EXPECT_EQ (ColdResets (), 0u);
  EXPECT_TRUE (SetupStandIns::Get ().DefaultsCalls.empty ());
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
}

/// Goto (ref) questions of the driver: the browser calls them with CHANGING only.
constexpr UINT16  kGotoQuestions[] = { QZ_QID_SAVE_CUSTOM_DEFAULTS, QZ_QID_OPTION_ROM_MANAGEMENT };

// A goto question acts on CHANGING and all others on CHANGED. Selecting an entry makes the browser
// send several actions, so a handler that accepted more than one would act twice.
TEST_F (QuestionCallback, EachQuestionSelectedInTheBrowserActsOnceOnTheActionThatPressesIt)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (UINT16 Id : kRegistrationOrder) {
    bool  Goto = std::find (std::begin (kGotoQuestions), std::end (kGotoQuestions), Id) != std::end (kGotoQuestions);
    std::vector<EFI_BROWSER_ACTION>  Acted;

    // The gate answers EFI_UNSUPPORTED to every call it does not act on.
    for (const BrowserCall &Call : SelectInBrowser (Id)) {
      // A handler that fails has still acted: fast boot without a browser copy answers
      // EFI_NOT_FOUND, and that counts here.
      if (Call.Status != EFI_UNSUPPORTED) {
        Acted.push_back (Call.Action);
      }
    }

    EXPECT_EQ (Acted, (std::vector<EFI_BROWSER_ACTION>{ Goto ? EFI_BROWSER_ACTION_CHANGING : EFI_BROWSER_ACTION_CHANGED }))
      << std::hex << Id;
  }
}

TEST_F (QuestionCallback, ExitActionsSelectedInTheBrowserResetOnce)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // Both confirmations say yes, so every question in the list gets as far as its reset.
  SetupStandIns::Get ().SaveAndExitAnswer      = TRUE;
  SetupStandIns::Get ().OptionRomRestartAnswer = TRUE;

  for (UINT16 Id : { QZ_QID_APPLY_CUSTOM_DEFAULTS, QZ_QID_APPLY_FACTORY_DEFAULTS, QZ_QID_RESTORE_SECURITY_DEFAULTS,
                     QZ_QID_RESTORE_SECURITY_CONFIRM, QZ_QID_IGNORE_CHANGES_AND_EXIT, QZ_QID_SAVE_CHANGES_AND_EXIT,
                     QZ_QID_OPTION_ROM_MANAGEMENT })
  {
    std::size_t  Before = ColdResets ();
    SelectInBrowser (Id);
    // The counter runs over the whole test, hence the difference. A value of 2 would mean that the
    // action ran on two browser actions of one selection.
    EXPECT_EQ (ColdResets () - Before, 1u) << std::hex << Id;
  }
}

class FastBootCmos : public SetupPagesTest {
protected:
  void SetUp () override
  {
    SetupPagesTest::SetUp ();
    ASSERT_EQ (RunEntry (), EFI_SUCCESS);
    // The high bits are set and bit 0 is clear, so a write that replaces the whole byte is
    // noticed. The two checksum bytes get marker values because 0x6B lies outside the range they
    // cover, and they must keep them.
    Emu::SetCmosByte (0x6B, 0xF0);
    Emu::SetCmosByte (0x5E, 0xAA);
    Emu::SetCmosByte (0x5F, 0xBB);
  }
};

TEST_F (FastBootCmos, FastBootMirrorsTheBrowserCopyIntoBitZeroOnly)
{
  // The third byte goes from 1 here to 2 below. With 0xF0 in CMOS the results are 0xF1 and then
  // 0xF0 again, the upper bits kept both times.
  SetupStandIns::Get ().BrowserData[u"QZ_BootOptions"] = { 1, 0, 1, 0, 1, 1 };
  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_SUCCESS);
  EXPECT_EQ (Emu::CmosByte (0x6B), 0xF1);

  SetupStandIns::Get ().BrowserData[u"QZ_BootOptions"] = { 1, 0, 2, 0, 1, 1 };
  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_SUCCESS);
  EXPECT_EQ (Emu::CmosByte (0x6B), 0xF0) << "only the value 1 means enabled";

  EXPECT_EQ (Emu::CmosByte (0x5E), 0xAA);
  EXPECT_EQ (Emu::CmosByte (0x5F), 0xBB);
}

TEST_F (FastBootCmos, FastBootWithoutABrowserCopyAnswersNotFound)
{
  EXPECT_EQ (Press (QZ_QID_FAST_BOOT), EFI_NOT_FOUND);
  // A missing copy is not read as "disabled": the byte is not written at all.
  EXPECT_EQ (Emu::CmosByte (0x6B), 0xF0);
}

// Runs without a browser copy of the boot options, so clearing the bit does not depend on the fast
// boot setting shown there.
TEST_F (FastBootCmos, OptionRomLaunchPolicyClearsFastBoot)
{
  Emu::SetCmosByte (0x6B, 0xF1);
  EXPECT_EQ (Press (QZ_QID_OPTION_ROM_LAUNCH_POLICY), EFI_SUCCESS);
  EXPECT_EQ (Emu::CmosByte (0x6B), 0xF0);
  EXPECT_EQ (Emu::CmosByte (0x5E), 0xAA);
  EXPECT_EQ (Emu::CmosByte (0x5F), 0xBB);
}

TEST_F (FastBootCmos, WritesInsideTheChecksummedRangeRecomputeTheChecksum)
{
  // Byte i of 0x10..0x5D holds 3 * i (mod 256).
  for (UINTN Index = 0x10; Index <= 0x5D; ++Index) {
    Emu::SetCmosByte (static_cast<UINT8>(Index), static_cast<UINT8>(Index * 3));
  }

  // The sums, computed outside this code: 0x10 set to 0xFF gives 0x2AA0, then 0x5D
  // set to 0xFF as well gives 0x2B88.
  const struct {
    // The range first adds up to 0x29D1. Byte 0x10 goes from 0x30 to 0xFF, which adds 0xCF and
    // gives 0x2AA0; byte 0x5D goes from 0x17 to 0xFF, which adds 0xE8 and gives 0x2B88. The rows
    // must stay in this order, as the second sum builds on the first. Both ends of the range are
    // written to catch a loop that is one short.
    UINT8  Index;
    UINT8  High;
    UINT8  Low;
  } kWrites[] = {
    { 0x10, 0x2A, 0xA0 },
    { 0x5D, 0x2B, 0x88 },
  };
  for (const auto &Write : kWrites) {
    SetupPages::SetupCmosWrite (Write.Index, 0xFF);
    EXPECT_EQ (Emu::CmosByte (Write.Index), 0xFF);
    EXPECT_EQ (Emu::CmosByte (0x5E), Write.High) << std::hex << unsigned (Write.Index);
    EXPECT_EQ (Emu::CmosByte (0x5F), Write.Low) << std::hex << unsigned (Write.Index);
  }

  // Just outside the range: the checksum bytes stay.
  Emu::SetCmosByte (0x5E, 0x12);
  Emu::SetCmosByte (0x5F, 0x34);
  // 0x0F and 0x60 are the neighbours of the range and of its checksum bytes. Recomputing here
  // would replace the 0x12 and 0x34 markers.
  SetupPages::SetupCmosWrite (0x0F, 0x01);
  SetupPages::SetupCmosWrite (0x60, 0x01);
  EXPECT_EQ (Emu::CmosByte (0x5E), 0x12);
  EXPECT_EQ (Emu::CmosByte (0x5F), 0x34);
}

TEST_F (QuestionCallback, OptionRomManagementStoresF3AndResetsOnlyWhenConfirmed)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // A nonzero start value makes it visible that the confirmed path writes 0 here and the declined
  // path writes nothing.
  Emu::SetCmosByte (0x6C, 0x55);

  SelectInBrowser (QZ_QID_OPTION_ROM_MANAGEMENT);
  // One selection asks once, although the browser sends several actions for it.
  EXPECT_EQ (SetupStandIns::Get ().ExitCalls, 1u);
  EXPECT_EQ (Emu::CmosByte (0x6D), 0);
  EXPECT_EQ (Emu::CmosByte (0x6C), 0x55);
  EXPECT_EQ (ColdResets (), 0u);

  SetupStandIns::Get ().OptionRomRestartAnswer = TRUE;
  SelectInBrowser (QZ_QID_OPTION_ROM_MANAGEMENT);
  EXPECT_EQ (Emu::CmosByte (0x6D), 0x0D);
  EXPECT_EQ (Emu::CmosByte (0x6C), 0);
  EXPECT_EQ (Emu::CmosByte (0x6E), 0);
  EXPECT_EQ (ColdResets (), 1u);
}

// Custom defaults use member 1 of the service and factory defaults member 0; mixing them up would
// load the wrong set. Each press resets on its own, so two presses give two resets.
TEST_F (QuestionCallback, DefaultsHandlersAskTheServiceWithOneKindFourEntryThenReset)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EXPECT_EQ (Press (QZ_QID_APPLY_CUSTOM_DEFAULTS), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_APPLY_FACTORY_DEFAULTS), EFI_SUCCESS);

  const auto  &Calls = SetupStandIns::Get ().DefaultsCalls;
  ASSERT_EQ (Calls.size (), 2u);
  EXPECT_EQ (Calls[0].Member, 1u);
  EXPECT_EQ (Calls[1].Member, 0u);
  for (const SetupStandIns::DefaultsCall &Call : Calls) {
    EXPECT_EQ (Call.Count, 1u);
    EXPECT_EQ (Call.Kind, 4u);
  }

  EXPECT_EQ (ColdResets (), 2u);
}

class NoDefaultsService : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    // Both flags are set before the base call so that neither service is there when the driver
    // starts.
    WithDefaults = false;
    WithExit     = false;
    SetupPagesTest::BeforeConstructors ();
  }
};

// Applying defaults resets even if there is no service to ask. The other actions need an answer
// first: a confirmation from the exit service or a success from the defaults service. Without one
// they do nothing, yet still answer EFI_SUCCESS.
TEST_F (NoDefaultsService, ApplyDefaultsStillResetsAndExitActionsDoNothing)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EXPECT_EQ (Press (QZ_QID_APPLY_FACTORY_DEFAULTS), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 1u);

  EXPECT_EQ (Press (QZ_QID_SAVE_CHANGES_AND_EXIT), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_OPTION_ROM_MANAGEMENT, EFI_BROWSER_ACTION_CHANGING), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_RESTORE_SECURITY_DEFAULTS), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 1u);
}

TEST_F (QuestionCallback, RestoreSecurityDefaultsResetsOnlyWhenTheServiceSucceeds)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  SetupStandIns::Get ().RestoreSecurityStatus = EFI_ACCESS_DENIED;
  // The service's refusal is not passed on to the browser; the missing reset is the only sign of
  // it.
  EXPECT_EQ (Press (QZ_QID_RESTORE_SECURITY_DEFAULTS), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 0u);

  SetupStandIns::Get ().RestoreSecurityStatus = EFI_SUCCESS;
  EXPECT_EQ (Press (QZ_QID_RESTORE_SECURITY_CONFIRM), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 1u);

  // The refused attempt counts as well: both questions reached the service, and only the second
  // one led to a reset.
  ASSERT_EQ (SetupStandIns::Get ().DefaultsCalls.size (), 2u);
  EXPECT_EQ (SetupStandIns::Get ().DefaultsCalls[1].Member, 3u);
}

TEST_F (QuestionCallback, SaveChangesResetsWhenConfirmedAndIgnoreChangesAlways)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EXPECT_EQ (Press (QZ_QID_SAVE_CHANGES_AND_EXIT), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 0u);
  SetupStandIns::Get ().SaveAndExitAnswer = TRUE;
  EXPECT_EQ (Press (QZ_QID_SAVE_CHANGES_AND_EXIT), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 1u);

  // The counter goes from 1 to 2: leaving without saving resets each time, with no need for a
  // confirmation.
  EXPECT_EQ (Press (QZ_QID_IGNORE_CHANGES_AND_EXIT), EFI_SUCCESS);
  EXPECT_EQ (ColdResets (), 2u);
}

/// What the diagnostics action does to the screen and when, in order.
std::vector<std::string>  gScreen;

EFI_STATUS EFIAPI
RecordQueryMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode, UINTN *Size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info)
{
  // Mode 0 is 1024x768, mode 1 the larger 1920x1080.
  auto  *Copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(AllocateZeroPool (sizeof (**Info)));
  Copy->HorizontalResolution = (Mode == 0) ? 1024 : 1920;
  Copy->VerticalResolution   = (Mode == 0) ? 768 : 1080;
  *Size = sizeof (*Copy);
  *Info = Copy;
  return (Mode < 2) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RecordSetMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode)
{
  // Only records the request. The current mode in the protocol's Mode structure is not updated and
  // stays 0.
  gScreen.push_back ("mode " + std::to_string (Mode));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecordClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *)
{
  gScreen.push_back ("clear");
  return EFI_SUCCESS;
}

TEST_F (QuestionCallback, DiagnosticsRunOnTheLargestModeOnAClearScreenAndLeave1024x768)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  EFI_GUID  Diagnostics = { 0xAF8898C9, 0x9B92, 0x4556, { 0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65 } };
  // The destructor drops the emulated volumes on every way out, including an early return from a
  // failed ASSERT.
  struct DropVolumes {
    ~DropVolumes () { Emu::Devices::Reset (); }
  } Drop;
  Emu::Devices::AddFirmwareVolume (u"Fv(3C5E7A90-1111-4222-8333-444455556666)", { { Diagnostics, Emu::Bytes{ 1 } } });
  Emu::RegisterFvFileImage (Diagnostics, [](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    gScreen.push_back ("diagnostics");
    return EFI_SUCCESS;
  });
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE  Mode{};
  Mode.MaxMode = 2;
  EFI_GRAPHICS_OUTPUT_PROTOCOL  Graphics{ RecordQueryMode, RecordSetMode, nullptr, &Mode };
  Emu::InstallProtocol (gEfiGraphicsOutputProtocolGuid, &Graphics, Emu::SystemTable ()->ConsoleOutHandle);
  // The console table is shared with other tests, so its own ClearScreen is kept and put back
  // before the results are compared.
  auto  Clear = gST->ConOut->ClearScreen;
  gST->ConOut->ClearScreen = RecordClearScreen;
  gScreen.clear ();

  EXPECT_EQ (Press (QZ_QID_SYSTEM_DIAGNOSTICS), EFI_SUCCESS);

  gST->ConOut->ClearScreen = Clear;
  // The order is the point: the larger mode and an empty screen come before the application, then
  // 1024x768 and another clear for the setup pages that are drawn next.
  EXPECT_EQ (gScreen, (std::vector<std::string>{ "mode 1", "clear", "diagnostics", "mode 0", "clear" }));
  // Graphics lives on this test's stack and must leave the handle before the function returns, or
  // the protocol database would keep a dangling pointer.
  gBS->UninstallProtocolInterface (Emu::SystemTable ()->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, &Graphics);
}

TEST_F (QuestionCallback, ApplicationsStartFromFirmwareFilesWithTheirOptions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  EFI_GUID  Diagnostics = { 0xAF8898C9, 0x9B92, 0x4556, { 0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65 } };
  EFI_GUID  BiosUpdate  = { 0xB1DAC9BD, 0x132E, 0x4F9F, { 0xB2, 0xCA, 0x14, 0xFD, 0xC6, 0x5B, 0xD6, 0x61 } };
  struct DropVolumes {
    ~DropVolumes () { Emu::Devices::Reset (); }
  } Drop;
  Emu::Devices::AddFirmwareVolume (u"Fv(3C5E7A90-1111-4222-8333-444455556666)",
                                   { { Diagnostics, Emu::Bytes{ 1 } }, { BiosUpdate, Emu::Bytes{ 2 } } });
  Emu::RegisterFvFileImage (Diagnostics, [](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; });
  Emu::RegisterFvFileImage (BiosUpdate, [](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; });

  EXPECT_EQ (Press (QZ_QID_SYSTEM_DIAGNOSTICS), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_UPDATE_BIOS_LOCAL_MEDIA), EFI_SUCCESS);

  const auto  &Starts = Emu::ImageStarts ();
  ASSERT_EQ (Starts.size (), 2u);
  // The path also names the volume, so the file's GUID is searched for within it and the whole
  // text is not compared.
  EXPECT_NE (Starts[0].FilePath.find (u"AF8898C9-9B92-4556-8318-E425C9DE0A65"), std::u16string::npos)
    << Emu::Utf8 (Starts[0].FilePath);
  EXPECT_TRUE (Starts[0].LoadOptions.empty ());
  EXPECT_NE (Starts[1].FilePath.find (u"B1DAC9BD-132E-4F9F-B2CA-14FDC65BD661"), std::u16string::npos)
    << Emu::Utf8 (Starts[1].FilePath);
  // The update application gets a block of 24 bytes, all zero except the first. Length and content
  // are both compared, whereas the diagnostics must start with no options at all.
  Emu::Bytes  Options (24, 0);
  Options[0] = 0x17;
  EXPECT_EQ (Starts[1].LoadOptions, Options);
}

} // namespace
} // namespace SetupPagesTests
