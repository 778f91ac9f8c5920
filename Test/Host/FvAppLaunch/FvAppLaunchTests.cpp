/** @file
  Starting applications from firmware volume files.
**/

#include "EmulatedPlatform.h"

extern "C" {
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
}

#include <Library/FvAppLaunchLib.h>

#include <vector>

namespace {

// FileIn spells this GUID out as text; the two must stay equal or the path comparisons fail.
constexpr EFI_GUID  kAppGuid   = { 0x1C0E7E4A, 0x5D32, 0x4F1B, { 0x9A, 0x11, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70 } };
constexpr char16_t  kOwnFv[]   = u"Fv(5D2C1B0A-1111-4222-8333-944455566677)";
constexpr char16_t  kOtherFv[] = u"Fv(6E3D2C1B-2222-4333-9444-A55566677788)";

/// A firmware volume holding a list of files (one PE32 section each).
struct FakeVolume {
  // ReadSection tells the two volumes apart by the address of this member.
  EFI_FIRMWARE_VOLUME2_PROTOCOL  Protocol;
  std::vector<EFI_GUID>          Files;
};

FakeVolume  gOwn;
FakeVolume  gOther;

EFI_STATUS EFIAPI
ReadSection (
  CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *Name, EFI_SECTION_TYPE, UINTN Instance,
  VOID **Buffer, UINTN *Size, UINT32 *Authentication)
{
  // Any protocol other than gOwn's counts as gOther.
  const FakeVolume  *Volume = (This == &gOwn.Protocol) ? &gOwn : &gOther;

  for (const EFI_GUID &File : Volume->Files) {
    // The section type is not looked at: every type asked for yields the same 16 bytes, but only
    // as instance 0, so a search over further instances ends with not found.
    if (Emu::SameGuid (File, *Name) && (Instance == 0)) {
      *Size = 16;
      // As in the PI specification, a null *Buffer asks for a pool allocation that the caller
      // frees. A buffer the caller brings is left as it is.
      if (*Buffer == nullptr) {
        *Buffer = AllocateZeroPool (*Size);
      }

      *Authentication = 0;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

class FvApplicationLaunch : public Emu::PlatformTest {
protected:
  void SetUp () override
  {
    // The base fixture comes first: the handles and protocols below are installed on the platform
    // it sets up.
    Emu::PlatformTest::SetUp ();
    // The volumes are globals, so the file lists of the previous test have to be dropped. Both
    // start empty and each test adds the file where it needs it.
    gOwn   = {};
    gOther = {};
    gOwn.Protocol.ReadSection   = ReadSection;
    gOther.Protocol.ReadSection = ReadSection;
    EFI_HANDLE  Own = Emu::AddDevicePathHandle (kOwnFv);
    Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &gOwn.Protocol, Own);
    EFI_HANDLE  Other = Emu::AddDevicePathHandle (kOtherFv);
    Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &gOther.Protocol, Other);
    // This makes gOwn the volume the running module was loaded from, the one tried before the
    // search.
    Emu::ModuleLoadedImage ()->DeviceHandle = Own;

    // Stands in for the application's entry point. It returns a warning, which is neither
    // EFI_SUCCESS nor an error, so the tests can tell that the application's own status came back
    // from the launch.
    Emu::RegisterFvFileImage (kAppGuid, [this](EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
      mStartedImage = Image;
      auto  *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Emu::ProtocolOn (Image, gEfiLoadedImageProtocolGuid));
      // Looked up while the image runs, because its handle is gone once the launch has returned.
      mOptionsSeen  = (Loaded != nullptr) && (Loaded->LoadOptions != nullptr);
      return EFI_WARN_STALE_DATA;
    });
  }

  // The device path text expected for kAppGuid in the given volume: the volume node followed by
  // the file node.
  static std::u16string FileIn (const char16_t *Volume)
  {
    return std::u16string (Volume) + u"/FvFile(1C0E7E4A-5D32-4F1B-9A11-2B3C4D5E6F70)";
  }

  EFI_HANDLE  mStartedImage = nullptr;
  bool        mOptionsSeen  = false;   ///< the started image had load options
};

TEST_F (FvApplicationLaunch, StartsTheFileOfItsOwnVolumeWithACopyOfTheOptions)
{
  gOwn.Files = { kAppGuid };
  const UINT8  kOptions[] = { 0x17, 0, 0, 1 };
  EFI_HANDLE   Image = nullptr;

  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, kOptions, sizeof (kOptions), &Image), EFI_WARN_STALE_DATA);
  EXPECT_EQ (Image, mStartedImage);
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].FilePath, FileIn (kOwnFv));
  // Compared by value: the started image must see the same four bytes, zeros included, so the
  // options are not treated as a string.
  EXPECT_EQ (Emu::ImageStarts ()[0].LoadOptions, (Emu::Bytes{ 0x17, 0, 0, 1 }));
  EXPECT_TRUE (mOptionsSeen);
}

TEST_F (FvApplicationLaunch, FindsAFileThatIsOnlyInAnotherVolume)
{
  gOther.Files = { kAppGuid };
  EFI_HANDLE  Image = nullptr;

  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, nullptr, 0, &Image), EFI_WARN_STALE_DATA);
  // Both attempts are listed in order: the module's own volume is tried without knowing whether it
  // holds the file, and the other only after that failed.
  EXPECT_EQ (Emu::ImageLoads (), (std::vector<std::u16string>{ FileIn (kOwnFv), FileIn (kOtherFv) }));
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].FilePath, FileIn (kOtherFv));
}

TEST_F (FvApplicationLaunch, OptionsOfSizeZeroAreNotPassed)
{
  gOwn.Files = { kAppGuid };
  // A valid pointer with size 0, so it is the size and not the pointer that decides whether
  // options are set.
  const UINT8  kOptions[] = { 0xAA };
  EFI_HANDLE   Image = nullptr;

  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, kOptions, 0, &Image), EFI_WARN_STALE_DATA);
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_TRUE (Emu::ImageStarts ()[0].LoadOptions.empty ());
  EXPECT_FALSE (mOptionsSeen);
}

TEST_F (FvApplicationLaunch, AFailedAllocationOrARefusedImageLeavesNoImageHandle)
{
  gOwn.Files = { kAppGuid };
  const UINT8  kOptions[] = { 0x17 };
  // Taken before any launch; every later count must come back to it, or an image handle was left
  // behind.
  std::size_t  Images = Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size ();

  // Each allocation failing in turn; the options copy is among them.
  std::size_t  OutOfResources = 0;
  Emu::FailEachAllocationInTurn ([&] (std::size_t) {
    EFI_HANDLE  Started = nullptr;
    EFI_STATUS  Status  = FvAppLaunch::LaunchFvApplication (&kAppGuid, kOptions, sizeof (kOptions), &Started);
    // Some rounds may end without an injected failure; there the launch must succeed as usual.
    if (Emu::AllocationFailureInjected ()) {
      // Counted rather than required in every round, since a failed allocation inside a service
      // can surface as another status. The check after the loop asks for at least one.
      OutOfResources += (Status == EFI_OUT_OF_RESOURCES) ? 1 : 0;
    } else {
      EXPECT_EQ (Status, EFI_WARN_STALE_DATA);
    }

    // Holds for successful rounds too, where the application has run and its image is unloaded
    // again.
    EXPECT_EQ (Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size (), Images) << "status " << Status;
  });
  EXPECT_GT (OutOfResources, 0u);

  // Refused by the security policy: the handle LoadImage made goes again,
  // both times the file is found (beside this image and by the search).
  Emu::FailImageLoad (FileIn (kOwnFv), EFI_SECURITY_VIOLATION);
  // The rounds above already loaded and started images, so the checks below compare against these
  // counts and not against zero.
  std::size_t  Loads = Emu::ImageLoads ().size ();
  std::size_t  Starts = Emu::ImageStarts ().size ();
  EFI_HANDLE   Image = nullptr;
  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, kOptions, sizeof (kOptions), &Image), EFI_SECURITY_VIOLATION);
  EXPECT_EQ (Image, nullptr);
  // One load beside this image and one from the search, which finds the same file again; neither
  // reaches StartImage.
  EXPECT_EQ (Emu::ImageLoads ().size (), Loads + 2);
  EXPECT_EQ (Emu::ImageStarts ().size (), Starts);
  EXPECT_EQ (Emu::HandlesWith (gEfiLoadedImageProtocolGuid).size (), Images);
}

TEST_F (FvApplicationLaunch, MissingFileAndBadArgumentsStartNothing)
{
  // Neither volume holds the file.
  EFI_HANDLE  Image = nullptr;
  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_EQ (Image, nullptr);

  // Only its being non-null matters: the launch refuses an output handle that already holds
  // something, so callers must clear it first.
  EFI_HANDLE  Busy = reinterpret_cast<EFI_HANDLE>(1);
  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, nullptr, 0, &Busy), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (nullptr, nullptr, 0, &Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FvAppLaunch::LaunchFvApplication (&kAppGuid, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (Emu::ImageStarts ().empty ());
}

} // namespace
