/** @file
  A firmware ASSERT fails the running test at the firmware's file and line
  without ending it; port I/O reaches the emulated CMOS banks through IoLib.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PciLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <Library/CxxSupportLib.h>

#include <gtest/gtest-spi.h>

namespace {

// Moves on by one each time execution gets past the ASSERT below. It is shared by the tests, so
// each sets it to zero before relying on its value.
int           mAfterAssert = 0;
// Must equal the line of the ASSERT in FirmwareThatAsserts, five below this one. Adding or
// removing even a comment line between the two means changing the offset.
constexpr int kAssertLine = __LINE__ + 5;

void
FirmwareThatAsserts ()
{
  ASSERT (mAfterAssert == 42);
  mAfterAssert++;
}

class AssertCapture : public Emu::PlatformTest {};

TEST_F (AssertCapture, AssertFailsTheTestAndExecutionContinues)
{
  mAfterAssert = 0;
  // Intercepts the expected failure and demands exactly one, non-fatal and containing this text;
  // the test itself therefore still passes.
  EXPECT_NONFATAL_FAILURE (FirmwareThatAsserts (), "firmware ASSERT: mAfterAssert == 42");
  EXPECT_EQ (mAfterAssert, 1);
  EXPECT_EQ (Emu::AssertCount (), 1u);
}

TEST_F (AssertCapture, AssertNamesTheFirmwareFileAndLine)
{
  ::testing::TestPartResultArray Results;
  {
    ::testing::ScopedFakeTestPartResultReporter Reporter (
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Results);
    // The reporter diverts failures into Results until the enclosing block ends. The checks that
    // follow are outside it, so their own failures are reported normally.
    FirmwareThatAsserts ();
  }
  // Fatal on purpose, since the next checks read element 0.
  ASSERT_EQ (Results.size (), 1);
  EXPECT_NE (std::string (Results.GetTestPartResult (0).file_name ()).find ("AssertAndPortIoTest.cpp"), std::string::npos);
  EXPECT_EQ (Results.GetTestPartResult (0).line_number (), kAssertLine);
}

TEST_F (AssertCapture, AllocationAssertsOfEdk2AreExpectedOnlyUnderInjection)
{
  // EDK II's GetVariable2 asserts its buffer allocation and then reports
  // EFI_OUT_OF_RESOURCES: with the failure injected that is no fault.
  Emu::PutVariable (u"Probe", gEfiGlobalVariableGuid, Emu::kNvBs, { 1, 2, 3 });
  VOID   *Value = nullptr;
  UINTN  Size   = 0;
  // Armed after the variable is stored, so that the allocation to fail is the one GetVariable2
  // makes for its buffer.
  Emu::FailAllocation (1);
  EXPECT_EQ (GetVariable2 (u"Probe"_s, &gEfiGlobalVariableGuid, &Value, &Size), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Value, nullptr);
  // Has to come before the deliberate assert below, which would raise the count.
  EXPECT_EQ (Emu::AssertCount (), 0u);
  // The firmware's own asserts still fail the test, injection or not.
  mAfterAssert = 0;
  EXPECT_NONFATAL_FAILURE (FirmwareThatAsserts (), "firmware ASSERT: mAfterAssert == 42");
  // Ends the injection before teardown, so that nothing later in the test meets a leftover
  // failure.
  Emu::ClearAllocationFailures ();
}

TEST_F (AssertCapture, DebugOutputIsCaptured)
{
  // In EDK II format strings %a takes an ASCII string, while %s would expect CHAR16.
  DEBUG ((DEBUG_INFO, "value %d of %a\n", 7, "seven"));
  EXPECT_NE (Emu::DebugOutput ().find ("value 7 of seven"), std::string::npos);
}

TEST_F (AssertCapture, StatusCodesReachThePlatformWithCallerAndData)
{
  UINT32 Extra = 0x12345678;
  REPORT_STATUS_CODE_WITH_EXTENDED_DATA (EFI_ERROR_CODE | EFI_ERROR_MINOR, EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR,
                                         &Extra, sizeof (Extra));
  // Exactly one, because SetUp discards the codes reported during start-up.
  ASSERT_EQ (Emu::StatusCodes ().size (), 1u);
  const auto &Code = Emu::StatusCodes ()[0];
  EXPECT_EQ (Code.Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_ERROR_CODE | EFI_ERROR_MINOR));
  EXPECT_EQ (Code.Value, static_cast<EFI_STATUS_CODE_VALUE>(EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR));
  // The id is optional, so it must be present before it is dereferenced. The macro passes none,
  // and the library fills in the module's own id.
  ASSERT_TRUE (Code.CallerId);
  EXPECT_TRUE (Emu::SameGuid (*Code.CallerId, gEfiCallerIdGuid));
  // The data is compared as stored in memory, low byte first: 0x12345678 gives 78 56 34 12.
  EXPECT_EQ (Code.Data, (Emu::Bytes{0x78, 0x56, 0x34, 0x12}));
}

TEST_F (AssertCapture, DynamicPcdsAreSettableAndStartAtTheirDefaultsInEveryTest)
{
  EXPECT_EQ (PcdGet32 (PcdConOutColumn), 80u);
  EXPECT_EQ (PcdSet32S (PcdConOutColumn, 100), RETURN_SUCCESS);
  EXPECT_EQ (PcdGet32 (PcdConOutColumn), 100u);
  // Runs the end of one test and the start of the next by hand, since SetUp resets the PCDs. The
  // calls must stay paired and in this order: the framework's own TearDown then finds a live
  // platform to destroy.
  TearDown ();
  SetUp ();
  EXPECT_EQ (PcdGet32 (PcdConOutColumn), 80u);
  static_assert (FixedPcdGet32 (PcdMaximumUnicodeStringLength) == 1000000, "fixed PCDs are constants");
}

class PortIo : public Emu::PlatformTest {};

TEST_F (PortIo, ExtendedCmosBankThroughIndexAndDataPorts)
{
  Emu::SetCmosByte (0x6B, 0x80);
  // The index written to 0x72 stays selected, so the read and the read-modify-write through 0x73
  // both reach byte 0x6B, and 0x80 becomes 0x81.
  IoWrite8 (0x72, 0x6B);
  EXPECT_EQ (IoRead8 (0x73), 0x80);
  IoOr8 (0x73, 0x01);   // EDK II's read-modify-write over the host primitives
  EXPECT_EQ (Emu::CmosByte (0x6B), 0x81);
  IoWrite8 (0x72, 0xF0);
  IoWrite8 (0x73, 0x5A);
  EXPECT_EQ (Emu::CmosByte (0xF0), 0x5A) << "the extended bank has 256 bytes";
  // 0xF0 without its top bit is 0x70, so this is where the 0x5A would show up if the write had
  // gone to the 128-byte bank.
  EXPECT_EQ (Emu::RtcCmosByte (0x70), 0) << "the banks are separate";

  // The port receives 0x8E; the top bit is not part of the index, which leaves 0x0E.
  IoWrite8 (0x70, 0x80 | 0x0E);  // NMI mask bit set
  IoWrite8 (0x71, 0x33);
  EXPECT_EQ (Emu::RtcCmosByte (0x0E), 0x33);
}

TEST_F (PortIo, PciLibReachesConfigSpaceInTheExpressWindow)
{
  // Bus 0, device 0x1F, function 2: vendor and device id.
  UINT64 Seen = 0;
  // In the express window a device takes 32 KiB and a function 4 KiB, so the address is 0xF8000000
  // + 0xF8000 + 0x2000 = 0xF80FA000, and the 0x1000 bytes cover this one function.
  Emu::MapMmio (0xF8000000ULL + (0x1FULL << 15) + (2ULL << 12), 0x1000,
                Emu::IoDevice{[&Seen] (UINT64 Offset, unsigned Width) -> UINT64 {
                                Seen = Offset;
                                return Width == 2 && Offset == 0 ? 0x8086 : 0xFFFF;
                              },
                              nullptr});
  EXPECT_EQ (PciRead16 (PCI_LIB_ADDRESS (0, 0x1F, 2, 0)), 0x8086);
  EXPECT_EQ (PciRead16 (PCI_LIB_ADDRESS (0, 0x1F, 2, 2)), 0xFFFF);
  // Offsets reach the device relative to its mapped base, and Seen holds the latest one, from the
  // second read.
  EXPECT_EQ (Seen, 2u);
}

UINT8 mUnmappedRead = 0;

TEST_F (PortIo, UnmappedPortsFailTheTestUnlessAllowed)
{
  EXPECT_NONFATAL_FAILURE (mUnmappedRead = IoRead8 (0x64), "read from unmapped port 0x64");
  // The read still returns a value after failing the test: all ones, at the width of the access.
  EXPECT_EQ (mUnmappedRead, 0xFF);
  Emu::AllowUnmappedIo (true);
  EXPECT_EQ (IoRead16 (0x60), 0xFFFF);

  std::vector<UINT8> Written;
  // Port 0x60 was unmapped a moment ago; once a device is mapped there it answers, even with
  // unmapped access still allowed.
  Emu::MapPorts (0x60, 1, Emu::IoDevice{[] (UINT64, unsigned) -> UINT64 { return 0xFA; },
                                        [&Written] (UINT64, unsigned, UINT64 Value) { Written.push_back (static_cast<UINT8>(Value)); }});
  IoWrite8 (0x60, 0xF4);
  EXPECT_EQ (IoRead8 (0x60), 0xFA);
  EXPECT_EQ (Written, (std::vector<UINT8>{0xF4}));
  // Guards the subtraction below, which would wrap around on a shorter log. The last entry is the
  // read, so the write is the one before it.
  ASSERT_GE (Emu::IoLog ().size (), 2u);
  EXPECT_TRUE (Emu::IoLog ()[Emu::IoLog ().size () - 2].Write);
}

} // namespace
