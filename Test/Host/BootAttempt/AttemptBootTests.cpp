/** @file
  Boot attempts of UEFI images and legacy options: the Boot#### made for an
  option without one, BootNext and BootCurrent, ready-to-boot and the
  pre-boot authentication step, the image start with its load options under
  the watchdog, the status codes, and the failures of each step.
**/
#include "BootAttemptFixture.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>
}

namespace BootAttemptTest {

namespace {

using BootOption::LOAD_OPTION_UNASSIGNED;

// Puts the number together from its two little-endian bytes, so { 4, 0 } reads as 4. An absent
// variable and one of another size both give nullopt, which lets a test tell "no BootCurrent" from
// number 0.
std::optional<UINT16>
BootCurrent ()
{
  std::optional<Bytes>  Value = Emu::FindVariable (u"BootCurrent", gEfiGlobalVariableGuid);
  if (!Value || (Value->size () != 2)) {
    return std::nullopt;
  }

  return static_cast<UINT16>((*Value)[0] | ((*Value)[1] << 8));
}

// Counts the images now loaded, as each carries this protocol. A count taken before and after an
// attempt shows whether a loaded image was left behind.
std::size_t
LoadedImageHandles ()
{
  return Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size ();
}

} // namespace

TEST_F (BootAttempt, OptionWithoutBootVariableIsStoredUnderTheLowestFreeNumberAndItsImageRuns) {
  // Reserves number 2 (bytes 2, 0) without creating a Boot0002, so the search for a free number
  // has to respect BootNext as well as the stored options. Without this line the option would
  // become Boot0002, as in the missing-image test below.
  Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 2, 0 });
  Option  Disk;
  Make (Disk, LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile, Bytes{ 0xAB, 0xCD, 0xEF });

  std::optional<UINT16>  CurrentWhileRunning;
  std::size_t            WatchdogCallsBeforeStart = 0;
  // Starts as a non-null dummy, so the later check for nullptr passes only if the image really ran
  // and found no parent handle.
  EFI_HANDLE             ParentSeen               = reinterpret_cast<EFI_HANDLE>(1);
  // The callback runs inside AttemptBoot. It is the only place to observe BootCurrent and the
  // armed watchdog, since both are undone before AttemptBoot returns.
  OnDiskImage ([&](EFI_HANDLE Image, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    CurrentWhileRunning      = BootCurrent ();
    WatchdogCallsBeforeStart = Emu::WatchdogCalls ().size ();
    auto  *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Emu::ProtocolOn (Image, gEfiLoadedImageProtocolGuid));
    ParentSeen = Loaded->ParentHandle;
    return EFI_SUCCESS;
  });
  // Drops the writes made by the setup above, so the log searched below holds only those of the
  // attempt.
  Emu::ClearVariableWrites ();

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
  // 0, 1 and 3 are listed, 2 is BootNext: the option became Boot0004.
  BootOption::LoadOption  Stored{};
  // An ASSERT, because the lines below follow pointers in Stored that are set only by a successful
  // read. Stored owns its buffers until ReleaseLoadOption.
  ASSERT_EQ (BootOption::ReadBootOptionByNumber (4, &Stored), EFI_SUCCESS);
  EXPECT_EQ (Emu::DevicePathText (Stored.FilePath), Emu::DevicePathText (Disk.Record.FilePath));
  EXPECT_EQ (Bytes (Stored.OptionalData, Stored.OptionalData + Stored.OptionalDataSize), (Bytes{ 0xAB, 0xCD, 0xEF }));
  BootOption::ReleaseLoadOption (&Stored);
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 3 }));
  EXPECT_EQ (Disk.Record.OptionNumber, LOAD_OPTION_UNASSIGNED) << "the record keeps its own number";
  EXPECT_TRUE (Emu::FindVariable (u"BootNext", gEfiGlobalVariableGuid).has_value ()) << "not read because of BootNext";

  // BootCurrent named the option while it ran, and is gone after it returned.
  EXPECT_EQ (CurrentWhileRunning, std::optional<UINT16>(4));
  EXPECT_FALSE (BootCurrent ().has_value ());
  UINT32  Attributes = 0;
  // Setting BootCurrent writes two bytes; the size test passes over the write that deletes it. If
  // no write matches, Attributes stays 0 and the comparison below fails.
  for (const auto &Write : Emu::VariableWrites ()) {
    if ((Write.Name == u"BootCurrent") && (Write.DataSize == 2)) {
      Attributes = Write.Attributes;
    }
  }

  EXPECT_EQ (Attributes, static_cast<UINT32>(Emu::kBsRt));

  ASSERT_EQ (Emu::ImageStarts ().size (), 1U);
  EXPECT_EQ (Emu::ImageStarts ()[0].LoadOptions, (Bytes{ 0xAB, 0xCD, 0xEF }));
  EXPECT_EQ (ParentSeen, nullptr);

  // One call arms the timer with 300 seconds before the image starts, and the second, with 0,
  // disarms it after the image returns. The count of 1 taken inside the image proves that order.
  ASSERT_EQ (Emu::WatchdogCalls ().size (), 2U);
  EXPECT_EQ (WatchdogCallsBeforeStart, 1U);
  EXPECT_EQ (Emu::WatchdogCalls ()[0].Timeout, 300U);
  EXPECT_EQ (Emu::WatchdogCalls ()[0].Code, 0U);
  EXPECT_EQ (Emu::WatchdogCalls ()[1].Timeout, 0U);

  EXPECT_EQ (StatusCodeValues (), (std::vector<UINT32>{ kReadyToBootCode, kImageFoundCode, kImageStartingCode }));
  for (const auto &Code : Emu::StatusCodes ()) {
    EXPECT_EQ (Code.Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_PROGRESS_CODE));
    EXPECT_EQ (Code.Instance, 0U);
    ASSERT_TRUE (Code.CallerId.has_value ());
    EXPECT_TRUE (Emu::SameGuid (*Code.CallerId, kModuleGuid)) << Emu::GuidText (*Code.CallerId);
  }

  EXPECT_EQ (Emu::EventGroupSignalCount (gEfiEventReadyToBootGuid), 1U);
  EXPECT_EQ (PreBootStepRuns (), 1U) << "an internal disk gets the pre-boot authentication step";
}


// Free numbers must be judged by the variables that exist, not by BootOrder alone: 0, 1 and 3 are
// listed, 2 and 4 exist unlisted, so the attempt takes 5. Going by BootOrder alone would pick 2
// and destroy the operating system's option.
TEST_F (BootAttempt, UnlistedBootVariablesAreNeverOverwrittenAndTheAttemptsOwnIsUsedAgain) {
  // Boot0002 made by the operating system, Boot0004 named by a hot key:
  // neither is in BootOrder (0, 1, 3).
  const Bytes  OsOption = { 1, 0, 0, 0, 4, 0, u'O', 0, u'S', 0, 0, 0, 0x7F, 0xFF, 4, 0 };
  const Bytes  HotKeyOption = { 1, 0, 0, 0, 4, 0, u'K', 0, 0, 0, 0x7F, 0xFF, 4, 0 };
  Emu::PutVariable (u"Boot0002", gEfiGlobalVariableGuid, Emu::kNvBsRt, OsOption);
  Emu::PutVariable (u"Boot0004", gEfiGlobalVariableGuid, Emu::kNvBsRt, HotKeyOption);
  Option  Disk;
  Make (Disk, LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  std::vector<std::optional<UINT16>>  Current;
  // Adds one entry per run, so the expected { 5, 5 } shows both that the image ran twice and that
  // the second attempt found Boot0005 again.
  OnDiskImage ([&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    Current.push_back (BootCurrent ());
    return EFI_SUCCESS;
  });

  BootOption::AttemptBoot (&Disk.Record);
  // Cleared between the attempts, because the first one rightly writes Boot0005 and only the
  // second must not.
  Emu::ClearVariableWrites ();
  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Current, (std::vector<std::optional<UINT16>>{ 5, 5 }));
  EXPECT_EQ (Emu::FindVariable (u"Boot0002", gEfiGlobalVariableGuid), std::optional<Bytes>(OsOption));
  EXPECT_EQ (Emu::FindVariable (u"Boot0004", gEfiGlobalVariableGuid), std::optional<Bytes>(HotKeyOption));
  EXPECT_FALSE (Emu::FindVariable (u"Boot0006", gEfiGlobalVariableGuid)) << "the second attempt made no other option";
  EXPECT_EQ (Emu::VariableWriteCount (u"Boot0005", gEfiGlobalVariableGuid), 0u) << "nor rewrote its own";
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 3 }));
}
TEST_F (BootAttempt, StoredOptionIsBootedUnderItsNumberAndWritesNoLoadOption) {
  Option  Disk;
  Make (Disk, 3, DiskPartition (), kDiskFile);
  ASSERT_EQ (BootOption::WriteLoadOptionVariable (&Disk.Record), EFI_SUCCESS);
  // With its number taken off again, the record no longer says where it is stored; the attempt has
  // to arrive at 3 by itself instead of storing a second copy.
  Disk.Record.OptionNumber = LOAD_OPTION_UNASSIGNED;
  // Marks the attempt as the one BootNext asked for, so BootNext is expected to be gone
  // afterwards. The first test does not set the flag and finds BootNext still in place.
  Disk.Record.BootNextFlag = TRUE;
  Emu::PutVariable (u"BootNext", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 3, 0 });
  std::optional<UINT16>  CurrentWhileRunning;
  OnDiskImage ([&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    CurrentWhileRunning = BootCurrent ();
    return EFI_SUCCESS;
  });
  Emu::ClearVariableWrites ();

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
  EXPECT_EQ (CurrentWhileRunning, std::optional<UINT16>(3));
  EXPECT_FALSE (Emu::FindVariable (u"BootNext", gEfiGlobalVariableGuid).has_value ());
  // rfind with position 0 is a prefix test: it returns 0 only for names that begin with Boot0,
  // such as Boot0003. BootNext and BootCurrent do not match, so the attempt may write those.
  for (const auto &Write : Emu::VariableWrites ()) {
    EXPECT_NE (Write.Name.rfind (u"Boot0", 0), 0U) << "wrote " << Emu::Utf8 (Write.Name);
  }

  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 3 }));
}

TEST_F (BootAttempt, ImageInAFirmwareVolumeStartsWithoutReadyToBootOrThePreBootStep) {
  const EFI_GUID  File   = { 0x5B1E7C40, 0x2222, 0x4A2B, { 0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08 } };
  Bytes           Image  = ImageFile ("disk.efi");
  // The volume and file GUIDs here must match the ones spelled in the option's path text below,
  // and the volume must hold the same bytes that are registered with the callback; otherwise Ran
  // stays false.
  Emu::Devices::AddFirmwareVolume (u"Fv(5B1E7C40-1111-4A2B-9001-020304050607)", { { File, Image } });
  bool  Ran = false;
  Emu::RegisterImageBuffer (Image, [&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    Ran = true;
    return EFI_SUCCESS;
  });
  Option  App;
  MakeFromText (App, LOAD_OPTION_UNASSIGNED,
    u"Fv(5B1E7C40-1111-4A2B-9001-020304050607)/FvFile(5B1E7C40-2222-4A2B-9001-020304050608)");

  BootOption::AttemptBoot (&App.Record);

  EXPECT_EQ (App.Record.Status, EFI_SUCCESS);
  EXPECT_TRUE (Ran);
  EXPECT_EQ (Emu::EventGroupSignalCount (gEfiEventReadyToBootGuid), 0U);
  EXPECT_EQ (PreBootStepRuns (), 0U);
  EXPECT_EQ (StatusCodeValues (), (std::vector<UINT32>{ kImageFoundCode, kImageStartingCode }));
}

// Lies between the internal disk, which gets both ready-to-boot and the pre-boot step, and the
// firmware volume, which gets neither.
TEST_F (BootAttempt, UsbStickGetsReadyToBootButNotThePreBootStep) {
  Option  Usb;
  Make (Usb, LOAD_OPTION_UNASSIGNED, Stick (), kStickFile);
  bool  Ran = false;
  OnStickImage ([&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    Ran = true;
    return EFI_SUCCESS;
  });

  BootOption::AttemptBoot (&Usb.Record);

  EXPECT_EQ (Usb.Record.Status, EFI_SUCCESS);
  EXPECT_TRUE (Ran);
  EXPECT_EQ (Emu::EventGroupSignalCount (gEfiEventReadyToBootGuid), 1U);
  EXPECT_EQ (PreBootStepRuns (), 0U);
}

TEST_F (BootAttempt, MissingImageEndsWithNotFoundAndLeavesBootCurrent) {
  Option  Disk;
  Make (Disk, LOAD_OPTION_UNASSIGNED, DiskPartition (), u"\\EFI\\QZ\\MISSING.EFI");

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_NOT_FOUND);
  // With no BootNext set, 2 is the lowest number free beside 0, 1 and 3. BootCurrent is removed
  // only after an image has been started, so it remains here.
  EXPECT_EQ (BootCurrent (), std::optional<UINT16>(2));
  EXPECT_TRUE (Emu::ImageStarts ().empty ());
  // The watchdog is armed only once an image has been loaded, so a failed load has nothing to
  // disarm.
  EXPECT_TRUE (Emu::WatchdogCalls ().empty ());
  ASSERT_EQ (StatusCodeValues (), (std::vector<UINT32>{ kReadyToBootCode, kImageNotLoadedCode }));
  EXPECT_EQ (Emu::StatusCodes ()[1].Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_ERROR_CODE | EFI_ERROR_MINOR));
}

TEST_F (BootAttempt, FailingImageLeavesItsStatusAndExitDataAndClearsTheLogo) {
  InstallBootLogo ();
  Option  Disk;
  Make (Disk, LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  OnDiskImage ([](EFI_HANDLE Image, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    // Exit data has to come from pool, because whoever receives it frees it; a string literal
    // could not be freed. The size includes the terminator: 6 characters of 2 bytes, 12 in all.
    auto  *Text = static_cast<CHAR16 *>(AllocateCopyPool (sizeof (u"no OS"), u"no OS"));
    // Exit does not come back to a started image. The return below only satisfies the signature,
    // and EFI_ABORTED in the record shows that it was not reached.
    gBS->Exit (Image, EFI_ABORTED, sizeof (u"no OS"), Text);
    return EFI_SUCCESS;
  });

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_ABORTED);
  ASSERT_NE (Disk.Record.ExitData, nullptr);
  EXPECT_EQ (Disk.Record.ExitDataSize, sizeof (u"no OS"));
  EXPECT_EQ (Emu::U16 (Disk.Record.ExitData), u"no OS");
  EXPECT_EQ (StatusCodeValues (), (std::vector<UINT32>{ kReadyToBootCode, kImageFoundCode, kImageStartingCode, kImageFailedCode }));
  EXPECT_EQ (Emu::StatusCodes ().back ().Type, static_cast<EFI_STATUS_CODE_TYPE>(EFI_ERROR_CODE | EFI_ERROR_MINOR));
  EXPECT_FALSE (BootCurrent ().has_value ());
  ASSERT_EQ (Emu::WatchdogCalls ().size (), 2U);
  EXPECT_EQ (Emu::WatchdogCalls ()[1].Timeout, 0U);
  ASSERT_EQ (BootLogoCalls ().size (), 1U);
  EXPECT_FALSE (BootLogoCalls ()[0].HadImage);
  EXPECT_EQ (BootLogoCalls ()[0].X + BootLogoCalls ()[0].Y + BootLogoCalls ()[0].Width + BootLogoCalls ()[0].Height, 0U);
}

// -- Images the firmware refuses to load for Secure Boot.

struct SecureBootCase {
  const char           *Name;
  std::optional<UINT8>  SecureBoot;    ///< first byte of SecureBoot, or no variable
  // Concerns the message alone: the load is refused with the same status in each case.
  bool                  MessageShown;
};

/// Names the case in test output.
inline void
PrintTo (const SecureBootCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class SecureBootFailure : public BootAttempt, public ::testing::WithParamInterface<SecureBootCase> {};

TEST_P (SecureBootFailure, MessageOnlyWhileSecureBootIsActive) {
  InstallMessageBox ();
  InstallDialogNotify ();
  // An empty optional writes nothing, which keeps a missing SecureBoot variable distinct from one
  // that holds 0.
  if (GetParam ().SecureBoot) {
    Emu::PutVariable (u"SecureBoot", gEfiGlobalVariableGuid, Emu::kBsRt, Bytes{ *GetParam ().SecureBoot });
  }

  Option  Disk;
  Make (Disk, LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    ADD_FAILURE () << "a refused image ran";
    return EFI_SUCCESS;
  });
  std::size_t  HandlesBefore = LoadedImageHandles ();
  {
    // The refusal is tied to this object's lifetime, so the braces limit it to the one attempt.
    RefusedImageLoads  Refused;
    BootOption::AttemptBoot (&Disk.Record);
  }

  EXPECT_EQ (Disk.Record.Status, EFI_SECURITY_VIOLATION);
  // LoadImage can return EFI_SECURITY_VIOLATION together with a valid image handle. The attempt
  // has to unload that handle, or each refused boot would leave an image in memory.
  EXPECT_EQ (LoadedImageHandles (), HandlesBefore) << "the refused image's handle is unloaded";
  EXPECT_EQ (StatusCodeValues (), (std::vector<UINT32>{ kReadyToBootCode, kImageFoundCode, kImageNotLoadedCode }));
  if (!GetParam ().MessageShown) {
    EXPECT_TRUE (MessageBoxCalls ().empty ());
    EXPECT_TRUE (DialogEvents ().empty ());
    return;
  }

  ASSERT_EQ (MessageBoxCalls ().size (), 1U);
  const MessageBoxCall  &Call = MessageBoxCalls ()[0];
  EXPECT_EQ (Call.Title, u"Secure Boot");
  EXPECT_EQ (Call.Lines, (std::vector<std::u16string>{ u"Selected boot image did not authenticate.",
                                                       u"Please press enter to attempt boot to next device." }));
  ASSERT_EQ (Call.Keys.size (), 1U);
  EXPECT_EQ (Call.Keys[0].ScanCode, SCAN_NULL);
  // 0x0D is carriage return, the Enter key the message asks for. Such a key is identified by its
  // character, hence SCAN_NULL as scan code.
  EXPECT_EQ (Call.Keys[0].UnicodeChar, 0x0D);
  EXPECT_EQ (Call.Flag1, FALSE);
  EXPECT_EQ (Call.Value, 0U);
  EXPECT_TRUE (Call.HadOutput);
  EXPECT_EQ (Call.Flag2, TRUE);
  std::string  Module = Emu::GuidText (kModuleGuid);
  // The dialog notifications must enclose the message, so the order of the events matters as well
  // as their presence.
  EXPECT_EQ (DialogEvents (), (std::vector<std::string>{ "start:" + Module, "message", "end:" + Module }));
}

INSTANTIATE_TEST_SUITE_P (Cases, SecureBootFailure, ::testing::Values (
  SecureBootCase{ "Active", 1, true },
  SecureBootCase{ "Inactive", 0, false },
  SecureBootCase{ "NoVariable", std::nullopt, false }),
  [](const auto &Info) { return std::string (Info.param.Name); });

TEST_F (BootAttempt, SecureBootMessageWithoutMemoryIsLeftOutWithoutAnAssert) {
  // EDK II's GetVariable2 asserts when its buffer cannot be had, which halts
  // a DEBUG firmware; the message reads SecureBoot with the library's reader.
  InstallMessageBox ();
  Emu::PutVariable (u"SecureBoot", gEfiGlobalVariableGuid, Emu::kBsRt, Bytes{ 1 });
  Emu::ClearDebugOutput ();
  // Armed last, so that the allocations of the setup cannot use up the failure meant for the call
  // below.
  Emu::FailAllocation (1);

  BootOption::ShowSecureBootFailure ();

  // Proves that the failure was really hit; without it the test would also pass if no allocation
  // were attempted.
  EXPECT_TRUE (Emu::AllocationFailureInjected ());
  EXPECT_TRUE (MessageBoxCalls ().empty ());
  EXPECT_EQ (Emu::DebugOutput ().find ("ASSERT"), std::string::npos) << Emu::DebugOutput ();
}

// -- Legacy options

namespace {

BootOption::LoadOption  *mLegacyBooted = nullptr;

// Returns an error other than EFI_UNSUPPORTED, so the test can tell the handler's status from that
// of an attempt with no handler bound.
EFI_STATUS
RecordLegacyBoot (BootOption::LoadOption *Option)
{
  mLegacyBooted = Option;
  return EFI_DEVICE_ERROR;
}

} // namespace

TEST_F (BootAttempt, LegacyOptionGoesToTheBoundHandlerOrIsUnsupported) {
  Option  Legacy;
  MakeFromText (Legacy, LOAD_OPTION_UNASSIGNED, u"BBS(HD,Disk,0x0)");

  BootOption::AttemptBoot (&Legacy.Record);
  EXPECT_EQ (Legacy.Record.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (PreBootStepRuns (), 1U);
  EXPECT_TRUE (Emu::ImageLoads ().empty ());

  mLegacyBooted = nullptr;
  BootOption::BindLegacyHooks (RecordLegacyBoot, nullptr);
  BootOption::AttemptBoot (&Legacy.Record);
  // The hooks outlive the test unless unbound. Left in place, this handler would give the network
  // test below EFI_DEVICE_ERROR where it expects EFI_UNSUPPORTED.
  BootOption::BindLegacyHooks (nullptr, nullptr);
  // Compares addresses: the handler receives the caller's own record, not a copy.
  EXPECT_EQ (mLegacyBooted, &Legacy.Record);
  EXPECT_EQ (Legacy.Record.Status, EFI_DEVICE_ERROR);
  EXPECT_EQ (BootCurrent (), std::optional<UINT16>(2)) << "a legacy boot leaves BootCurrent";
  EXPECT_TRUE (Emu::WatchdogCalls ().empty ());
}

// Runs with no handler bound, like the first attempt above, yet the pre-boot step is left out
// while ready-to-boot is still signalled.
TEST_F (BootAttempt, LegacyNetworkOptionSkipsThePreBootStep) {
  Option  Legacy;
  MakeFromText (Legacy, LOAD_OPTION_UNASSIGNED, u"BBS(0x6,Network,0x0)");

  BootOption::AttemptBoot (&Legacy.Record);

  EXPECT_EQ (Legacy.Record.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (PreBootStepRuns (), 0U);
  EXPECT_EQ (Emu::EventGroupSignalCount (gEfiEventReadyToBootGuid), 1U);
}

// -- BootLoadOption

TEST_F (BootAttempt, NetworkOptionIsPreparedAndTheScreenCleared) {
  InstallNetworkBootPrepare ();
  Option  Network;
  MakeFromText (Network, LOAD_OPTION_UNASSIGNED,
    u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x1)/IPv4(0.0.0.0,0x0,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)");

  // The return value does not tell whether the boot worked: it is EFI_SUCCESS here although the
  // attempt failed, and the outcome is in the record's Status.
  EXPECT_EQ (BootOption::BootLoadOption (&Network.Record), EFI_SUCCESS);

  EXPECT_EQ (NetworkPrepareCalls (), 1U);
  EXPECT_EQ (Network.Record.Status, EFI_NOT_FOUND) << "no network stack answers on the host";
  EXPECT_EQ (PreBootStepRuns (), 0U);
}

TEST_F (BootAttempt, RecordWithoutPathIsInvalidAndTouchesNothing) {
  BootOption::LoadOption  Empty{};
  Emu::ClearVariableWrites ();

  BootOption::AttemptBoot (&Empty);
  // With a null record there is nowhere to leave a status, so all that can be checked is that the
  // call returns and has no side effects.
  BootOption::AttemptBoot (nullptr);

  EXPECT_EQ (Empty.Status, EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
  // Not even the ready-to-boot code is reported, so the path must be checked before any other
  // step.
  EXPECT_TRUE (Emu::StatusCodes ().empty ());
}

} // namespace BootAttemptTest
