/** @file
  Fixture of the boot policy driver tests: the emulated platform with the
  ME/AMT and hook record stand-ins, a password gate whose answer the test
  sets, and helpers to run the driver's entry and reach its interface.
**/
#pragma once

#include <EmulatedPlatform.h>

#include <Protocol/BootPolicy.h>
#include <Protocol/PasswordCheck.h>
#include <Protocol/PlatformBootManagerHook.h>

#include <functional>
#include <string>

extern "C" {
EFI_STATUS EFIAPI BootPolicyDxeEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI MePlatformStandInEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI BootManagerHookEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
extern EFI_GUID  gQzStandInScenarioGuid;
}

namespace BootPolicyTests {

using Emu::Bytes;

/// PasswordCheckProtocol whose CheckAccess answers Answer and counts calls;
/// PromptAdminPassword stands for the administrator password typed: it
/// answers AdminAnswer (success = the right password), counts its calls and
/// runs WhileAsking (once) as if keys came in while the password is asked.
struct PasswordGate {
  static inline EFI_STATUS             Answer      = EFI_SUCCESS;
  static inline int                    Calls       = 0;
  static inline EFI_STATUS             AdminAnswer = EFI_SUCCESS;
  static inline int                    AdminCalls  = 0;
  static inline EFI_TPL                AdminTpl    = 0;
  static inline std::function<void ()> WhileAsking;
};

class BootPolicyTest : public Emu::PlatformTest {
protected:
  void BeforeConstructors () override;
  void TearDown () override;

  /// Stores the ME stand-in's scenario ("q6,asf=1", see MePlatformDxe.cpp).
  void SetMeScenario (const std::string &Tokens);
  /// Runs the ME/AMT stand-in (with the scenario stored before). Drivers
  /// started after it see the HOB list it leaves, as in firmware.
  void StartMePlatform ();
  /// Runs the stand-in that publishes the boot manager's hook record.
  void StartHookOwner ();
  /// Installs the password gate; its answer is PasswordGate::Answer, the
  /// administrator password's PasswordGate::AdminAnswer.
  void InstallPasswordGate (EFI_STATUS Answer, EFI_STATUS AdminAnswer = EFI_SUCCESS);
  /// Runs the driver's entry on the module's image handle; its resident
  /// allocations are kept.
  EFI_STATUS RunDriver ();
  /// Starts over on a fresh platform (for a table of cases in one test):
  /// the ME/AMT stand-in with Scenario, the hook record owner, then the
  /// driver; the driver's status.
  EFI_STATUS RunDriverAfresh (const std::string &Scenario);

  QZ_PLATFORM_BOOT_MANAGER_HOOK *Hook ();
  QZ_BOOT_POLICY_PROTOCOL       *Policy ();
  std::size_t                    HandleCount (const EFI_GUID &Protocol);
};

} // namespace BootPolicyTests
