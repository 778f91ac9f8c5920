/** @file
  Boots from a disk holding an encrypted volume: the platform's
  encrypted-boot state while the image runs, and the one-time connection of
  the USB host controllers on a fast boot. Both only when the platform's
  settings ask for them.
**/
#include "BootAttemptFixture.h"

extern "C" {
#include <Library/PcdLib.h>
extern EFI_GUID  gQzManufacturingVariableGuid;
}

namespace BootAttemptTest {

namespace {

// Both token numbers index PcdBooleans () and turn up again as Call.Token in PcdCalls (), so one
// constant serves to arrange a PCD and to check the accesses to it.
constexpr UINTN  kEncryptedStateToken = 0x130;
constexpr UINTN  kUsbConnectedToken   = 0x132;

// SetUp meets every condition for the encrypted state change, and each test then takes one away or
// adds the fast boot flag. The boot is a full one until FastBoot () is called.
class EncryptedDiskBoot : public BootAttempt {
protected:
  void SetUp () override
  {
    BootAttempt::SetUp ();
    // The vector needs all 20 bytes: the factory flag is the last of them, at index 19.
    Bytes  Flags (20, 0);
    Flags[19] = 1;
    Emu::PutVariable (u"FactoryConfigFlags", gQzManufacturingVariableGuid, Emu::kNvBsRt, Flags);
    PcdBooleans ()[kEncryptedStateToken] = TRUE;
    InstallEncryptedBootState ();
    // The starting value has to differ from the 2 that the boot sets. With 7, the later checks can
    // tell a value given back from one merely left alone or cleared.
    EncryptedBootValue () = 7;
  }

  /// This boot takes the fast path: the fast boot flag in extended CMOS.
  void FastBoot () { Emu::SetCmosByte (0x6B, 0x01); }

  /// A USB host controller whose driver counts its starts.
  Emu::Devices::PciFunction &UsbHost ()
  {
    // The driver's start callback does nothing, because the tests read only the Connects count of
    // the returned function. Class 0x0C with subclass 0x03 is a USB controller on the PCI bus, so
    // this driver matches the function added next.
    Emu::Devices::AddPciClassDriver (0x0C, 0x03, [](Emu::Devices::PciFunction &) {});
    return Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  }
};

} // namespace

TEST_F (EncryptedDiskBoot, StateIsSetWhileTheImageRunsAndGivenBackAfter) {
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  // Empty until the image runs, so an image that never started fails the comparison with 2 instead
  // of passing on a leftover number.
  std::optional<UINT32>  WhileRunning;
  OnDiskImage ([&](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    WhileRunning = EncryptedBootValue ();
    return EFI_SUCCESS;
  });

  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
  EXPECT_EQ (WhileRunning, std::optional<UINT32>(2));
  // The old value is read once and then written back: the sets are 2 before the image and 7 after
  // it. Reading EncryptedBootValue () inside the image does not count as a get.
  EXPECT_EQ (EncryptedBootGets (), 1U);
  EXPECT_EQ (EncryptedBootSets (), (std::vector<UINT32>{ 2, 7 }));
}

// The disk is present but the file is not, so the load fails with EFI_NOT_FOUND. The empty list of
// sets shows that the state is touched only once there is an image to start.
TEST_F (EncryptedDiskBoot, NoStateChangeWhenNoImageWasLoaded) {
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), u"\\EFI\\QZ\\MISSING.EFI");
  BootOption::AttemptBoot (&Disk.Record);
  EXPECT_EQ (Disk.Record.Status, EFI_NOT_FOUND);
  EXPECT_TRUE (EncryptedBootSets ().empty ());
}

TEST_F (EncryptedDiskBoot, NothingHappensUnlessTheFactoryFlagAndThePlatformAsk) {
  struct Case {
    const char *Name;
    bool        FactoryFlag;
    BOOLEAN     Pcd;
    UINT32      Token;
  };
  // Each case removes one condition and keeps the other two: the factory flag, the PCD's value, or
  // the token number. The boot must still succeed, otherwise a failed load would explain the
  // missing gets and sets.
  for (const Case &C : { Case{ "NoFactoryFlag", false, TRUE, 0x130 }, Case{ "PcdFalse", true, FALSE, 0x130 },
                         Case{ "NoToken", true, TRUE, 0 } }) {
    SCOPED_TRACE (C.Name);
    // One fixture serves all three cases, so flag, PCD and token number are written anew in each
    // round. The flag cleared by the first case would otherwise hide what the second one tests.
    Bytes  Flags (20, 0);
    Flags[19] = C.FactoryFlag ? 1 : 0;
    Emu::PutVariable (u"FactoryConfigFlags", gQzManufacturingVariableGuid, Emu::kNvBsRt, Flags);
    PcdBooleans ()[kEncryptedStateToken] = C.Pcd;
    // Token 0 stands for a PCD the platform lacks. Making it read TRUE means that code which
    // skipped the check for 0 would go on to change the state and be caught here.
    PcdBooleans ()[0]                    = TRUE;
    PatchPcdSet32 (PcdQzEncryptedDiskStateTokenNumber, C.Token);
    OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
    Option  Disk;
    Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);

    BootOption::AttemptBoot (&Disk.Record);

    EXPECT_EQ (Disk.Record.Status, EFI_SUCCESS);
    EXPECT_EQ (EncryptedBootGets (), 0U);
    EXPECT_TRUE (EncryptedBootSets ().empty ());
    for (const auto &Call : PcdCalls ()) {
      EXPECT_NE (Call.Token, 0U) << "a PCD protocol was called with a token the platform does not have";
    }
  }
}

TEST_F (EncryptedDiskBoot, FastBootConnectsTheUsbHostsOnce) {
  FastBoot ();
  auto    &Host = UsbHost ();
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });

  BootOption::AttemptBoot (&Disk.Record);
  // The second attempt is the real test: the connected PCD set by the first one has to keep it
  // from connecting the controller again.
  BootOption::AttemptBoot (&Disk.Record);

  EXPECT_EQ (Host.Connects, 1U);
  std::size_t  Sets = 0;
  for (const auto &Call : PcdCalls ()) {
    // PcdCalls () holds reads as well as writes. Only the writes are counted, and the only one
    // allowed is TRUE to the connected token.
    if (Call.Set) {
      ++Sets;
      EXPECT_EQ (Call.Token, kUsbConnectedToken);
      EXPECT_EQ (Call.Value, TRUE);
    }
  }

  EXPECT_EQ (Sets, 1U);
}

TEST_F (EncryptedDiskBoot, AFailedUsbHostConnectIsTriedAgainAtTheNextAttempt) {
  FastBoot ();
  // No driver manages the controller yet: its connect fails.
  auto    &Host = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
  // Picks this controller's connects out of all those recorded, in call order. The record grows
  // over both attempts, so the second check expects the first failure followed by the success.
  auto  HostConnects = [&Host] {
    std::vector<EFI_STATUS>  Statuses;
    for (const auto &Call : Emu::ConnectCalls ()) {
      if (Call.Controller == Host.Handle) {
        // A recursive connect also starts drivers on the child handles, which is how devices
        // behind the controller become usable.
        EXPECT_TRUE (Call.Recursive);
        Statuses.push_back (Call.Status);
      }
    }

    return Statuses;
  };

  BootOption::AttemptBoot (&Disk.Record);
  EXPECT_EQ (HostConnects (), (std::vector<EFI_STATUS>{ EFI_NOT_FOUND }));
  // The mark must stay FALSE after a failed connect. Setting it here would make the next attempt
  // skip the controller for good.
  EXPECT_FALSE (PcdBooleans ()[kUsbConnectedToken]);

  Emu::Devices::AddPciClassDriver (0x0C, 0x03, [](Emu::Devices::PciFunction &) {});
  BootOption::AttemptBoot (&Disk.Record);
  EXPECT_EQ (HostConnects (), (std::vector<EFI_STATUS>{ EFI_NOT_FOUND, EFI_SUCCESS }));
  // Connects counts driver starts, not connect calls: two calls were made, but only the second
  // found a driver.
  EXPECT_EQ (Host.Connects, 1U);
  EXPECT_TRUE (PcdBooleans ()[kUsbConnectedToken]);
}

TEST_F (EncryptedDiskBoot, FullBootAndPlainDisksLeaveTheUsbHostsAlone) {
  auto    &Host = UsbHost ();
  Option  Disk;
  Make (Disk, BootOption::LOAD_OPTION_UNASSIGNED, DiskPartition (), kDiskFile);
  OnDiskImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
  BootOption::AttemptBoot (&Disk.Record);
  EXPECT_EQ (Host.Connects, 0U) << "not a fast boot";

  // The fast boot flag goes on only now, so the first attempt lacks fast boot and the second lacks
  // the encrypted volume. Each half is thus stopped by one missing condition.
  FastBoot ();
  Option  Usb;
  Make (Usb, BootOption::LOAD_OPTION_UNASSIGNED, Stick (), kStickFile);
  OnStickImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
  BootOption::AttemptBoot (&Usb.Record);
  EXPECT_EQ (Usb.Record.Status, EFI_SUCCESS);
  EXPECT_EQ (Host.Connects, 0U) << "the stick holds no encrypted volume";
}

} // namespace BootAttemptTest
