/** @file
  The USB admission callback and the controller hub class behind it: USB
  mass storage needs USB storage boot enabled; the ME's USB redirection
  port (by hub class) is admitted only during a storage redirection boot,
  which the platform learns through its dynamic PCD (as it learns of a
  console lock request through another).
**/
#include "BootPolicyFixture.h"

#include "ModuleState.h"
#include "RemoteHotkeys.h"

#include <Guid/QzBootSettings.h>

extern "C" {
#include <Protocol/Pcd.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <optional>

namespace BootPolicyTests {
namespace {

/// The controller hub's LPC bridge: bus 0, device 0x1F, function 0 of the
/// PCI Express window at 0xF8000000; its device id sits at 0xF80F8002.
constexpr UINT64  kLpcBridge = 0xF8000000ULL + (0x1FULL << 15);

// One recorded SetBool call. The defaulted equality lets a test compare whole vectors, so the
// number, order, tokens and values of the writes must all match.
struct PcdSet {
  UINTN    Token;
  BOOLEAN  Value;
  bool operator== (const PcdSet &) const = default;
};

// At namespace scope because SetBool is a plain function pointer: the lambda stored in it cannot
// capture the fixture.
std::vector<PcdSet>  mPcdSets;
// Start fills in SetBool alone; the other members stay null, so a call through one of them would
// crash the test.
PCD_PROTOCOL         mPcd{};

class UsbAdmissionTest : public BootPolicyTest {
protected:
  // Counts the 16-bit device id reads since the last Start, those made while the driver starts
  // included.
  std::size_t  mIdReads = 0;

  // Start also calls this, so writes recorded for one table row do not leak into the next.
  void TearDown () override
  {
    mPcdSets.clear ();
    BootPolicyTest::TearDown ();
  }

  /// The driver on a platform whose controller hub has DeviceId.
  void Start (const std::string &Scenario, UINT16 DeviceId, std::optional<Bytes> BootOptions)
  {
    // The framework has already run SetUp once, so that platform is taken down before a new one is
    // built. This lets a test call Start repeatedly.
    TearDown ();
    SetUp ();
    mIdReads = 0;
    // DeviceId is captured by value because the handler is still called after Start has returned.
    Emu::MapMmio (kLpcBridge, 0x1000, Emu::IoDevice{ [this, DeviceId] (UINT64 Offset, unsigned Width) -> UINT64 {
                                                         // Only a two-byte read at offset 2 gives the id and
                                                         // is counted. Other reads return 0xFFFF, so a wider
                                                         // read at offset 0 would not find the id.
                                                         if ((Offset == 2) && (Width == 2)) {
                                                           ++mIdReads;
                                                           return DeviceId;
                                                         }
                                                         return 0xFFFF;
                                                       }, nullptr });
    mPcd.SetBool = [] (UINTN Token, BOOLEAN Value) EFIAPI -> EFI_STATUS {
                     mPcdSets.push_back ({ Token, Value });
                     return EFI_SUCCESS;
                   };
    Emu::InstallProtocol (gPcdProtocolGuid, &mPcd);
    // With nullopt the variable stays absent, which is how the table makes QZ_BootOptions
    // unreadable.
    if (BootOptions) {
      Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, *BootOptions);
    }

    SetMeScenario (Scenario);
    StartMePlatform ();
    // A failed ASSERT leaves only Start; the calling test goes on with its own checks.
    ASSERT_EQ (RunDriver (), EFI_SUCCESS);
  }
};

/// QZ_BootOptions with byte 5 (USB storage boot) as given.
Bytes
BootOptions (UINT8 UsbStorageBoot)
{
  return Bytes{ 1, 0, 0, 0, 1, UsbStorageBoot };
}

constexpr UINT16  kClass1Hub = 0xA2C5;
constexpr UINT16  kClass2Hub = 0x9D48;
constexpr UINT16  kOtherHub  = 0x2918;

struct AdmissionCase {
  const char            *Name;
  std::string           Scenario;
  UINT16                DeviceId;
  std::optional<Bytes>  BootOptions;
  bool                  Device;
  UINT8                 InterfaceClass;   ///< 0: no descriptor given
  bool                  Controller;
  UINT8                 Port;
  BOOLEAN               Admitted;
  // The exact writes expected from driver start and the admission call together; empty means none
  // at all.
  std::vector<PcdSet>   Pcd;
};

TEST_F (UsbAdmissionTest, AdmissionFollowsStorageBootAndTheRedirectionPort)
{
  // An admitted device writes token 0x141: TRUE on the redirection port, FALSE elsewhere.
  // Refusals, and calls lacking a device or controller, write nothing.
  const std::vector<PcdSet>  InUse      = { { 0x141, TRUE } };
  const std::vector<PcdSet>  NotInUse   = { { 0x141, FALSE } };
  const AdmissionCase  Cases[] = {
    { "no device: admitted unasked", "", kClass2Hub, BootOptions (0), false, 8, true, 11, TRUE, {} },
    { "no controller: admitted unasked", "", kClass2Hub, BootOptions (0), true, 8, false, 11, TRUE, {} },
    { "mass storage, QZ_BootOptions unreadable", "", kOtherHub, std::nullopt, true, 8, true, 2, FALSE, {} },
    { "mass storage, USB storage boot off", "", kOtherHub, BootOptions (0), true, 8, true, 2, FALSE, {} },
    { "mass storage, USB storage boot on", "", kOtherHub, BootOptions (1), true, 8, true, 2, TRUE, NotInUse },
    { "keyboard while USB storage boot is off", "", kOtherHub, BootOptions (0), true, 3, true, 2, TRUE, NotInUse },
    { "no descriptor", "", kOtherHub, std::nullopt, true, 0, true, 2, TRUE, NotInUse },
    { "class 2 hub, port 11 without redirection", "", kClass2Hub, BootOptions (1), true, 8, true, 11, FALSE, {} },
    { "class 2 hub, port 11 during redirection", "q2", kClass2Hub, BootOptions (1), true, 8, true, 11, TRUE, InUse },
    { "class 2 hub, port 15 like any other", "", kClass2Hub, BootOptions (1), true, 8, true, 15, TRUE, NotInUse },
    { "class 1 hub, port 15 without redirection", "", kClass1Hub, BootOptions (1), true, 3, true, 15, FALSE, {} },
    { "class 1 hub, port 15 during redirection", "q2", kClass1Hub, BootOptions (1), true, 3, true, 15, TRUE, InUse },
    { "class 1 hub, port 11 like any other", "q2", kClass1Hub, BootOptions (1), true, 3, true, 11, TRUE, NotInUse },
    { "other hub: no redirection port", "", kOtherHub, BootOptions (1), true, 3, true, 15, TRUE, NotInUse },
    { "redirection port, storage boot off", "q2", kClass2Hub, BootOptions (0), true, 8, true, 11, FALSE, {} },
  };

  for (const AdmissionCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Start (Case.Scenario, Case.DeviceId, Case.BootOptions);
    // Byte 5 is the interface class. Subclass and protocol stay the same in every row, so the
    // keyboard row (class 3) differs from mass storage (class 8) by that byte alone.
    UINT8  Descriptor[9] = { 9, 4, 0, 0, 1, Case.InterfaceClass, 6, 0x50, 0 };
    // Placeholders whose addresses stand for a present device and controller; null stands for a
    // missing one.
    UINT8  Device = 0, Controller = 0;
    EXPECT_EQ (BootPolicy::AdmitUsbInterface (Case.Device ? &Device : nullptr,
                                              (Case.InterfaceClass != 0) ? Descriptor : nullptr,
                                              Case.Controller ? &Controller : nullptr,
                                              Case.Port),
               Case.Admitted);
    EXPECT_EQ (mPcdSets, Case.Pcd);
  }
}

TEST_F (UsbAdmissionTest, HubClassComesFromTheDeviceIdLists)
{
  // The ids probe both sides of gaps, since the classes are not plain ranges: 0xA14B and 0xA14D
  // give 1, but 0xA14C between them gives 3. Class 3 is the answer for any id in neither list,
  // 0xFFFF included.
  const std::pair<UINT16, UINT8>  Ids[] = {
    { 0xA141, 1 }, { 0xA14B, 1 }, { 0xA14C, 3 }, { 0xA14D, 1 }, { 0xA14E, 1 }, { 0xA14F, 3 },
    { 0xA150, 1 }, { 0xA154, 1 }, { 0xA155, 3 }, { 0xA156, 1 }, { 0xA157, 3 }, { 0xA140, 3 },
    { 0xA2C0, 1 }, { 0xA2C1, 1 }, { 0xA2C2, 3 }, { 0xA2C3, 1 }, { 0xA2C9, 1 }, { 0xA2CA, 3 },
    { 0xA2CD, 3 }, { 0xA2CE, 1 }, { 0xA2D4, 1 }, { 0xA2D5, 3 },
    { 0x9D40, 3 }, { 0x9D41, 2 }, { 0x9D42, 2 }, { 0x9D43, 2 }, { 0x9D44, 3 }, { 0x9D46, 2 },
    { 0x9D47, 3 }, { 0x9D48, 2 }, { 0x9D4B, 2 }, { 0x9D4E, 2 }, { 0x9D50, 2 }, { 0x9D53, 2 },
    { 0x9D54, 3 }, { 0x9D56, 2 }, { 0x9D57, 3 }, { 0x9D58, 2 }, { 0x9D59, 3 },
    { 0x2918, 3 }, { 0xFFFF, 3 },
  };

  for (const auto &[Id, Class] : Ids) {
    SCOPED_TRACE (testing::Message () << "device id 0x" << std::hex << Id);
    Start ("", Id, std::nullopt);
    EXPECT_EQ (BootPolicy::GetPchClass (), Class);
    EXPECT_EQ (mIdReads, 1u);
  }
}

// Class 1 or 2 can be cached, while 3 means not recognised and is looked up again on each call.
TEST_F (UsbAdmissionTest, KnownHubClassIsKeptAnUnknownOneAskedAgain)
{
  Start ("", kClass2Hub, std::nullopt);
  EXPECT_EQ (BootPolicy::GetPchClass (), 2);
  EXPECT_EQ (BootPolicy::GetPchClass (), 2);
  EXPECT_EQ (mIdReads, 1u);

  // The restart must also drop the cached class; otherwise this half would still get 2 and read no
  // id.
  Start ("", kOtherHub, std::nullopt);
  EXPECT_EQ (BootPolicy::GetPchClass (), 3);
  EXPECT_EQ (BootPolicy::GetPchClass (), 3);
  EXPECT_EQ (mIdReads, 2u);
}

TEST_F (UsbAdmissionTest, ConsoleLockRequestSetsItsPlatformPcd)
{
  // No admission call is needed here: the driver writes token 0x140 while it starts.
  Start ("q10", kOtherHub, std::nullopt);
  EXPECT_EQ (mPcdSets, (std::vector<PcdSet>{ { 0x140, TRUE } }));
  Start ("", kOtherHub, std::nullopt);
  // Without the request the token is left alone, not written as FALSE.
  EXPECT_TRUE (mPcdSets.empty ());
}

} // namespace
} // namespace BootPolicyTests
