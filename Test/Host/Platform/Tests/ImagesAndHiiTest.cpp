/** @file
  Images start as registered host functions with the caller's load options
  and may Exit with exit data; EDK II's HII database runs on the platform and
  starts afresh in every test.
**/
#include <EmulatedPlatform.h>
#include "BootDevices.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Guid/FileInfo.h>
}

#include <Library/CxxSupportLib.h>

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstring>

namespace {

// Each image test registers a C++ body by file GUID, device path or file content, loads an image
// through gBS->LoadImage and, where a start is expected, runs it with StartImage. Counters, flags
// and byte arrays captured by reference show whether the body ran and what it saw. For the
// file-system case, a small EFI_FILE_PROTOCOL stub serves one file and logs the requested names in
// mOpened. The HII tests add a string package under kPackages through HiiLib and remove it again.
// Registrations have to be in place before LoadImage, and load options have to be set between
// LoadImage and StartImage.
constexpr EFI_GUID kAppFile = {0x7C1D6B0E, 0x33A1, 0x4B8F, {0x92, 0x0C, 0x4E, 0x61, 0x2A, 0x75, 0x19, 0xC3}};
constexpr EFI_GUID kPackages = {0x2E8F1A44, 0x5D0B, 0x4F6C, {0xA1, 0x3E, 0x70, 0x0D, 0x9C, 0x42, 0x86, 0x15}};

class Images : public Emu::PlatformTest {
protected:
  void TearDown () override
  {
    // The platform goes down first and the device helpers are reset after it, so that volumes
    // added through Emu::Devices do not carry over into the next test.
    Emu::PlatformTest::TearDown ();
    Emu::Devices::Reset ();
  }
};

TEST_F (Images, StartImageRunsTheRegisteredFunctionWithLoadOptionsAndExitData)
{
  Emu::Bytes SeenOptions;
  // A dummy value other than null: the comparison with Volume at the end can pass only after the
  // body has stored the DeviceHandle it saw.
  EFI_HANDLE SeenDevice = reinterpret_cast<EFI_HANDLE>(1);
  int        Runs = 0;
  // Enough captures that the body is stored on the heap: Exit must not leak it.
  Emu::RegisterFvFileImage (kAppFile, [&SeenOptions, &SeenDevice, &Runs] (EFI_HANDLE Image, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    ++Runs;
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    EXPECT_EQ (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)), EFI_SUCCESS);
    auto *Raw = static_cast<UINT8 *>(Loaded->LoadOptions);
    // The bytes are copied out here because the loaded-image protocol goes away with the image,
    // before the test compares them.
    SeenOptions.assign (Raw, Raw + Loaded->LoadOptionsSize);
    SeenDevice = Loaded->DeviceHandle;
    // Exit data passes to the caller of StartImage, who releases it with FreePool, so it must be a
    // pool copy and not the literal itself. The size counts the terminator: 4 CHAR16 units, 8
    // bytes.
    auto *ExitData = static_cast<CHAR16 *>(AllocateCopyPool (sizeof (u"why"), u"why"_s));
    // Control leaves the body here and resumes in the StartImage call, which returns EFI_ABORTED.
    // The EFI_SUCCESS below would show up as a wrong status if Exit came back.
    gBS->Exit (Image, EFI_ABORTED, sizeof (u"why"), ExitData);
    ADD_FAILURE () << "Exit returned";
    return EFI_SUCCESS;
  });
  // The volume lists kAppFile with one byte of content; what runs is the function registered for
  // that GUID. The handle is kept because the image must name it as its DeviceHandle.
  EFI_HANDLE Volume = Emu::Devices::AddFirmwareVolume (u"Fv(9E21FD93-9C72-4C15-8C4B-E77F1DB2D792)", {{kAppFile, {1}}}).Handle;
  EFI_DEVICE_PATH_PROTOCOL *Path =
    Emu::DevicePathFromText (u"Fv(9E21FD93-9C72-4C15-8C4B-E77F1DB2D792)/FvFile(7C1D6B0E-33A1-4B8F-920C-4E612A7519C3)");
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, Path, nullptr, 0, &Image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)), EFI_SUCCESS);
  UINT16 Action = 0xF9;
  // LoadOptions points at the local Action, which has to stay alive until StartImage returns. The
  // UINT16 0xF9 is read back as the bytes F9 00, low byte first.
  Loaded->LoadOptions     = &Action;
  Loaded->LoadOptionsSize = sizeof (Action);

  UINTN   ExitSize = 0;
  CHAR16 *Exit = nullptr;
  EXPECT_EQ (gBS->StartImage (Image, &ExitSize, &Exit), EFI_ABORTED);
  EXPECT_EQ (Emu::U16 (Exit), u"why");
  EXPECT_EQ (ExitSize, sizeof (u"why"));
  // The exit data belongs to this caller now, and the comparison of its text above was the last
  // use.
  FreePool (Exit);
  EXPECT_EQ (SeenOptions, (Emu::Bytes{0xF9, 0x00}));
  EXPECT_EQ (SeenDevice, Volume);
  EXPECT_FALSE (Emu::IsHandle (Image)) << "an application is unloaded when it ends";
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].Status, EFI_ABORTED);
  // The start record still gives the option bytes after the image and its handle are gone.
  EXPECT_EQ (Emu::ImageStarts ()[0].LoadOptions, (Emu::Bytes{0xF9, 0x00}));
}

// Ends with a status other than the one it would return, EFI_NOT_READY against EFI_SUCCESS, so the
// caller can tell which of the two came through.
EFI_STATUS EFIAPI
ModuleEntryThatExits (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  gBS->Exit (ImageHandle, EFI_NOT_READY, 0, nullptr);
  ADD_FAILURE () << "Exit returned";
  return EFI_SUCCESS;
}

TEST_F (Images, FirmwareFilesLoadOnlyFromTheVolumeOnTheirPath)
{
  constexpr EFI_GUID kOtherFile = {0x5E0C2D11, 0x4A7B, 0x4C3E, {0x81, 0x90, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
  int Runs = 0;
  Emu::RegisterFvFileImage (kAppFile, [&Runs] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { ++Runs; return EFI_SUCCESS; });
  // Both bodies share one counter, so Runs shows that a function registered by GUID ran, but not
  // which one; the path of the case tells them apart.
  Emu::RegisterFvFileImage (kOtherFile, [&Runs] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { ++Runs; return EFI_SUCCESS; });
  Emu::Devices::AddFirmwareVolume (u"Fv(9E21FD93-9C72-4C15-8C4B-E77F1DB2D792)", {{kAppFile, {1}}});
  Emu::Devices::AddFirmwareVolume (u"Fv(0B7D55E2-2222-4333-8444-555566667777)", {{kOtherFile, {2}}});
  // Content registered as an image runs as that image, whatever the file's name.
  Emu::Devices::AddFirmwareVolume (u"Fv(1C8E66F3-3333-4444-9555-666677778888)", {{kOtherFile, {3}}});
  int ByContent = 0;
  // The third volume holds kOtherFile with content {3}. Its GUID has a registered body as well,
  // but the match on content wins, so that case expects Runs 0 and ByContent 1.
  Emu::RegisterImageBuffer ({3}, [&ByContent] (EFI_HANDLE, EFI_SYSTEM_TABLE *) { ++ByContent; return EFI_SUCCESS; });
  struct Case {
    const char16_t *Path;
    EFI_STATUS      Status;
    int             Runs;
    int             ByContent;
  };
  const Case Cases[] = {
    {u"Fv(9E21FD93-9C72-4C15-8C4B-E77F1DB2D792)/FvFile(7C1D6B0E-33A1-4B8F-920C-4E612A7519C3)", EFI_SUCCESS, 1, 0},
    // Registered, but that volume does not hold it.
    {u"Fv(0B7D55E2-2222-4333-8444-555566667777)/FvFile(7C1D6B0E-33A1-4B8F-920C-4E612A7519C3)", EFI_NOT_FOUND, 0, 0},
    // No volume on the path at all.
    {u"Fv(2D9F7704-4444-4555-A666-777788889999)/FvFile(7C1D6B0E-33A1-4B8F-920C-4E612A7519C3)", EFI_NOT_FOUND, 0, 0},
    {u"FvFile(7C1D6B0E-33A1-4B8F-920C-4E612A7519C3)", EFI_NOT_FOUND, 0, 0},
    {u"Fv(1C8E66F3-3333-4444-9555-666677778888)/FvFile(5E0C2D11-4A7B-4C3E-8190-123456789ABC)", EFI_SUCCESS, 0, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (Emu::Utf8 (C.Path));
    // The expected counts are per case and not running totals, so both restart here.
    Runs = ByContent = 0;
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ (gBS->LoadImage (FALSE, gImageHandle, Emu::DevicePathFromText (C.Path), nullptr, 0, &Image), C.Status);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ (gBS->StartImage (Image, nullptr, nullptr), EFI_SUCCESS);
    } else {
      // A refused load must leave the handle at the nullptr set above; there is nothing to start
      // or unload.
      EXPECT_EQ (Image, nullptr);
    }
    EXPECT_EQ (Runs, C.Runs);
    EXPECT_EQ (ByContent, C.ByContent);
  }
  // The first case's file is present in its volume. Asking for EFI_NOT_FOUND on its path makes
  // FailImageLoad record a test failure, which the macro catches and matches by this part of its
  // text.
  EXPECT_NONFATAL_FAILURE (Emu::FailImageLoad (Cases[0].Path, EFI_NOT_FOUND), "leave the file out of the volume");
}

TEST_F (Images, TheModuleItselfCanExitWhenStartedAsAnImage)
{
  // Set before the start, because the start record checked below has to contain these bytes.
  Emu::SetModuleLoadOptions ({0x34, 0x12});
  EXPECT_EQ (Emu::StartModuleImage (ModuleEntryThatExits), EFI_NOT_READY);
  ASSERT_EQ (Emu::ImageStarts ().size (), 1u);
  EXPECT_EQ (Emu::ImageStarts ()[0].LoadOptions, (Emu::Bytes{0x34, 0x12}));
  // Unlike the application in the first test, the module keeps its image handle after Exit.
  EXPECT_TRUE (Emu::IsHandle (Emu::ModuleImageHandle ()));
}

TEST_F (Images, SecurityViolationLeavesAHandleThatCannotStart)
{
  bool Ran = false;
  Emu::RegisterImagePath (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\BOOT\\BOOTX64.EFI", [&] (EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    Ran = true;
    return EFI_SUCCESS;
  });
  // The body registered above and this failure use the same path text, so the load fails although
  // there is a function that could run.
  Emu::FailImageLoad (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\BOOT\\BOOTX64.EFI", EFI_SECURITY_VIOLATION);
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ (gBS->LoadImage (TRUE, gImageHandle,
                             Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\BOOT\\BOOTX64.EFI"),
                             nullptr, 0, &Image),
             EFI_SECURITY_VIOLATION);
  // Unlike EFI_NOT_FOUND, this error comes with a handle. The caller owns it and has to release it
  // with UnloadImage; the refused StartImage leaves it in place.
  ASSERT_TRUE (Emu::IsHandle (Image));
  EXPECT_EQ (gBS->StartImage (Image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE (Ran);
  EXPECT_EQ (gBS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_FALSE (Emu::IsHandle (Image));
  EXPECT_EQ (gBS->LoadImage (TRUE, gImageHandle, Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x1F,0x3)"), nullptr, 0, &Image),
             EFI_NOT_FOUND);
}

// A file system holding one file, \EFI\BOOT\BOOTX64.EFI.
const Emu::Bytes kBootFile = {'M', 'Z', 0x90, 0x00, 0x42};
// Names passed to FileOpen in call order, refused ones included. The vector outlives a single
// test, so a test clears it before use.
std::vector<std::u16string> mOpened;

// Declared ahead because mFile needs the address of FileOpen while the body of FileOpen needs the
// address of mFile.
EFI_STATUS EFIAPI FileOpen (EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64);
// One static mFile stands for both the volume root and the opened file, so closing has nothing to
// release.
EFI_STATUS EFIAPI FileClose (EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }
// Keeps no file position: each call copies from the start of kBootFile and puts the number of
// bytes copied in Size. A request for 3 bytes gets the first 3, one for 4096 gets all 5. This
// suits a reader that takes the whole file in one call.
EFI_STATUS EFIAPI
FileRead (EFI_FILE_PROTOCOL *, UINTN *Size, VOID *Buffer)
{
  *Size = std::min<UINTN>(*Size, kBootFile.size ());
  std::memcpy (Buffer, kBootFile.data (), *Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI
FileGetInfo (EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *Size, VOID *Buffer)
{
  // The usual two-call pattern: a caller with too small a buffer learns the needed size and calls
  // again. The information GUID is not looked at; the answer is an EFI_FILE_INFO whatever was
  // asked for.
  if (*Size < sizeof (EFI_FILE_INFO)) {
    *Size = sizeof (EFI_FILE_INFO);
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = static_cast<EFI_FILE_INFO *>(Buffer);
  *Info = {};
  // Size is the length of this record, FileSize that of the content, 5 bytes. The zeroing above
  // leaves the attributes at 0, so the entry is not a directory, and the name empty.
  Info->Size     = sizeof (EFI_FILE_INFO);
  Info->FileSize = kBootFile.size ();
  return EFI_SUCCESS;
}
// The initializer goes by position. Delete, Write and the two position functions are null, as are
// SetInfo and Flush at the end, so code under test that starts to use one of them needs a stub
// here first.
EFI_FILE_PROTOCOL mFile = {EFI_FILE_PROTOCOL_REVISION, FileOpen, FileClose, nullptr, FileRead, nullptr, nullptr,
                           nullptr, FileGetInfo};
EFI_STATUS EFIAPI
FileOpen (EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **New, CHAR16 *Name, UINT64, UINT64)
{
  // Logged before the name is checked, so that a refused open can be proved as well.
  mOpened.push_back (Emu::U16 (Name));
  // The full path has to arrive in a single Open; walking down through EFI and BOOT one directory
  // at a time would be refused.
  if (Emu::U16 (Name) != u"\\EFI\\BOOT\\BOOTX64.EFI") {
    return EFI_NOT_FOUND;
  }
  *New = &mFile;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI
OpenVolume (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **Root)
{
  *Root = &mFile;
  return EFI_SUCCESS;
}
EFI_SIMPLE_FILE_SYSTEM_PROTOCOL mFs = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenVolume};

TEST_F (Images, UnregisteredPathsAreReadFromTheFileSystemAndRunByContent)
{
  mOpened.clear ();
  int Runs = 0;
  // The content is the link between file and body: FileRead serves the same five bytes that are
  // registered here.
  Emu::RegisterImageBuffer (kBootFile, [&] (EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    ++Runs;
    return EFI_SUCCESS;
  });
  EFI_HANDLE Partition = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)");
  // The file system must sit on the handle with the partition's device path, since LoadImage finds
  // it through the part of the path before the file name.
  Emu::InstallProtocol (gEfiSimpleFileSystemProtocolGuid, &mFs, Partition);

  EFI_HANDLE Image = nullptr;
  const std::u16string Disk = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)";
  ASSERT_EQ (gBS->LoadImage (TRUE, gImageHandle, Emu::DevicePathFromText (Disk + u"/\\EFI\\BOOT\\BOOTX64.EFI"), nullptr, 0, &Image),
             EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)), EFI_SUCCESS);
  // The load splits the path: everything up to the HD node picks the device handle, and the rest
  // becomes FilePath.
  EXPECT_EQ (Loaded->DeviceHandle, Partition);
  EXPECT_EQ (Emu::DevicePathText (Loaded->FilePath), u"\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ (gBS->StartImage (Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Runs, 1);

  EXPECT_EQ (gBS->LoadImage (TRUE, gImageHandle, Emu::DevicePathFromText (Disk + u"/\\EFI\\OTHER.EFI"), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  // Shows that EFI_NOT_FOUND came from asking the file system and not from giving up before it.
  EXPECT_EQ (mOpened.back (), u"\\EFI\\OTHER.EFI");
}

// One string package, "en-US": string 1 names the language, string 2 is "Hello".
Emu::Bytes
StringPackage ()
{
  return Emu::HiiStringPackage ("en-US", u"English", { u"Hello" });
}

class HiiDatabase : public Emu::PlatformTest {};

TEST_F (HiiDatabase, StringsAddedThroughHiiLibCanBeReadAndChanged)
{
  ASSERT_NE (gHiiDatabase, nullptr);
  ASSERT_NE (gHiiConfigRouting, nullptr);
  Emu::Bytes     Package = StringPackage ();
  // The packages are a variable argument list, and the last nullptr ends it.
  EFI_HII_HANDLE Handle = HiiAddPackages (&kPackages, nullptr, Package.data (), nullptr);
  ASSERT_NE (Handle, nullptr);

  // HiiGetString returns a pool copy owned by the caller, hence the FreePool after each use.
  EFI_STRING Text = HiiGetString (Handle, 2, "en-US");
  EXPECT_EQ (Emu::U16 (Text), u"Hello");
  FreePool (Text);
  // A nonzero id replaces that string and is returned again. The nullptr in place of a language
  // list applies the change to the languages the package has, here en-US alone.
  EXPECT_EQ (HiiSetString (Handle, 2, const_cast<CHAR16 *>(u"Bonjour"_s), nullptr), 2);
  Text = HiiGetString (Handle, 2, nullptr);
  EXPECT_EQ (Emu::U16 (Text), u"Bonjour");
  FreePool (Text);

  EFI_HII_HANDLE *Handles = HiiGetHiiHandles (&kPackages);
  ASSERT_NE (Handles, nullptr);
  EXPECT_EQ (Handles[0], Handle);
  // The array ends with a null entry, so a null second element means exactly one list carries this
  // GUID.
  EXPECT_EQ (Handles[1], nullptr);
  FreePool (Handles);
  HiiRemovePackages (Handle);
  // With no match the result is nullptr and not an empty array, so there is nothing to free.
  EXPECT_EQ (HiiGetHiiHandles (&kPackages), nullptr);
}

TEST_F (HiiDatabase, EveryTestStartsWithTheDatabaseAsLoaded)
{
  // Packages from other tests are gone: the driver's globals are reloaded
  // and its pool belonged to the previous platform.
  EXPECT_EQ (HiiGetHiiHandles (&kPackages), nullptr);
  Emu::Bytes Package = StringPackage ();
  EFI_HII_HANDLE Handle = HiiAddPackages (&kPackages, nullptr, Package.data (), nullptr);
  ASSERT_NE (Handle, nullptr);
  // Adding and removing a list shows that the reloaded database works and is not merely empty.
  HiiRemovePackages (Handle);
}

} // namespace
