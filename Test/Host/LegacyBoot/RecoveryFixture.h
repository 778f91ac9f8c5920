/** @file
  Fixture of the recovery boot tests: the legacy platform (real-mode memory,
  Legacy Region 2) on top of the legacy boot fixture, the boot settings that
  let options boot, and the recovery mailbox as the legacy side reads it.
**/
#pragma once

#include "LegacyBootFixture.h"
#include "LegacyPlatform.h"

#include <optional>

namespace LegacyBootTest {

/// The mailbox bytes at 0xF807A..0xF807E.
struct Mailbox {
  UINT8  Flag;
  UINT32 Lba;
};
Mailbox ReadMailbox ();

/// A stored variable's value under the platform GUID, or nullopt; Attributes optional.
std::optional<Bytes> PlatformVariable (const std::u16string &Name, UINT32 *Attributes = nullptr);

/// The 64-bit value of a recovery handle variable as a handle (NULL when missing).
EFI_HANDLE RecoveryHandle (const std::u16string &Name);

class Recovery : public LegacyBoot {
protected:
  void SetUp () override;
  /// Empties the boot settings cache the boots loaded (module state).
  void TearDown () override;

  /// The UEFI and legacy boot lists enabled, CD-ROM and USB boot on.
  void AllowBoots ();
};

} // namespace LegacyBootTest
