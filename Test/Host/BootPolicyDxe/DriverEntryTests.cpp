/** @file
  The driver's entry: the full boot request marker, the CIRA setting and the
  AMT policy byte, the menu records and the string package, the ME platform
  type, and the request queries behind BootPolicyProtocol.
**/
#include "BootPolicyFixture.h"

#include "MenuEntryRecords.h"
#include "ModuleState.h"

#include <Guid/MeAmtData.h>
#include <Protocol/AmtPlatformPolicy.h>
#include <Protocol/LaunchMenuEntry.h>

extern "C" {
#include <Protocol/Pcd.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicyTests {
namespace {

// Starts the driver on an emulated platform and checks what the start leaves behind: installed
// protocols, values in gModule and the answers of the published policy and hook interfaces.
// Variables, HOBs, protocols and the ME scenario go in before RunDriver, so that the driver's
// start already sees them. Loops that call TearDown and SetUp themselves do so to give each case a
// platform without the handles of the case before. Two tests put their own functions into a
// protocol to record the driver's calls, and keep what they record at namespace scope.
class DriverEntryTest : public BootPolicyTest {};

/// MeBiosExtensionSetup with byte 10 as given (26 bytes).
Bytes
MebxSetup (UINT8 Byte10)
{
  // All other bytes are zero, so a case built with this helper differs from the next one in byte
  // 10 alone.
  Bytes  Data (QZ_ME_BIOS_EXTENSION_SETUP_SIZE, 0);
  Data[10] = Byte10;
  return Data;
}

// An empty MebxSetupVariable means that the variable does not exist, which is a different case
// from a variable of zeros. Markers is the number of handles expected to carry the marker, not a
// yes or no.
struct MarkerCase {
  const char            *Name;
  std::string           Scenario;
  std::optional<Bytes>  MebxSetupVariable;
  bool                  MarkerBefore;
  std::size_t           Markers;
};

TEST_F (DriverEntryTest, FullBootRequestMarker)
{
  // Counting handles also catches a second marker: with three reasons at once, or with a marker
  // already installed, the count has to stay 1. The value 0xFE sets every bit except bit 0 and
  // yields no marker, so the other bits of byte 10 do not count. A setup variable that cannot be
  // read counts as consent, and query 12 then gives a marker.
  const MarkerCase  Cases[] = {
    { "no request", "", std::nullopt, false, 0 },
    { "setup entry (query 6)", "q6", std::nullopt, false, 1 },
    { "serial-over-LAN with MEBx byte 10 bit 0", "q12", MebxSetup (0x01), false, 1 },
    { "serial-over-LAN without MEBx byte 10 bit 0", "q12", MebxSetup (0xFE), false, 0 },
    { "serial-over-LAN, MEBx setup unreadable", "q12", std::nullopt, false, 1 },
    { "MEBx byte 10 bit 0 alone", "", MebxSetup (0x01), false, 0 },
    { "query 8", "q8", std::nullopt, false, 1 },
    { "all three", "q6,q8,q12", MebxSetup (0x01), false, 1 },
    { "marker already there", "q6", std::nullopt, true, 1 },
    { "no request interface", "no-request,q6,q8", std::nullopt, false, 0 },
  };

  for (const MarkerCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // The framework calls SetUp once per test, not once per loop pass. Without this pair the
    // marker and the variables of one case would still be there in the next.
    TearDown ();
    SetUp ();
    SetMeScenario (Case.Scenario);
    if (Case.MebxSetupVariable) {
      Emu::PutVariable (u"MeBiosExtensionSetup", gQzMeBiosExtensionSetupVariableGuid, Emu::kNvBsRt, *Case.MebxSetupVariable);
    }

    // The marker has no interface behind it; its presence on a handle is the whole message. It has
    // to be there before the driver starts, since the case checks that the driver adds no second
    // one.
    if (Case.MarkerBefore) {
      Emu::InstallProtocol (gQzFullBootRequestMarkerGuid, nullptr);
    }

    StartMePlatform ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    EXPECT_EQ (HandleCount (gQzFullBootRequestMarkerGuid), Case.Markers);
  }
}

// PolicyByte is compared only where AmtPolicy is true; in the case without the policy protocol its
// value has no effect. CiraRecords is the expected number of F4 menu records.
struct CiraCase {
  const char            *Name;
  std::optional<Bytes>  FactoryFlags;
  bool                  AmtPolicy;
  UINT8                 CiraEnabled;
  UINT8                 PolicyByte;
  std::size_t           CiraRecords;
};

// The setting is taken over as it stands, not reduced to 0 or 1: flags of 0x42 give 0x42 in
// gModule and in the policy byte. A variable that is absent or has the wrong size leaves CIRA
// enabled with the value 1 and the policy byte unwritten. The F4 record follows the setting, while
// the F6 record is there in every case.
TEST_F (DriverEntryTest, CiraSettingAndAmtPolicyByte)
{
  // 0xEE: the stand-in's byte as long as the driver did not write it.
  const CiraCase  Cases[] = {
    { "flags absent", std::nullopt, true, 1, 0xEE, 1 },
    { "flags 0", Bytes { 0x00 }, true, 0, 0x00, 0 },
    { "flags 1", Bytes { 0x01 }, true, 1, 0x01, 1 },
    { "flags 0x42", Bytes { 0x42 }, true, 0x42, 0x42, 1 },
    { "flags of two bytes are not this setting", Bytes { 0x00, 0x00 }, true, 1, 0xEE, 1 },
    { "flags 0 without AMT policy", Bytes { 0x00 }, false, 0, 0, 0 },
  };

  for (const CiraCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    TearDown ();
    SetUp ();
    // The test is on the optional itself, so a variable holding the single byte 0 is still
    // written.
    if (Case.FactoryFlags) {
      Emu::PutVariable (u"MeoptionsFactoryConfigFlags", gQzManufacturingVariableGuid, Emu::kNvBsRt, *Case.FactoryFlags);
    }

    SetMeScenario (Case.AmtPolicy ? "" : "no-amt-policy");
    StartMePlatform ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);

    // The module state is compared without the policy protocol too: flags of 0 must still switch
    // CIRA off and drop the F4 record.
    EXPECT_EQ (BootPolicy::gModule.CiraEnabled, Case.CiraEnabled);
    EXPECT_EQ (HandleCount (gQzLaunchMenuEntryF4Guid), Case.CiraRecords);
    EXPECT_EQ (HandleCount (gQzLaunchMenuEntryF6Guid), 1u);
    if (Case.AmtPolicy) {
      auto  Handles = Emu::HandlesWith (gQzAmtPlatformPolicyProtocolGuid);
      ASSERT_EQ (Handles.size (), 1u);
      auto  *Policy = static_cast<QZ_AMT_PLATFORM_POLICY_PROTOCOL *>(Emu::ProtocolOn (Handles[0], gQzAmtPlatformPolicyProtocolGuid));
      EXPECT_EQ (Policy->CiraEnabled, Case.PolicyByte);
    }
  }
}

TEST_F (DriverEntryTest, MenuRecordsNameTheirStringsInTheDriversPackage)
{
  StartMePlatform ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);

  struct Expected {
    const EFI_GUID  *Key;
    UINT16          StringId;
    std::u16string  Text;
  };
  // String 1 of the package is the language's own name, so the menu texts begin at id 2.
  const Expected  Records[] = {
    { &gQzLaunchMenuEntryF4Guid, 2, u"Start Intel\u00AE CIRA (F4)" },
    { &gQzLaunchMenuEntryF6Guid, 3, u"ME Setup (F6)" },
  };

  // The returned array comes from pool and ends with a NULL handle. An empty first element would
  // mean that no package list is registered under this GUID, and the string calls below need a
  // real handle.
  EFI_HII_HANDLE  *Packages = HiiGetHiiHandles (&gEfiCallerIdGuid);
  ASSERT_NE (Packages, nullptr);
  ASSERT_NE (Packages[0], nullptr);
  for (const Expected &Record : Records) {
    auto  Handles = Emu::HandlesWith (*Record.Key);
    ASSERT_EQ (Handles.size (), 1u);
    auto         *Entry = static_cast<LaunchMenuEntry *>(Emu::ProtocolOn (Handles[0], *Record.Key));
    const auto   *Bytes = reinterpret_cast<const UINT8 *>(Entry);
    EXPECT_EQ (Entry->StringId, Record.StringId);
    EXPECT_TRUE (Emu::SameGuid (*Entry->PackageListGuid, gEfiCallerIdGuid));
    EXPECT_NE (Entry->Invoke, nullptr);
    EXPECT_EQ (Entry->LeaveMenu, 1);
    // The bytes at 2 to 7 and 25 to 31 are compared as raw memory, because no named field shows
    // them. A record built in memory that was not cleared would fail here.
    for (std::size_t Offset : { 2, 3, 4, 5, 6, 7, 25, 26, 27, 28, 29, 30, 31 }) {
      EXPECT_EQ (Bytes[Offset], 0) << "record byte " << Offset;
    }

    // HiiGetString returns a pool copy that the caller frees, or NULL when there is no such
    // string. The expectations do not end the test on a failure, so the pointer is checked before
    // it is freed.
    CHAR16  *Text = HiiGetString (Packages[0], Record.StringId, "en-US");
    EXPECT_EQ (Emu::U16 (Text), Record.Text);
    if (Text != nullptr) {
      FreePool (Text);
    }

    // Only English carries the menu texts.
    CHAR16  *German = HiiGetString (Packages[0], Record.StringId, "de-DE");
    EXPECT_EQ (German, nullptr);
    if (German != nullptr) {
      FreePool (German);
    }
  }

  // String 1 can be read in Japanese, so the package is not limited to English; the missing German
  // texts are a matter of the single strings.
  CHAR16  *LanguageName = HiiGetString (Packages[0], 1, "ja-JA");
  EXPECT_EQ (Emu::U16 (LanguageName), u"\u306B\u307B\u3093\u3054");
  if (LanguageName != nullptr) {
    FreePool (LanguageName);
  }

  FreePool (Packages);
}

TEST_F (DriverEntryTest, MePlatformTypeComesFromTheHob)
{
  struct TypeCase {
    const char            *Name;
    std::optional<Bytes>  Hob;
    UINT8                 Type;
  };
  // The filler 0xFF makes a read from a wrong offset visible. Bytes 0x1C to 0x1F form the
  // little-endian word 0x0000A500: bits 8 to 11 give 5, and the A above them would show up in the
  // result if the mask were too wide.
  Bytes  Info (0x20, 0xFF);
  Info[0x1C] = 0x00;
  Info[0x1D] = 0xA5;          // bits 8..11 = 5
  Info[0x1E] = 0x00;
  Info[0x1F] = 0x00;
  // Type 3 is the fallback both for a missing record and for a short one. A record of 0x18 bytes
  // ends before offset 0x1C, so the word cannot be read from it.
  const TypeCase  Cases[] = {
    { "no record", std::nullopt, 3 },
    { "type 5", Info, 5 },
    { "record too short for the word", Bytes (0x18, 0x00), 3 },
  };

  for (const TypeCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    TearDown ();
    SetUp ();
    if (Case.Hob) {
      Emu::AddGuidHob (gQzMePlatformInfoHobGuid, *Case.Hob);
    }

    // StartMePlatform is not called here, so the HOB is the only source of the type set up by this
    // test.
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    EXPECT_EQ (BootPolicy::gModule.MePlatformType, Case.Type);
  }
}

TEST_F (DriverEntryTest, EachQuerySlotAsksItsRequestQuery)
{
  using Slot = BOOLEAN (EFIAPI *QZ_BOOT_POLICY_PROTOCOL::*)(VOID);
  // Member points to a field that itself holds a function pointer. Applying it to the interface
  // reads the slot, and the call then goes through the value found there.
  struct SlotCase {
    const char  *Name;
    Slot        Member;
    int         Query;
  };
  const SlotCase  Slots[] = {
    { "IsStorageRedirectionRequested", &QZ_BOOT_POLICY_PROTOCOL::IsStorageRedirectionRequested, 2 },
    { "IsSetupEntryRequested", &QZ_BOOT_POLICY_PROTOCOL::IsSetupEntryRequested, 6 },
    { "IsBootPauseRequested", &QZ_BOOT_POLICY_PROTOCOL::IsBootPauseRequested, 7 },
    { "GetRequestQuery8", &QZ_BOOT_POLICY_PROTOCOL::GetRequestQuery8, 8 },
    { "GetRequestQuery9", &QZ_BOOT_POLICY_PROTOCOL::GetRequestQuery9, 9 },
    { "IsSerialRedirectionRequested", &QZ_BOOT_POLICY_PROTOCOL::IsSerialRedirectionRequested, 12 },
  };

  // Queries 4 and 11 belong to none of the slots listed, so all six must answer FALSE for them.
  // For the other numbers exactly one slot answers TRUE, which would reveal two slots that were
  // swapped.
  for (int Query : { 2, 4, 6, 7, 8, 9, 11, 12 }) {
    SCOPED_TRACE (Query);
    TearDown ();
    SetUp ();
    SetMeScenario ("q" + std::to_string (Query));
    StartMePlatform ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    // The local variable hides the fixture's method of the same name, hence the explicit this.
    QZ_BOOT_POLICY_PROTOCOL  *Policy = this->Policy ();
    ASSERT_NE (Policy, nullptr);
    for (const SlotCase &Case : Slots) {
      // BOOLEAN is an integer type, so the answer is compared with FALSE first; any nonzero value
      // counts as yes.
      EXPECT_EQ ((Policy->*Case.Member)() != FALSE, Case.Query == Query) << Case.Name;
    }
  }

  // An interface whose slot is NULL answers FALSE there, the others as asked.
  TearDown ();
  SetUp ();
  // Query 2 is requested as well as its slot being NULL, so the FALSE below cannot come from a
  // request that was never made.
  SetMeScenario ("q2,null-q2,q6");
  StartMePlatform ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  EXPECT_FALSE (Policy ()->IsStorageRedirectionRequested ());
  EXPECT_TRUE (Policy ()->IsSetupEntryRequested ());
}

TEST_F (DriverEntryTest, RemoteBootFollowsTheAsfRecord)
{
  struct AsfCase {
    const char  *Name;
    std::string Scenario;
    BOOLEAN     Requested;
    EFI_STATUS  BootStatus;
  };
  // A remote boot needs both interfaces: with boot options present but no request interface the
  // answer is still FALSE. BootRemoteRequest returns EFI_NOT_FOUND in all four cases, even in the
  // one where a remote boot is requested.
  const AsfCase  Cases[] = {
    { "boot options present", "asf=1", TRUE, EFI_NOT_FOUND },
    { "no boot options (0x17)", "", FALSE, EFI_NOT_FOUND },
    { "no ASF interface", "no-asf", FALSE, EFI_NOT_FOUND },
    { "no request interface", "no-request,asf=1", FALSE, EFI_NOT_FOUND },
  };

  for (const AsfCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    ASSERT_EQ (RunDriverAfresh (Case.Scenario), EFI_SUCCESS);
    QZ_BOOT_POLICY_PROTOCOL  *Policy = this->Policy ();
    EXPECT_EQ (Policy->IsRemoteBootRequested (), Case.Requested);
    // The hook callback has the opposite sense of the protocol slot, so the two are checked
    // against each other.
    EXPECT_EQ (Hook ()->NoRemoteBoot (), !Case.Requested);
    EXPECT_EQ (Policy->BootRemoteRequest (), Case.BootStatus);
  }
}

/// The platform's PCD protocol, recording the booleans set (token, value).
std::vector<std::pair<UINTN, BOOLEAN>>  gPcdSets;
// Members other than SetBool stay NULL, so the driver can call nothing else through this protocol
// in the test.
PCD_PROTOCOL                            gPcd{};

TEST_F (DriverEntryTest, AConsoleLockRequestSetsTheConsoleLockPcd)
{
  const struct {
    const char  *Scenario;
    bool        Set;
  } Cases[] = {
    { "q10", true },
    { "", false },
    { "no-request,q10", false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Scenario);
    TearDown ();
    SetUp ();
    gPcdSets.clear ();
    // A lambda that converts to a plain function pointer cannot capture, so the calls are recorded
    // in a namespace-scope vector, which has to be emptied for each case.
    gPcd.SetBool = [] (UINTN Token, BOOLEAN Value) EFIAPI -> EFI_STATUS {
      gPcdSets.emplace_back (Token, Value);
      return EFI_SUCCESS;
    };
    Emu::InstallProtocol (gPcdProtocolGuid, &gPcd);
    SetMeScenario (Case.Scenario);
    StartMePlatform ();
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
    // Token 0x140 of the platform build, set once.
    using Sets = std::vector<std::pair<UINTN, BOOLEAN>>;
    // Comparing the whole list checks token, value and number of calls together. Where no lock is
    // requested the list must be empty, so a call that sets FALSE would fail too.
    const Sets  Expected = Case.Set ? Sets{ { 0x140, TRUE } } : Sets{};
    EXPECT_EQ (gPcdSets, Expected);
  }
}

/// The ASF interface's record query, counted around the stand-in's own.
constinit QZ_ASF_GET_BOOT_OPTIONS  gStandInGetBootOptions = nullptr;
constinit int                      gGetBootOptionsCalls   = 0;

EFI_STATUS
EFIAPI
CountedGetBootOptions (
  IN  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *This,
  OUT QZ_ASF_BOOT_OPTIONS           **Record
  )
{
  ++gGetBootOptionsCalls;
  return gStandInGetBootOptions (This, Record);
}

TEST_F (DriverEntryTest, TheBindingStepAsksForTheAsfRecordUntilItHoldsOne)
{
  SetMeScenario ("asf=1");
  StartMePlatform ();
  StartHookOwner ();
  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *Asf = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gQzAsfBootOptionsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Asf)), EFI_SUCCESS);
  // The original pointer is saved before it is replaced. In the opposite order the counting
  // function would save and then call itself without end.
  gStandInGetBootOptions = Asf->GetBootOptions;
  gGetBootOptionsCalls   = 0;
  Asf->GetBootOptions    = CountedGetBootOptions;

  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  // A second Initialize, a protocol query and a hook callback follow the start. Each is a further
  // occasion to ask for the record, yet the count must remain 1.
  EXPECT_EQ (Policy ()->Initialize (Emu::ModuleImageHandle (), Emu::SystemTable ()), EFI_SUCCESS);
  Policy ()->IsSetupEntryRequested ();
  Hook ()->SetupEntryTest ();
  EXPECT_EQ (gGetBootOptionsCalls, 1) << "the record is held after the first answer";
  Asf->GetBootOptions = gStandInGetBootOptions;
}

TEST_F (DriverEntryTest, CallbackAFindsTheInterfaceAtEachCall)
{
  ASSERT_EQ (RunDriverAfresh ("asf=1"), EFI_SUCCESS);
  EXPECT_FALSE (Hook ()->NoRemoteBoot ());
  QZ_BOOT_POLICY_PROTOCOL  *Interface = Policy ();
  // The driver's hook callbacks stay in place while the interface is gone. A pointer remembered
  // from the start would still report the pending remote boot seen just above.
  ASSERT_EQ (gBS->UninstallProtocolInterface (Emu::ModuleImageHandle (), &gQzBootPolicyProtocolGuid, Interface), EFI_SUCCESS);
  EXPECT_TRUE (Hook ()->NoRemoteBoot ()) << "without the interface no remote boot is pending";
  EXPECT_FALSE (Hook ()->SetupEntryTest ());
  EXPECT_EQ (Hook ()->RemoteRequestDispatch (), EFI_NOT_FOUND);
  // InstallProtocolInterface takes the address of a handle, so a local copy is needed. As the
  // handle is not NULL, the interface returns to the image handle and no new handle is made.
  EFI_HANDLE  Image = Emu::ModuleImageHandle ();
  ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gQzBootPolicyProtocolGuid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
}

TEST_F (DriverEntryTest, AsfParameterWordIsReturnedAsIs)
{
  SetMeScenario ("asf=2");
  StartMePlatform ();
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  ASSERT_NE (BootPolicy::gModule.AsfRecord, nullptr);
  // The record is changed after the driver's start, so the query must read it at the time of the
  // call. Byte 0 is the low half: 0x34 followed by 0x12 gives 0x1234.
  BootPolicy::gModule.AsfRecord->BootOptions[0] = 0x34;
  BootPolicy::gModule.AsfRecord->BootOptions[1] = 0x12;

  UINT16  Word = 0;
  EXPECT_TRUE (Policy ()->GetRemoteInfo (QZ_REMOTE_INFO_ASF_PARAMETER, &Word));
  EXPECT_EQ (Word, 0x1234);
  // A missing output pointer and an unknown selector are both answered with FALSE.
  EXPECT_FALSE (Policy ()->GetRemoteInfo (QZ_REMOTE_INFO_ASF_PARAMETER, nullptr));
  EXPECT_FALSE (Policy ()->GetRemoteInfo (7, &Word));
}

} // namespace
} // namespace BootPolicyTests
