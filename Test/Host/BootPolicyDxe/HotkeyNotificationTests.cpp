/** @file
  Key notifications of the hot keys: registered with every text input
  device, present and later ones, unless a remote boot is pending or the ME
  cannot take the keys; a notified key acts like a key given to the handler.
**/
#include "HotkeyFixture.h"

#include "RemoteHotkeys.h"

#include <Protocol/MeAnnouncements.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

#include <deque>

namespace BootPolicyTests {
namespace {

/// A text input device that records the key notifications registered with it.
struct RecordingInput {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL     Protocol{};
  std::vector<EFI_KEY_DATA>             Keys;
  std::vector<EFI_KEY_NOTIFY_FUNCTION>  Functions;

  RecordingInput ()
  {
    Protocol.RegisterKeyNotify = [] (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key,
                                     EFI_KEY_NOTIFY_FUNCTION Function, VOID **Handle) EFIAPI -> EFI_STATUS {
                                   auto  *Self = reinterpret_cast<RecordingInput *>(This);
                                   Self->Keys.push_back (*Key);
                                   Self->Functions.push_back (Function);
                                   *Handle = Self;
                                   return EFI_SUCCESS;
                                 };
  }

  std::vector<UINT16> ScanCodes () const
  {
    std::vector<UINT16>  Codes;
    for (const EFI_KEY_DATA &Key : Keys) {
      Codes.push_back (Key.Key.ScanCode);
    }
    return Codes;
  }
};

class HotkeyNotificationTest : public HotkeyTest {
protected:
  std::deque<RecordingInput>  mInputs;

  RecordingInput &AddInput ()
  {
    RecordingInput  &Input = mInputs.emplace_back ();
    Emu::InstallProtocol (gEfiSimpleTextInputExProtocolGuid, &Input.Protocol);
    return Input;
  }

  /// The hot-key callback of the hook record, as the boot manager calls it; the key
  /// lists handed to the devices stay allocated.
  void ArmHotkeys ()
  {
    EXPECT_NE (Hook ()->ArmHotkeys (), nullptr);
    Emu::KeepAllocations ();
  }
};

TEST_F (HotkeyNotificationTest, BothKeysAreRegisteredWithEveryTextInputDevice)
{
  for (std::optional<UINT8> Cira : { std::optional<UINT8>{}, std::optional<UINT8>{ 0 } }) {
    SCOPED_TRACE (Cira ? "CIRA disabled" : "CIRA enabled");
    mInputs.clear ();
    Start ("amt-ready", Cira);
    RecordingInput  &First  = AddInput ();
    RecordingInput  &Second = AddInput ();
    ArmHotkeys ();
    RecordingInput  &Later = AddInput ();
    Emu::KeepAllocations ();

    // The zero F4 entry is registered too while CIRA is disabled.
    const std::vector<UINT16>  Expected = { static_cast<UINT16>(Cira ? SCAN_NULL : SCAN_F4), SCAN_F6 };
    for (RecordingInput *Input : { &First, &Second, &Later }) {
      EXPECT_EQ (Input->ScanCodes (), Expected);
      for (std::size_t Index = 0; Index < Input->Keys.size (); ++Index) {
        EXPECT_EQ (Input->Functions[Index], BootPolicy::OnHotkeyPressed);
        EXPECT_EQ (Input->Keys[Index].KeyState.KeyShiftState, (Index == 0) && Cira ? 0u : EFI_SHIFT_STATE_VALID);
      }
    }
  }
}

TEST_F (HotkeyNotificationTest, NothingIsRegisteredDuringARemoteBootOrWithoutAReadyMe)
{
  for (const char *Scenario : { "amt-ready,asf=1", "amt-ready,me-mode=1", "policy=1" }) {
    SCOPED_TRACE (Scenario);
    mInputs.clear ();
    Start (Scenario);
    RecordingInput  &Input = AddInput ();
    ArmHotkeys ();
    EXPECT_TRUE (Input.Keys.empty ());
  }
}

TEST_F (HotkeyNotificationTest, NotifiedF6AsksForTheMebxAndEndsTheKeys)
{
  for (const EFI_STATUS Password : { EFI_SUCCESS, EFI_ACCESS_DENIED }) {
    SCOPED_TRACE (Password == EFI_SUCCESS ? "right password" : "wrong password");
    Start ("amt-ready,mebx-ready,me-flags=0x8", std::nullopt, Password);
    ArmHotkeys ();
    // The emulated console's own text input device has the keys now.
    Emu::PushKey (CHAR_NULL, SCAN_F6, EFI_SHIFT_STATE_VALID);
    EXPECT_EQ (PasswordGate::AdminCalls, 1);
    EXPECT_EQ (MeFlags (), (Password == EFI_SUCCESS) ? 0x800u : 0u);

    Emu::PushKey (CHAR_NULL, SCAN_F4, EFI_SHIFT_STATE_VALID);
    EXPECT_EQ (MeFlags (), (Password == EFI_SUCCESS) ? 0x800u : 0u) << "F4 after F6 acts no more";
    EXPECT_EQ (BootPolicy::OnHotkeyPressed (nullptr), EFI_NOT_FOUND);
  }
}

} // namespace
} // namespace BootPolicyTests
