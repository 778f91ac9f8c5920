/** @file
  Memory running out at each allocation of a boot attempt in turn, then each
  variable write of it failing in turn: no crash, no leak, BootOrder never
  changes and every option it lists still reads, and an attempt that did
  not start its image says so in its status.

  Known fault found here: for images on a file system, EDK II 2022.11's
  GetFileBufferByFilePath (DxeServicesLib, reached through LocateBootImage)
  closes the volume's root handle when copying the path fails and closes it
  again on its way out, a use after free that AddressSanitizer stops the
  disk, stick and Secure Boot cases on. The firmware volume case does not
  read through a file system and passes.
**/
#include "BootAttemptFixture.h"

#include <optional>

namespace BootAttemptTest {

namespace {

enum class Source { InternalDisk, UsbStick, FirmwareVolume };

struct AllocationCase {
  const char  *Name;
  Source      From;
  bool        SecureBootRefusal;
};

constexpr const char16_t *kVolumePath = u"Fv(6C0E39A2-51D4-4F0B-8F2B-3A1C5D7E9B10)";
constexpr const char16_t *kVolumeFile = u"Fv(6C0E39A2-51D4-4F0B-8F2B-3A1C5D7E9B10)/FvFile(6C0E39A2-51D4-4F0B-8F2B-3A1C5D7E9B11)";
const EFI_GUID  kVolumeFileGuid = { 0x6C0E39A2, 0x51D4, 0x4F0B, { 0x8F, 0x2B, 0x3A, 0x1C, 0x5D, 0x7E, 0x9B, 0x11 } };

/// Names the case in test output.
inline void
PrintTo (const AllocationCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

class AllocationFailure : public BootAttempt, public ::testing::WithParamInterface<AllocationCase> {
protected:
  /// Attempts the case's boot once per allocation (or, with FailWrites, per
  /// variable write), failing that one.
  void SweepAttempts (bool FailWrites);
};

} // namespace

TEST_P (AllocationFailure, EachAllocationOfAnAttemptFailsInTurn) {
  SweepAttempts (false);
}

TEST_P (AllocationFailure, EachVariableWriteOfAnAttemptFailsInTurn) {
  SweepAttempts (true);
}

void
AllocationFailure::SweepAttempts (bool FailWrites)
{
  const AllocationCase  &Case = GetParam ();
  std::size_t           Runs = 0;
  auto                  Main = [&Runs](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    ++Runs;
    return EFI_SUCCESS;
  };
  auto  MakeSubject = [&](Option &Subject) {
    switch (Case.From) {
      case Source::InternalDisk:
        Make (Subject, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
        break;
      case Source::UsbStick:
        Make (Subject, BootOption::LOAD_OPTION_UNASSIGNED, Stick (), kStickFile);
        break;
      case Source::FirmwareVolume:
        MakeFromText (Subject, BootOption::LOAD_OPTION_UNASSIGNED, kVolumeFile);
        break;
    }
  };
  switch (Case.From) {
    case Source::InternalDisk:
      OnDiskImage (Main);
      break;
    case Source::UsbStick:
      OnStickImage (Main);
      break;
    case Source::FirmwareVolume:
      Emu::Devices::AddFirmwareVolume (kVolumePath, { { kVolumeFileGuid, ImageFile ("disk.efi") } });
      OnDiskImage (Main);
      break;
  }

  //
  // One attempt first: the FAT driver keeps what it read of the volume (its
  // directory cache) until it stops, which is the driver's state, not a leak
  // of the attempt.
  //
  {
    Option  Warm;
    MakeSubject (Warm);
    BootOption::AttemptBoot (&Warm.Record);
    ASSERT_EQ (Warm.Record.Status, EFI_SUCCESS);
    ASSERT_EQ (Runs, 1U);
    Emu::RemoveVariable (u"Boot0002", gEfiGlobalVariableGuid);
    DropSettingsCache ();
    Emu::KeepAllocations ();
    Runs = 0;
  }

  std::optional<RefusedImageLoads>  Refused;
  if (Case.SecureBootRefusal) {
    InstallMessageBox ();
    Emu::PutVariable (u"SecureBoot", gEfiGlobalVariableGuid, Emu::kBsRt, Bytes{ 1 });
    Refused.emplace ();
  }

  std::size_t  Succeeded = 0;
  auto         Sweep     = FailWrites ? Emu::FailEachVariableWriteInTurn : Emu::FailEachAllocationInTurn;
  Sweep ([&](std::size_t FailingIndex) {
    // Every run starts from the same store: no Boot0002, no BootCurrent.
    Emu::RemoveVariable (u"Boot0002", gEfiGlobalVariableGuid);
    Emu::RemoveVariable (u"BootCurrent", gEfiGlobalVariableGuid);
    std::size_t  RunsBefore = Runs;
    {
      Option  Subject;
      Emu::ClearAllocationFailures ();
      MakeSubject (Subject);
      if (!FailWrites) {
        Emu::FailAllocation (FailingIndex);
      }

      BootOption::AttemptBoot (&Subject.Record);

      SCOPED_TRACE (FailingIndex);
      EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1, 3 }));
      for (const char16_t *Listed : { u"Boot0000", u"Boot0001", u"Boot0003" }) {
        auto  Data = Emu::FindVariable (Listed, gEfiGlobalVariableGuid);
        EXPECT_TRUE (Data && BootOption::ValidateLoadOptionData (Data->data (), Data->size ())) << Emu::Utf8 (Listed);
      }

      if (Case.SecureBootRefusal) {
        EXPECT_EQ (Runs, RunsBefore);
        EXPECT_TRUE (EFI_ERROR (Subject.Record.Status));
      } else if (Runs == RunsBefore) {
        EXPECT_TRUE (EFI_ERROR (Subject.Record.Status)) << "the image did not start, yet the attempt reports success";
      } else {
        EXPECT_EQ (Runs, RunsBefore + 1);
        ++Succeeded;
      }

      // (A failed write may be the one that deletes BootCurrent.)
      if ((Subject.Record.Status == EFI_SUCCESS) && !Emu::VariableWriteFailureInjected ()) {
        EXPECT_FALSE (Emu::FindVariable (u"BootCurrent", gEfiGlobalVariableGuid).has_value ());
      }
    }

    DropSettingsCache ();
  }, 10000);

  if (!Case.SecureBootRefusal) {
    EXPECT_GT (Succeeded, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P (Cases, AllocationFailure, ::testing::Values (
  AllocationCase{ "InternalDisk", Source::InternalDisk, false },
  AllocationCase{ "UsbStick", Source::UsbStick, false },
  AllocationCase{ "FirmwareVolume", Source::FirmwareVolume, false },
  AllocationCase{ "SecureBootRefusal", Source::InternalDisk, true }),
  [](const auto &Info) { return std::string (Info.param.Name); });

} // namespace BootAttemptTest
