/** @file
  Fixture of the boot policy driver tests.
**/
#include "BootPolicyFixture.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicyTests {
namespace {

EFI_STATUS
EFIAPI
CheckAccess (
  VOID
  )
{
  ++PasswordGate::Calls;
  return PasswordGate::Answer;
}

EFI_STATUS
EFIAPI
NotProvided (
  VOID
  )
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
PromptAdminPassword (
  VOID
  )
{
  ++PasswordGate::AdminCalls;
  PasswordGate::AdminTpl = Emu::CurrentTpl ();
  if (auto Keys = std::move (PasswordGate::WhileAsking)) {
    PasswordGate::WhileAsking = nullptr;
    Keys ();
  }

  return PasswordGate::AdminAnswer;
}

QZ_PASSWORD_CHECK_PROTOCOL  mGate = { CheckAccess, NotProvided, NotProvided, NotProvided, NotProvided, PromptAdminPassword };

} // namespace

// DxeHobLib caches the HOB list pointer of the first test that asks; each
// test has a new list, so the cache is cleared before the constructors run.
extern "C" VOID  *mHobList;

void
BootPolicyTest::BeforeConstructors ()
{
  mHobList = nullptr;
}

void
BootPolicyTest::TearDown ()
{
  PasswordGate::Calls       = 0;
  PasswordGate::Answer      = EFI_SUCCESS;
  PasswordGate::AdminCalls  = 0;
  PasswordGate::AdminAnswer = EFI_SUCCESS;
  PasswordGate::AdminTpl    = 0;
  PasswordGate::WhileAsking = nullptr;
  Emu::PlatformTest::TearDown ();
}

void
BootPolicyTest::SetMeScenario (const std::string &Tokens)
{
  Emu::PutVariable (u"MeScenario", gQzStandInScenarioGuid, Emu::kBs, Bytes (Tokens.begin (), Tokens.end ()));
}

void
BootPolicyTest::StartMePlatform ()
{
  ASSERT_EQ (Emu::RunDriverEntry ("MePlatformStandIn", MePlatformStandInEntry), EFI_SUCCESS);
  // In firmware each driver's HobLib reads the HOB list when the driver is
  // loaded, after the stand-in extended it.
  mHobList = nullptr;
}

void
BootPolicyTest::StartHookOwner ()
{
  ASSERT_EQ (Emu::RunDriverEntry ("BootManagerHookStandIn", BootManagerHookEntry), EFI_SUCCESS);
}

void
BootPolicyTest::InstallPasswordGate (EFI_STATUS Answer, EFI_STATUS AdminAnswer)
{
  PasswordGate::Answer      = Answer;
  PasswordGate::AdminAnswer = AdminAnswer;
  Emu::InstallProtocol (gQzPasswordCheckProtocolGuid, &mGate);
}

EFI_STATUS
BootPolicyTest::RunDriver ()
{
  EFI_STATUS  Status = BootPolicyDxeEntry (Emu::ModuleImageHandle (), Emu::SystemTable ());

  // The driver stays resident: its records, events and paths are meant to live.
  Emu::KeepAllocations ();
  return Status;
}

EFI_STATUS
BootPolicyTest::RunDriverAfresh (const std::string &Scenario)
{
  TearDown ();
  SetUp ();
  SetMeScenario (Scenario);
  StartMePlatform ();
  StartHookOwner ();
  return RunDriver ();
}

QZ_PLATFORM_BOOT_MANAGER_HOOK *
BootPolicyTest::Hook ()
{
  VOID  *Interface = nullptr;
  return EFI_ERROR (gBS->LocateProtocol (&gQzPlatformBootManagerHookProtocolGuid, nullptr, &Interface))
         ? nullptr : static_cast<QZ_PLATFORM_BOOT_MANAGER_HOOK *>(Interface);
}

QZ_BOOT_POLICY_PROTOCOL *
BootPolicyTest::Policy ()
{
  VOID  *Interface = nullptr;
  return EFI_ERROR (gBS->LocateProtocol (&gQzBootPolicyProtocolGuid, nullptr, &Interface))
         ? nullptr : static_cast<QZ_BOOT_POLICY_PROTOCOL *>(Interface);
}

std::size_t
BootPolicyTest::HandleCount (const EFI_GUID &Protocol)
{
  return Emu::HandlesWith (Protocol).size ();
}

} // namespace BootPolicyTests
