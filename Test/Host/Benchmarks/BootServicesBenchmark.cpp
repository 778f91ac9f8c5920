/** @file
  Benchmarks of the boot option services against EDK II's UefiBootManagerLib
  on the emulated platform: each pair of operations runs on the same prepared
  state (N boot options, N disks, N USB/ATA/NVMe devices), and the program
  checks that both sides found the same options and expanded the same paths.

  Per operation and side it prints one line
      BENCH <operation> <N> <side> <GetVariable calls> <SetVariable calls> <bytes written> <peak pool bytes>
  and, under valgrind --tool=callgrind --collect-atstart=no, collects the
  instructions of exactly that operation into a dump named
  "<operation>/<N>/<side>" (scripts/bench.sh joins the two).

  QZ_BENCH_SIZES (default "8,64,256") chooses N; QZ_BENCH_TRACE=1 prints
  the name of every variable a measured operation reads.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

#include <valgrind/callgrind.h>

extern "C" {
#include <Guid/HddpVariable.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DiskInfo.h>
}

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
// Internal to UefiBootManagerLib (InternalBm.h): the description a refresh
// gives a device, through the library's description handlers.
CHAR16 *BmGetBootDescription (EFI_HANDLE Handle);
}

namespace {

using Emu::Bytes;
using BootDevicesTest::Hex;

// ---------------------------------------------------------------------------
// Counting services: variable traffic and peak pool of one operation
// ---------------------------------------------------------------------------

struct Traffic {
  std::size_t  Gets = 0, Sets = 0, BytesWritten = 0;
  std::size_t  LivePool = 0, PeakPool = 0;
};

Traffic                                    mTraffic;
bool                                       mCounting = false;
/// QZ_BENCH_TRACE=1: every GetVariable of a measured operation is printed.
const bool                                 mTrace = std::getenv ("QZ_BENCH_TRACE") != nullptr;
std::unordered_map<void *, std::size_t>    mBlocks;
EFI_GET_VARIABLE                           mGetVariable;
EFI_SET_VARIABLE                           mSetVariable;
EFI_ALLOCATE_POOL                          mAllocatePool;
EFI_FREE_POOL                              mFreePool;

/// Values of the variables an operation wrote, as they were before it
/// (nullopt: absent), so that the other side starts from the same state.
struct SavedVariable {
  EFI_GUID              Guid;
  UINT32                Attributes = 0;
  std::optional<Bytes>  Data;
};
std::map<std::pair<std::u16string, std::string>, SavedVariable>  mBefore;

std::string
GuidKey (const EFI_GUID &Guid)
{
  return std::string (reinterpret_cast<const char *>(&Guid), sizeof Guid);
}

EFI_STATUS EFIAPI
CountGetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  mTraffic.Gets += mCounting;
  if (mCounting && mTrace) {
    std::printf ("GetVariable %s\n", Emu::Utf8 (Emu::U16 (Name, 1024)).c_str ());
  }

  return mGetVariable (Name, Guid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI
CountSetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  if (mCounting) {
    ++mTraffic.Sets;
    mTraffic.BytesWritten += DataSize;
    // Remembering the old value is the benchmark's own work: not collected.
    CALLGRIND_TOGGLE_COLLECT;
    auto  Key = std::make_pair (Emu::U16 (Name, 1024), GuidKey (*Guid));
    if (mBefore.find (Key) == mBefore.end ()) {
      SavedVariable  Saved{ *Guid };
      Saved.Data = Emu::FindVariable (Key.first, *Guid, &Saved.Attributes);
      mBefore.emplace (Key, Saved);
    }

    CALLGRIND_TOGGLE_COLLECT;
  }

  return mSetVariable (Name, Guid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI
CountAllocatePool (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer)
{
  EFI_STATUS  Status = mAllocatePool (Type, Size, Buffer);
  if (mCounting && !EFI_ERROR (Status)) {
    mBlocks[*Buffer]    = Size;
    mTraffic.LivePool += Size;
    mTraffic.PeakPool  = std::max (mTraffic.PeakPool, mTraffic.LivePool);
  }

  return Status;
}

EFI_STATUS EFIAPI
CountFreePool (VOID *Buffer)
{
  if (mCounting) {
    auto  It = mBlocks.find (Buffer);
    if (It != mBlocks.end ()) {
      mTraffic.LivePool -= It->second;
      mBlocks.erase (It);
    }
  }

  return mFreePool (Buffer);
}

/// Runs one operation with its traffic counted and its instructions collected.
void
Measure (const std::string &Operation, int N, const char *Side, const std::function<void ()> &Body)
{
  mTraffic = {};
  mBlocks.clear ();
  mCounting = true;
  CALLGRIND_TOGGLE_COLLECT;
  Body ();
  CALLGRIND_TOGGLE_COLLECT;
  mCounting = false;
  std::string  Label = Operation + "/" + std::to_string (N) + "/" + Side;
  CALLGRIND_DUMP_STATS_AT (Label.c_str ());
  std::printf ("BENCH %s %d %s %zu %zu %zu %zu\n", Operation.c_str (), N, Side, mTraffic.Gets, mTraffic.Sets,
               mTraffic.BytesWritten, mTraffic.PeakPool);
  std::fflush (stdout);
}

/// Puts back every variable written since the last restore.
void
RestoreVariables ()
{
  for (const auto &[Key, Value] : mBefore) {
    if (Value.Data) {
      Emu::PutVariable (Key.first, Value.Guid, Value.Attributes, *Value.Data);
    } else {
      Emu::RemoveVariable (Key.first, Value.Guid);
    }
  }

  mBefore.clear ();
}

std::vector<int>
Sizes ()
{
  std::vector<int>  Sizes;
  const char        *Text = std::getenv ("QZ_BENCH_SIZES");
  std::stringstream In (Text != nullptr ? Text : "8,64,256");
  for (std::string Item; std::getline (In, Item, ',');) {
    Sizes.push_back (std::stoi (Item));
  }

  return Sizes;
}

std::u16string
Text (const void *Path)
{
  return Emu::DevicePathText (static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path));
}

/// Paths of the options in BootOrder, in order.
std::vector<std::u16string>
OrderedPaths ()
{
  std::vector<std::u16string>  Paths;
  for (UINT16 Number : RefreshTest::BootOrder ()) {
    auto  Option = RefreshTest::Boot (Number);
    Paths.push_back (Option ? Text (Option->FilePath.data ()) : u"<missing Boot####>");
  }

  return Paths;
}

class Bench : public RefreshTest::Refresh, public ::testing::WithParamInterface<int> {
protected:
  void SetUp () override
  {
    Refresh::SetUp ();
    mGetVariable           = gRT->GetVariable;
    mSetVariable           = gRT->SetVariable;
    mAllocatePool          = gBS->AllocatePool;
    mFreePool              = gBS->FreePool;
    gRT->GetVariable       = CountGetVariable;
    gRT->SetVariable       = CountSetVariable;
    gBS->AllocatePool      = CountAllocatePool;
    gBS->FreePool          = CountFreePool;
    mBefore.clear ();
  }

  void TearDown () override
  {
    gRT->GetVariable  = mGetVariable;
    gRT->SetVariable  = mSetVariable;
    gBS->AllocatePool = mAllocatePool;
    gBS->FreePool     = mFreePool;
    Refresh::TearDown ();
  }

  /// N fixed SATA disks, one FAT partition each; returns the disk handles.
  std::vector<EFI_HANDLE> Disks (int N)
  {
    std::vector<EFI_HANDLE>  Handles;
    for (int Index = 0; Index < N; ++Index) {
      Handles.push_back (Disk (BootDevicesTest::SataPort (unsigned (Index)), "bench-disk-" + std::to_string (Index) + ".img").Handle);
    }

    return Handles;
  }
};

// ---------------------------------------------------------------------------
// Collecting the boot options
// ---------------------------------------------------------------------------

TEST_P (Bench, CollectBootOptions)
{
  const int             N = GetParam ();
  std::vector<UINT16>   Order;
  for (int Index = 0; Index < N; ++Index) {
    Order.push_back (UINT16 (Index));
    RefreshTest::PutBoot (UINT16 (Index), { LOAD_OPTION_ACTIVE, u"Hard Drive " + std::u16string (1, u'A' + Index % 26),
                                            Emu::DevicePathBytes (Emu::DevicePathFromText (BootDevicesTest::SataPort (unsigned (Index)))),
                                            RefreshTest::AutoTag (), 16u });
  }

  RefreshTest::PutBootOrder (Order);

  std::vector<std::u16string>  Ours, Theirs;
  Measure ("collect", N, "ours", [&] {
    UINTN                 Count   = 0;
    BootOption::LoadOption *Options = BootOption::CollectBootOptions (&Count);
    CALLGRIND_TOGGLE_COLLECT;
    for (UINTN Index = 0; Index < Count; ++Index) {
      Ours.push_back (Emu::U16 (Options[Index].Description, 256) + u"|" + Text (Options[Index].FilePath));
    }

    CALLGRIND_TOGGLE_COLLECT;
    BootOption::ReleaseLoadOptionList (Options, Count);
  });
  Measure ("collect", N, "edk2", [&] {
    UINTN                         Count   = 0;
    EFI_BOOT_MANAGER_LOAD_OPTION  *Options = EfiBootManagerGetLoadOptions (&Count, LoadOptionTypeBoot);
    CALLGRIND_TOGGLE_COLLECT;
    for (UINTN Index = 0; Index < Count; ++Index) {
      Theirs.push_back (Emu::U16 (Options[Index].Description, 256) + u"|" + Text (Options[Index].FilePath));
    }

    CALLGRIND_TOGGLE_COLLECT;
    EfiBootManagerFreeLoadOptions (Options, Count);
  });
  EXPECT_EQ (Ours.size (), std::size_t (N));
  EXPECT_EQ (Ours, Theirs);
}

// ---------------------------------------------------------------------------
// Bringing the options in step with the devices: first boot, steady state
// ---------------------------------------------------------------------------

TEST_P (Bench, RefreshBootOptions)
{
  const int  N = GetParam ();
  Disks (N);
  InstallMarker ();

  Measure ("refresh-first", N, "ours", [] { EXPECT_EQ (BootPolicy::RefreshBootOptions (), EFI_SUCCESS); });
  std::vector<std::u16string>  Ours = OrderedPaths ();
  Measure ("refresh-steady", N, "ours", [] { EXPECT_EQ (BootPolicy::RefreshBootOptions (), EFI_SUCCESS); });
  EXPECT_EQ (OrderedPaths (), Ours);
  RestoreVariables ();

  ASSERT_TRUE (OrderedPaths ().empty ());
  Measure ("refresh-first", N, "edk2", [] { EfiBootManagerRefreshAllBootOption (); });
  std::vector<std::u16string>  Theirs = OrderedPaths ();
  Measure ("refresh-steady", N, "edk2", [] { EfiBootManagerRefreshAllBootOption (); });
  EXPECT_EQ (OrderedPaths (), Theirs);
  RestoreVariables ();

  // The same devices, one option each (in the same order: handle order).
  EXPECT_EQ (Ours.size (), std::size_t (N));
  EXPECT_EQ (Ours, Theirs);
}

// ---------------------------------------------------------------------------
// Expanding a hard-drive short form: cold HDDP cache, then warm
// ---------------------------------------------------------------------------

TEST_P (Bench, ExpandPartitionShortForm)
{
  const int                N      = GetParam ();
  std::vector<EFI_HANDLE>  Handles = Disks (N);
  // The last disk's partition: a scan visits every disk before it.
  std::vector<EFI_HANDLE>  Partitions = BootDevicesTest::PartitionsOf (Handles.back ());
  ASSERT_EQ (Partitions.size (), 1u);
  Bytes                    ShortForm = BootDevicesTest::ShortForm (BootDevicesTest::HardDriveNode (Partitions[0]),
                                                                   u"\\EFI\\BOOT\\BOOTX64.EFI");
  std::u16string           Expected  = BootDevicesTest::PathOf (Partitions[0]) + u"/\\EFI\\BOOT\\BOOTX64.EFI";
  auto                     *Short    = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(ShortForm.data ());

  for (const char *Cache : { "expand-cold", "expand-warm" }) {
    Measure (Cache, N, "ours", [&] {
      EFI_DEVICE_PATH_PROTOCOL  *Full = BootOption::ExpandPartitionPathCopy (Short);
      CALLGRIND_TOGGLE_COLLECT;
      EXPECT_EQ (BootDevicesTest::Text (Full), Expected) << Cache;
      CALLGRIND_TOGGLE_COLLECT;
      FreePool (Full);
    });
  }

  RestoreVariables ();
  for (const char *Cache : { "expand-cold", "expand-warm" }) {
    Measure (Cache, N, "edk2", [&] {
      EFI_DEVICE_PATH_PROTOCOL  *Full = EfiBootManagerGetNextLoadOptionDevicePath (Short, nullptr);
      CALLGRIND_TOGGLE_COLLECT;
      EXPECT_EQ (BootDevicesTest::Text (Full), Expected) << Cache;
      CALLGRIND_TOGGLE_COLLECT;
      FreePool (Full);
    });
  }

  RestoreVariables ();
}

// ---------------------------------------------------------------------------
// Describing devices: USB, ATA (AHCI Disk Info), NVMe
// ---------------------------------------------------------------------------

/// IDENTIFY data with Model in words 27..46 (each word's bytes swapped).
Bytes
Identify (const std::string &Model)
{
  Bytes        Data (512, 0);
  std::string  Padded = Model + std::string (40 - Model.size (), ' ');
  for (std::size_t Index = 0; Index < 40; Index += 2) {
    Data[54 + Index]     = UINT8 (Padded[Index + 1]);
    Data[54 + Index + 1] = UINT8 (Padded[Index]);
  }

  return Data;
}

CHAR16 *
OurDescription (EFI_HANDLE Handle)
{
  for (BootOption::DescriptionBuilder Builder : BootOption::DescriptionBuilders) {
    CHAR16  *Description = nullptr;
    if (Builder (Handle, &Description) != EFI_NOT_FOUND) {
      return Description;
    }
  }

  return nullptr;
}

/// Both sides' descriptions of the handles (ours, EDK II's).
std::pair<std::vector<std::u16string>, std::vector<std::u16string>>
DescribeAll (const char *Operation, const std::vector<EFI_HANDLE> &Handles)
{
  std::vector<std::u16string>  Ours, Theirs;
  const int                    N = int (Handles.size ());
  for (auto [Side, Describe] : { std::make_pair ("ours", OurDescription), std::make_pair ("edk2", BmGetBootDescription) }) {
    auto  &Texts = (Describe == OurDescription) ? Ours : Theirs;
    Measure (Operation, N, Side, [&] {
      for (EFI_HANDLE Handle : Handles) {
        CHAR16  *Description = Describe (Handle);
        CALLGRIND_TOGGLE_COLLECT;
        Texts.push_back (Description != nullptr ? Emu::U16 (Description, 256) : u"<none>");
        CALLGRIND_TOGGLE_COLLECT;
        FreePool (Description);
      }
    });
  }

  // Both name every device; the texts differ by design (printed once).
  std::printf ("DESCRIPTION %s ours \"%s\" edk2 \"%s\"\n", Operation, Emu::Utf8 (Ours[0]).c_str (), Emu::Utf8 (Theirs[0]).c_str ());
  for (int Index = 0; Index < N; ++Index) {
    EXPECT_NE (Ours[Index], u"<none>");
    EXPECT_NE (Theirs[Index], u"<none>");
  }

  return { Ours, Theirs };
}

TEST_P (Bench, DescribeUsb)
{
  std::vector<EFI_HANDLE>  Handles;
  for (int Index = 0; Index < GetParam (); ++Index) {
    EFI_USB_DEVICE_DESCRIPTOR  Device{};
    Device.StrManufacturer = 1;
    Device.StrProduct      = 2;
    Device.StrSerialNumber = 3;
    Emu::Devices::UsbStrings  Strings;
    Strings.Raw[1] = Emu::Devices::StringDescriptor (u"ACME");
    Strings.Raw[2] = Emu::Devices::StringDescriptor (u"Stick");
    Strings.Raw[3] = Emu::Devices::StringDescriptor (u"S" + Hex (unsigned (Index)).substr (2));
    std::u16string  Path = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(" + Hex (unsigned (Index % 16)) + u",0x0)/USB(" +
                           Hex (unsigned (Index / 16)) + u",0x0)";
    Handles.push_back (Emu::Devices::AddUsbDevice (Path, Device, EFI_USB_INTERFACE_DESCRIPTOR{}, Strings).Handle);
  }

  DescribeAll ("describe-usb", Handles);
}

TEST_P (Bench, DescribeAta)
{
  std::vector<EFI_HANDLE>  Handles;
  for (int Index = 0; Index < GetParam (); ++Index) {
    EFI_HANDLE  Handle = Emu::AddDevicePathHandle (BootDevicesTest::SataPort (unsigned (Index)));
    Emu::Devices::AddDiskInfo (Handle, gEfiDiskInfoAhciInterfaceGuid, Identify ("QEMU HARDDISK"));
    Handles.push_back (Handle);
  }

  DescribeAll ("describe-ata", Handles);
}

TEST_P (Bench, DescribeNvme)
{
  std::vector<EFI_HANDLE>  Handles;
  for (int Index = 0; Index < GetParam (); ++Index) {
    std::u16string  Pci = u"PciRoot(0x0)/Pci(0x1C," + Hex (unsigned (Index % 8)) + u")/Pci(" + Hex (unsigned (Index / 8)) + u",0x0)";
    std::string     Serial = "SN" + std::to_string (Index);
    Handles.push_back (Emu::Devices::AddNvmeController (Pci, Serial, "QEMU NVMe Ctrl", 1).Namespace);
  }

  // Both read the same model and serial number: ours from the controller
  // name the driver gives, EDK II's from Identify Controller.
  auto  [Ours, Theirs] = DescribeAll ("describe-nvme", Handles);
  for (int Index = 0; Index < GetParam (); ++Index) {
    std::string     Digits = std::to_string (Index);
    std::u16string  Serial = u"SN" + std::u16string (Digits.begin (), Digits.end ());
    EXPECT_EQ (Ours[Index], u"QEMU NVMe Ctrl-" + Serial);
    EXPECT_EQ (Theirs[Index], u"UEFI QEMU NVMe Ctrl " + Serial + u" 1");
  }
}

INSTANTIATE_TEST_SUITE_P (N, Bench, ::testing::ValuesIn (Sizes ()));

} // namespace
