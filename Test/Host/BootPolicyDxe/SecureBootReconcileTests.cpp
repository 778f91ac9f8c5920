/** @file
  Secure Boot around storage redirection boots, as the driver's first
  binding does it: the variables written in each case, the reset that
  follows, the wait should the reset return, and the writes that fail.
**/
#include "BootPolicyFixture.h"

#include <gtest/gtest-spi.h>

#include <optional>
#include <string>

extern "C" {
extern EFI_GUID  gQzSecureBootEnableVariableGuid;
extern EFI_GUID  gQzRestoreBootSettingsVariableGuid;
}

namespace BootPolicyTests {
namespace {

using Emu::Bytes;

/// A variable as the case sets it up or expects it: absent, or a value
/// with attributes.
struct Stored {
  std::optional<UINT8>  Value;
  UINT32                Attributes = Emu::kNvBs;
};

constexpr Stored  kAbsent{};

void
Put (const char16_t *Name, const EFI_GUID &Guid, const Stored &Variable)
{
  Emu::RemoveVariable (Name, Guid);
  if (Variable.Value) {
    Emu::PutVariable (Name, Guid, Variable.Attributes, Bytes{ *Variable.Value });
  }
}

void
ExpectStored (const char16_t *Name, const EFI_GUID &Guid, const Stored &Expected)
{
  UINT32                Attributes = 0;
  std::optional<Bytes>  Value      = Emu::FindVariable (Name, Guid, &Attributes);
  if (!Expected.Value) {
    EXPECT_FALSE (Value) << Emu::Utf8 (Name) << " is still there";
    return;
  }

  ASSERT_TRUE (Value) << Emu::Utf8 (Name) << " is missing";
  EXPECT_EQ (*Value, Bytes{ *Expected.Value }) << Emu::Utf8 (Name);
  EXPECT_EQ (Attributes, Expected.Attributes) << Emu::Utf8 (Name);
}

class SecureBootReconcileTest : public BootPolicyTest {
protected:
  /// Runs the driver with the ME scenario; a reset is followed by the
  /// driver's wait, which on the host reports CpuDeadLoop instead.
  void
  Boot (const std::string &Scenario, bool ExpectReset)
  {
    SetMeScenario (Scenario);
    StartMePlatform ();
    if (ExpectReset) {
      EXPECT_NONFATAL_FAILURE (RunDriver (), "CpuDeadLoop");
      ASSERT_EQ (Emu::Resets ().size (), 1u);
      EXPECT_EQ (Emu::Resets ()[0].Type, EfiResetCold);
      EXPECT_EQ (Emu::Resets ()[0].Status, EFI_SUCCESS);
      EXPECT_TRUE (Emu::Resets ()[0].Data.empty ());
    } else {
      RunDriver ();
      EXPECT_TRUE (Emu::Resets ().empty ());
    }
  }
};

TEST_F (SecureBootReconcileTest, EachCaseWritesAndResetsAsItShould)
{
  struct Case {
    const char  *Scenario;
    Stored      EnableBefore, RestoreBefore;
    bool        Reset;
    Stored      EnableAfter, RestoreAfter;
  };
  const Case  Cases[] = {
    // Storage redirection turns Secure Boot off and notes it.
    { "q2,asf=0",    { 1 },             kAbsent, true,  { 0 },             { 1 } },
    // The platform's own attributes stay.
    { "q2,asf=0",    { 1, Emu::kBs },   kAbsent, true,  { 0, Emu::kBs },   { 1 } },
    // Keep Secure Boot: nothing changes.
    { "q2,q4,asf=0", { 1 },             kAbsent, false, { 1 },             kAbsent },
    // Already off while the request lasts: nothing changes.
    { "q2,asf=0",    { 0 },             { 1 },   false, { 0 },             { 1 } },
    // The first boot without the request turns it back on.
    { "asf=0",       { 0 },             { 1 },   true,  { 1 },             kAbsent },
    { "q2,q4",       { 0 },             { 1 },   true,  { 1 },             kAbsent },
    // Off by the user's choice (no marker): stays off.
    { "asf=0",       { 0 },             kAbsent, false, { 0 },             kAbsent },
    { "asf=0",       { 0 },             { 2 },   false, { 0 },             { 2 } },
    // Without the platform's variable nothing is done.
    { "q2,asf=0",    kAbsent,           kAbsent, false, kAbsent,           kAbsent },
    // A marker the operating system could have made (runtime access) does not count.
    { "asf=0",       { 0 },             { 1, Emu::kNvBsRt }, false, { 0 }, { 1, Emu::kNvBsRt } },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Scenario);
    SCOPED_TRACE (std::string ("SecureBootEnable ") + (C.EnableBefore.Value ? std::to_string (*C.EnableBefore.Value) : "absent") +
                  ", RestoreBootSettings " + (C.RestoreBefore.Value ? std::to_string (*C.RestoreBefore.Value) : "absent"));
    TearDown ();
    SetUp ();
    Put (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, C.EnableBefore);
    Put (u"RestoreBootSettings", gQzRestoreBootSettingsVariableGuid, C.RestoreBefore);
    Boot (C.Scenario, C.Reset);
    ExpectStored (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, C.EnableAfter);
    ExpectStored (u"RestoreBootSettings", gQzRestoreBootSettingsVariableGuid, C.RestoreAfter);
  }
}

TEST_F (SecureBootReconcileTest, RunsOncePerBootAndNotWithoutTheRequestInterface)
{
  Put (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, { 1 });
  Boot ("no-request,q2,asf=0", false);
  ExpectStored (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, { 1 });

  TearDown ();
  SetUp ();
  Put (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, { 1 });
  Boot ("q2,asf=0", true);
  // Later bindings find the record bound and do not reconcile again.
  Put (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, { 1 });
  Policy ()->Initialize (nullptr, nullptr);
  Policy ()->IsStorageRedirectionRequested ();
  EXPECT_EQ (Emu::Resets ().size (), 1u);
  ExpectStored (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, { 1 });
}

TEST_F (SecureBootReconcileTest, AFailedWriteLeavesSecureBootOnAndDoesNotReset)
{
  struct Case {
    const char      *Name;
    const char16_t  *Failing;
    EFI_STATUS      Status;
    const char      *Scenario;
    Stored          EnableBefore, RestoreBefore;
    Stored          EnableAfter, RestoreAfter;
  };
  const Case  Cases[] = {
    // No marker, no reset: a reset would only come back to the same
    // request, again and again.
    { "SecureBootEnable cannot be turned off", u"SecureBootEnable", EFI_WRITE_PROTECTED, "q2,asf=0",
      { 1 }, kAbsent, { 1 }, kAbsent },
    // Without the marker Secure Boot would stay off for good: it goes back on.
    { "the marker cannot be written", u"RestoreBootSettings", EFI_OUT_OF_RESOURCES, "q2,asf=0",
      { 1 }, kAbsent, { 1 }, kAbsent },
    // The marker stays for the next boot to try again.
    { "SecureBootEnable cannot be turned on", u"SecureBootEnable", EFI_WRITE_PROTECTED, "asf=0",
      { 0 }, { 1 }, { 0 }, { 1 } },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    TearDown ();
    SetUp ();
    Put (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, C.EnableBefore);
    Put (u"RestoreBootSettings", gQzRestoreBootSettingsVariableGuid, C.RestoreBefore);
    Emu::FailVariableWrites (C.Failing, C.Status);
    Boot (C.Scenario, false);
    Emu::ClearVariableWriteFailures ();
    ExpectStored (u"SecureBootEnable", gQzSecureBootEnableVariableGuid, C.EnableAfter);
    ExpectStored (u"RestoreBootSettings", gQzRestoreBootSettingsVariableGuid, C.RestoreAfter);
  }
}

} // namespace
} // namespace BootPolicyTests
