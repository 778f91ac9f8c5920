/** @file
  Fixture of the hot-key tests: the driver started on a scenario of the ME
  stand-in, the ME request flags as the stand-in's table holds them, and the
  three hot-key slots of BootPolicyProtocol.
**/
#pragma once

#include "BootPolicyFixture.h"

#include <optional>

namespace BootPolicyTests {

/// The prompt lines as the boot manager shows them.
inline const std::u16string  kPromptWithCira = u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.";
inline const std::u16string  kPromptMebxOnly = u"\n\nPress [F6] to enter the MEBx Setup Menu.";

class HotkeyTest : public BootPolicyTest {
protected:
  /// On a fresh platform: the ME stand-in with Scenario, the hook record
  /// owner, MeoptionsFactoryConfigFlags when given, the password gate
  /// (administrator password answer AdminAnswer), then the driver.
  void Start (const std::string &Scenario, std::optional<UINT8> CiraFlags = std::nullopt,
              EFI_STATUS AdminAnswer = EFI_SUCCESS);

  /// The ME request flags in the stand-in's table (the ME settings entry
  /// first, as the stand-in lays it out by default).
  UINT32 MeFlags ();

  /// HandleHotkey with a key of that scan code.
  EFI_STATUS Press (UINT16 ScanCode);

  /// GetPromptString from index 0: status and line.
  EFI_STATUS Prompt (std::u16string &Line);
};

} // namespace BootPolicyTests
