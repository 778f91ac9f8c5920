/** @file
  Fixture of the boot attempt tests.
**/
#include "BootAttemptFixture.h"

extern "C" {
#include <Library/UefiLib.h>
}

#include <Guid/QzBootSettings.h>

#include <cstring>

namespace BootAttemptTest {

// Builds the environment every boot attempt test runs in. SetUp seeds the emulated variable store
// with the settings records and three stored options, then empties the write log, so a test sees
// only the writes made after that. DiskPartition and Stick attach their device on the first call
// and keep the handle for later ones; Make and MakeFromText fill option records from a file system
// handle or a path text. OnDiskImage and OnStickImage supply the code that runs in place of an
// image. TearDown drops the library's settings cache while the variable store still exists, then
// takes the devices and the platform down.
Bytes
ImageFile (const std::string &Name)
{
  return Emu::Devices::ReadFile (std::string (QZ_BOOT_ATTEMPT_IMAGES) + "/" + Name);
}

// Entries must fit the fixed arrays of the record, since the loop writes one slot per entry. The
// result is the whole structure as raw bytes, with unused slots left zero, so its size is the same
// for no entries as for many.
Bytes
PlatformOrder (const std::vector<std::pair<UINT16, UINT8>> &Entries, UINT8 ListEnabled)
{
  BootOption::PlatformBootOrder  Record{};
  Record.Count = static_cast<UINT16>(Entries.size ());
  for (std::size_t Index = 0; Index < Entries.size (); ++Index) {
    // Positions count from 1 while the arrays count from 0: { 7, 1 }, { 9, 0 } gives Order 1, 2,
    // Numbers 7, 9 and EntryEnabled 1, 0.
    Record.Order[Index]        = static_cast<UINT8>(Index + 1);
    Record.Numbers[Index]      = Entries[Index].first;
    Record.EntryEnabled[Index] = Entries[Index].second;
  }

  Record.ListEnabled = ListEnabled;
  const UINT8  *Raw = reinterpret_cast<const UINT8 *>(&Record);
  return Bytes (Raw, Raw + sizeof (Record));
}

std::vector<UINT16>
BootOrder ()
{
  std::vector<UINT16>   Numbers;
  std::optional<Bytes>  Value = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid);
  if (Value) {
    // Each number is stored low byte first, so 0, 0, 1, 0, 3, 0 reads as 0, 1, 3. Testing Index +
    // 1 against the size skips an odd last byte and avoids an underflow on an empty value.
    for (std::size_t Index = 0; Index + 1 < Value->size (); Index += 2) {
      Numbers.push_back (static_cast<UINT16>((*Value)[Index] | ((*Value)[Index + 1] << 8)));
    }
  }

  return Numbers;
}

std::vector<UINT32>
StatusCodeValues ()
{
  std::vector<UINT32>  Values;
  for (const auto &Code : Emu::StatusCodes ()) {
    Values.push_back (Code.Value);
  }

  return Values;
}

// Hides the three settings variables, makes the library load its cache while nothing can be found,
// then puts them back. The load has to fail for the cache to count as empty, hence the
// expectation.
void
DropSettingsCache ()
{
  std::vector<std::pair<std::u16string, std::optional<Bytes>>>  Saved;
  for (const char16_t *Name : { u"QZ_UefiBootOrder", u"QZ_LegacyBootOrder", u"QZ_BootOptions" }) {
    Saved.emplace_back (Name, Emu::FindVariable (Name, gQzPlatformVariableGuid));
    Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
  }

  EXPECT_FALSE (BootOption::LoadBootSettingsCache (TRUE));
  // A variable that was missing before has no saved value and stays missing. The others come back
  // with the kNvBsRt attributes, whatever they had before.
  for (const auto &[Name, Value] : Saved) {
    if (Value) {
      Emu::PutVariable (Name, gQzPlatformVariableGuid, Emu::kNvBsRt, *Value);
    }
  }
}

Option::~Option ()
{
  BootOption::ReleaseLoadOption (&Record);
  if (Record.ExitData != nullptr) {
    FreePool (Record.ExitData);
  }
}

namespace {

// Holds the firmware's LoadImage while RefusingLoadImage stands in the boot services table. There
// is one slot, so only one RefusedImageLoads may live at a time: a second would save the hook
// itself here, and the hook would then call itself without end.
EFI_IMAGE_LOAD  mRealLoadImage = nullptr;

EFI_STATUS
EFIAPI
RefusingLoadImage (BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Source, UINTN Size,
                   EFI_HANDLE *Image)
{
  // The real call comes first so that the image handle exists when the refusal is reported. Only a
  // success is turned into EFI_SECURITY_VIOLATION.
  EFI_STATUS  Status = mRealLoadImage (BootPolicy, Parent, Path, Source, Size, Image);
  return EFI_ERROR (Status) ? Status : EFI_SECURITY_VIOLATION;
}

} // namespace

RefusedImageLoads::RefusedImageLoads ()
{
  mRealLoadImage = gBS->LoadImage;
  gBS->LoadImage = RefusingLoadImage;
}

RefusedImageLoads::~RefusedImageLoads ()
{
  gBS->LoadImage = mRealLoadImage;
}

namespace {

/// A stored Boot#### unrelated to the options the tests boot.
void
StoreOtherOption (UINT16 Number)
{
  BootOption::LoadOption  Other{};
  // Number becomes a single character added to u'0', so it must be 0 to 9; 3 gives Pci(0x0,3) and
  // the name "Other 3".
  std::u16string          Path = u"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0," + std::u16string (1, u'0' + Number) + u")";
  std::u16string          Name = u"Other " + std::u16string (1, u'0' + Number);
  ASSERT_EQ (BootOption::InitLoadOption (&Other, Number, BootOption::LoadOptionType::Boot, LOAD_OPTION_ACTIVE,
               reinterpret_cast<const CHAR16 *>(Name.c_str ()), Emu::DevicePathFromText (Path), nullptr, 0, nullptr),
             EFI_SUCCESS);
  EXPECT_EQ (BootOption::WriteLoadOptionVariable (&Other), EFI_SUCCESS);
  BootOption::ReleaseLoadOption (&Other);
}

} // namespace

// The base class has to run first, as it sets up the platform that the variables and protocols
// below go into. Reset clears recorded calls and PCD values of an earlier test before this one
// sets its own.
void
BootAttempt::SetUp ()
{
  Emu::PlatformTest::SetUp ();
  Reset ();
  // EFI_NOT_FOUND is the DXE dispatcher's answer when it had no driver to start, so a dispatch
  // during a boot attempt brings in nothing new.
  Emu::DxeServices ().Dispatch = []() -> EFI_STATUS { return EFI_NOT_FOUND; };

  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, PlatformOrder ({ { 0, 1 }, { 1, 1 }, { 3, 1 } }));
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, PlatformOrder ({}));
  // Byte 4 is the removable-media switch and byte 5 the USB switch; both are on here, and tests
  // overwrite the record to turn one off.
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 0, 0, 1, 1 });
  for (UINT16 Number : { 0, 1, 3 }) {
    StoreOtherOption (Number);
  }

  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 1, 0, 3, 0 });
  // Storing the options and records above counts as variable writes, so the log is emptied only
  // after the last of them.
  Emu::ClearVariableWrites ();
  InstallPcdProtocols ();
}

void
BootAttempt::TearDown ()
{
  DropSettingsCache ();
  Emu::Devices::DisconnectBlockDevices ();

  Emu::PlatformTest::TearDown ();
  Emu::Devices::Reset ();
  Reset ();
}

EFI_HANDLE
BootAttempt::DiskPartition ()
{
  if (mDisk == nullptr) {
    auto  &Disk = Emu::Devices::AddBlockDevice (kDiskPath, ImageFile ("disk.img"));
    // The last argument makes the connect recursive. The file system is found on a child handle
    // for the partition, not on Disk.Handle, which is why the handles are searched afterwards.
    gBS->ConnectController (Disk.Handle, nullptr, nullptr, TRUE);
    for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiSimpleFileSystemProtocolGuid)) {
      std::u16string  Path = Emu::DevicePathText (DevicePathFromHandle (Handle));
      // The path must start with the disk's own path, which leaves out the stick's file system.
      // The comma in HD(1, keeps partition 10 and up from matching.
      if ((Path.rfind (kDiskPath, 0) == 0) && (Path.find (u"HD(1,") != std::u16string::npos)) {
        mDisk = Handle;
      }
    }
  }

  EXPECT_NE (mDisk, nullptr) << "no file system on the disk's first partition";
  return mDisk;
}

EFI_HANDLE
BootAttempt::Stick ()
{
  if (mStick == nullptr) {
    auto  &Stick = Emu::Devices::AddBlockDevice (kStickPath, ImageFile ("stick.img"), true);
    gBS->ConnectController (Stick.Handle, nullptr, nullptr, TRUE);
    // Unlike the disk, the stick carries its file system directly on the device handle, so no
    // search through partitions is needed.
    if (Emu::ProtocolOn (Stick.Handle, gEfiSimpleFileSystemProtocolGuid) != nullptr) {
      mStick = Stick.Handle;
    }
  }

  EXPECT_NE (mStick, nullptr) << "no file system on the stick";
  return mStick;
}

void
BootAttempt::Make (Option &Out, UINT64 Number, EFI_HANDLE FileSystem, const std::u16string &File,
                   const Bytes &OptionalData, UINT32 VendorFlags, bool Trailer, UINT32 Attributes)
{
  EFI_DEVICE_PATH_PROTOCOL  *Path = FileDevicePath (FileSystem, reinterpret_cast<const CHAR16 *>(File.c_str ()));
  ASSERT_NE (Path, nullptr);
  // VendorFlags are passed on even when Trailer is false; only the signature becomes 0. That lets
  // a test give flags without a valid trailer, as DoNotBootWithoutTrailer does.
  BootOption::OptionTrailer  Image{ VendorFlags, Trailer ? BootOption::kOptionTrailerSignature : 0 };
  ASSERT_EQ (BootOption::InitLoadOption (&Out.Record, Number, BootOption::LoadOptionType::Boot, Attributes, u"Test option"_s,
               Path, OptionalData.empty () ? nullptr : OptionalData.data (), static_cast<UINT32>(OptionalData.size ()), &Image),
             EFI_SUCCESS);
  // FileDevicePath allocates the path from pool and leaves it to the caller to free.
  FreePool (Path);
  Out.Record.TrailerSignature = Image.Signature;
}

void
BootAttempt::MakeFromText (Option &Out, UINT64 Number, const std::u16string &PathText, UINT32 VendorFlags, bool Trailer,
                           UINT32 Attributes, const Bytes &OptionalData)
{
  BootOption::OptionTrailer  Image{ VendorFlags, Trailer ? BootOption::kOptionTrailerSignature : 0 };
  ASSERT_EQ (BootOption::InitLoadOption (&Out.Record, Number, BootOption::LoadOptionType::Boot, Attributes, u"Test option"_s,
               Emu::DevicePathFromText (PathText), OptionalData.empty () ? nullptr : OptionalData.data (),
               static_cast<UINT32>(OptionalData.size ()), &Image),
             EFI_SUCCESS);
  Out.Record.TrailerSignature = Image.Signature;
}

void
BootAttempt::OnDiskImage (Emu::ImageMain Main)
{
  // The registration takes the contents of disk.efi rather than a path on the disk.
  Emu::RegisterImageBuffer (ImageFile ("disk.efi"), std::move (Main));
}

void
BootAttempt::OnStickImage (Emu::ImageMain Main)
{
  Emu::RegisterImageBuffer (ImageFile ("stick.efi"), std::move (Main));
}

} // namespace BootAttemptTest
