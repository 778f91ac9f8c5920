/** @file
  Boot option refresh: options for new devices, the full boot request
  marker, network devices and their controller names, the admission
  interface, and a refresh with nothing changed.
**/
#include "RefreshFixture.h"

#include "BootOptionRefresh.h"

#include <Protocol/BootDeviceAdmission.h>

extern "C" {
#include <Protocol/ComponentName2.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PciIo.h>
}

namespace RefreshTest {
namespace {

using BootPolicy::RefreshBootOptions;

TEST_F (Refresh, NewStickAndInternalDiskBecomeTwoTaggedOptionsStickFirst)
{
  InternalDisk ();
  Stick ();
  InstallMarker ();

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1 }));
  auto  StickOption = Boot (0);
  auto  DiskOption  = Boot (1);
  ASSERT_TRUE (StickOption && DiskOption);
  EXPECT_EQ (StickOption->Description, u"USB Device");
  EXPECT_EQ (Emu::DevicePathText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(StickOption->FilePath.data ())), kStickPath);
  EXPECT_EQ (StickOption->VendorFlags, std::optional<UINT32>(8));
  EXPECT_EQ (StickOption->Attributes, UINT32 (LOAD_OPTION_ACTIVE));
  EXPECT_EQ (StickOption->OptionalData, AutoTag ());
  EXPECT_EQ (DiskOption->Description, u"Hard Drive");
  EXPECT_EQ (Emu::DevicePathText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(DiskOption->FilePath.data ())), kDiskPath);
  EXPECT_EQ (DiskOption->VendorFlags, std::optional<UINT32>(16));
  EXPECT_EQ (DiskOption->OptionalData, AutoTag ());
  // The partitions (logical block devices) and the file systems on block
  // devices get no option of their own.
  EXPECT_FALSE (Boot (2));
}

TEST_F (Refresh, EachOfManyDevicesGetsOneOptionRemovableMediaFirst)
{
  // More devices than the device list first has room for, removable and
  // fixed media interleaved.
  std::vector<std::u16string>  Removable, Fixed;
  for (unsigned Port = 0; Port < 20; ++Port) {
    bool  IsRemovable = (Port % 3) == 0;
    Emu::Devices::AddBlockDevice (BootDevicesTest::SataPort (Port), Bytes (64 * 1024, 0), IsRemovable);
    (IsRemovable ? Removable : Fixed).push_back (BootDevicesTest::SataPort (Port));
  }

  InstallMarker ();

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  std::vector<std::u16string>  Expected = Removable;
  Expected.insert (Expected.end (), Fixed.begin (), Fixed.end ());
  std::vector<std::u16string>  Paths;
  for (UINT16 Number : BootOrder ()) {
    auto  Option = Boot (Number);
    ASSERT_TRUE (Option) << Number;
    Paths.push_back (Emu::DevicePathText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Option->FilePath.data ())));
  }

  EXPECT_EQ (Paths, Expected);
}

TEST_F (Refresh, WithoutTheFullBootRequestMarkerNothingIsWritten)
{
  Stick ();
  // An automatic option whose device has gone would otherwise leave BootOrder.
  PutBoot (4, { LOAD_OPTION_ACTIVE, u"USB Device", Emu::DevicePathBytes (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)")),
                AutoTag (), 8u });
  PutBootOrder ({ 4 });
  Emu::ClearVariableWrites ();

  EXPECT_EQ (RefreshBootOptions (), EFI_NOT_FOUND);

  EXPECT_TRUE (Emu::VariableWrites ().empty ());
  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 4 }));

  // With the marker the same refresh does change the order.
  InstallMarker ();
  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  std::vector<UINT16>  Order = BootOrder ();
  EXPECT_EQ (std::count (Order.begin (), Order.end (), 4), 0);
}

TEST_F (Refresh, SecondRefreshWithNothingChangedWritesNoVariable)
{
  Stick ();
  InternalDisk ();
  InstallMarker ();
  ASSERT_EQ (RefreshBootOptions (), EFI_SUCCESS);
  ASSERT_EQ (BootOrder ().size (), 2u);
  Emu::ClearVariableWrites ();

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  EXPECT_EQ (Emu::VariableWrites ().size (), 0u) << Emu::Utf8 (WrittenNames ().empty () ? u"" : WrittenNames ().front ());
}

TEST_F (Refresh, AOneByteBootOrderHoldsNothingAndDoesNotStopTheRefresh)
{
  // A BootOrder of one byte lists no option (older firmware could leave
  // one; EDK II's variable checks refuse to write it, so they are off here).
  Emu::SetUefiVariableChecks (false);
  InternalDisk ();
  InstallMarker ();
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes{ 0x05 });

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  EXPECT_EQ (BootOrder (), (std::vector<UINT16>{ 0 }));
  ASSERT_TRUE (Boot (0));
  EXPECT_EQ (Boot (0)->Description, u"Hard Drive");
}

// -- A file system that is not on a block device

TEST_F (Refresh, OnlyAFileSystemWithoutBlockIoIsANonBlockBootDevice)
{
  Stick ();   // FAT on the stick's own block device
  AddNonBlockFileSystem (u"PciRoot(0x0)/Pci(0x1D,0x0)/VenHw(5B6F4C7E-2D8A-4F1B-9E3C-7A0D1B2C3E4F)");
  InstallMarker ();

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 0, 1 }));
  EXPECT_EQ (Boot (0)->Description, u"USB Device");
  EXPECT_EQ (Boot (1)->Description, u"UEFI Non-Block Boot Device");
  EXPECT_EQ (Boot (1)->VendorFlags, std::optional<UINT32>(0));
  EXPECT_EQ (Boot (1)->OptionalData, AutoTag ());
}

// -- Network load-file handles and the name their driver gives the controller

struct NetworkCase {
  std::optional<UINT8>  NetworkBoot;   ///< QZ_BootOptions byte 0 (nullopt: no variable)
  NetworkNaming         Naming;        ///< how the managing driver names the controller
  const char16_t        *Expected;     ///< description of the network option, or NULL for none
};

class NetworkRefresh : public Refresh, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P (NetworkRefresh, NetworkOptionsFollowTheSettingAndTheControllerName)
{
  const NetworkCase  &Case = GetParam ();
  if (Case.NetworkBoot) {
    PutNetworkBoot (*Case.NetworkBoot);
  } else {
    Emu::RemoveVariable (u"QZ_BootOptions", gQzPlatformVariableGuid);
  }

  NetworkDevice  Device = AddNetworkDevice (Case.Naming);
  InstallMarker ();

  EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

  if (Case.Expected == nullptr) {
    EXPECT_TRUE (BootOrder ().empty ());
    EXPECT_FALSE (Boot (0));
    return;
  }

  ASSERT_EQ (BootOrder (), (std::vector<UINT16>{ 0 }));
  EXPECT_EQ (Boot (0)->Description, Case.Expected);
  EXPECT_EQ (Boot (0)->VendorFlags, std::optional<UINT32>(0));
  if (Case.Naming != NetworkNaming::None) {
    ASSERT_EQ (NameCalls ().size (), 1u);
    EXPECT_EQ (NameCalls ()[0].Controller, Device.Pci);
    EXPECT_EQ (NameCalls ()[0].Child, Device.Pci);   // the handle that opened for the child
    EXPECT_EQ (NameCalls ()[0].Language, Device.Languages);
  }
}

INSTANTIATE_TEST_SUITE_P (
  Setting,
  NetworkRefresh,
  ::testing::Values (
    NetworkCase{ 1, NetworkNaming::ComponentName2, u"IPV4 Network - Gigabit Network Connection" },
    NetworkCase{ 1, NetworkNaming::ComponentName, u"IPV4 Network - Gigabit Network Connection" },
    NetworkCase{ 1, NetworkNaming::None, u"IPV4 Network" },
    NetworkCase{ 2, NetworkNaming::ComponentName2, nullptr },
    NetworkCase{ 0, NetworkNaming::ComponentName2, nullptr },
    NetworkCase{ std::nullopt, NetworkNaming::ComponentName2, nullptr }
    )
  );

// -- The platform's admission interface

struct AdmissionAnswer {
  EFI_STATUS  Status;
  BOOLEAN     Admitted;
};
AdmissionAnswer               mAnswer;
std::vector<std::u16string>   mAsked;

EFI_STATUS
EFIAPI
AdmitStick (
  IN  EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT BOOLEAN                   *Admitted
  )
{
  std::u16string  Path = Emu::DevicePathText (DevicePath);
  mAsked.push_back (Path);
  *Admitted = (Path == kStickPath) ? mAnswer.Admitted : TRUE;
  return (Path == kStickPath) ? mAnswer.Status : EFI_SUCCESS;
}

constinit QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  mAdmission = { AdmitStick };

TEST_F (Refresh, OnlyASuccessfulNoFromTheAdmissionInterfaceLeavesADeviceOut)
{
  Stick ();
  InternalDisk ();
  Emu::InstallProtocol (gQzBootDeviceAdmissionProtocolGuid, &mAdmission);
  InstallMarker ();

  const struct {
    AdmissionAnswer  Answer;
    bool             StickListed;
  } Cases[] = {
    { { EFI_SUCCESS, FALSE }, false },
    { { EFI_DEVICE_ERROR, FALSE }, true },
    { { EFI_SUCCESS, TRUE }, true },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Answer.Status);
    for (UINT16 Number = 0; Number < 4; ++Number) {
      Emu::RemoveVariable (BootName (Number), gEfiGlobalVariableGuid);
    }

    Emu::RemoveVariable (u"BootOrder", gEfiGlobalVariableGuid);
    mAnswer = Case.Answer;
    mAsked.clear ();

    EXPECT_EQ (RefreshBootOptions (), EFI_SUCCESS);

    EXPECT_EQ (mAsked, (std::vector<std::u16string>{ kStickPath, kDiskPath }));
    std::vector<std::u16string>  Listed;
    for (UINT16 Number : BootOrder ()) {
      Listed.push_back (Boot (Number)->Description);
    }

    EXPECT_EQ (Listed, Case.StickListed ? (std::vector<std::u16string>{ u"USB Device", u"Hard Drive" })
                                        : (std::vector<std::u16string>{ u"Hard Drive" }));
  }
}

} // namespace
} // namespace RefreshTest
