/** @file
  Fixture of the setup pages host tests: the emulated platform with EDK II's
  HII database, the stand-ins of the outside services, and helpers to call
  the driver and build configuration strings.
**/
#pragma once

#include "EmulatedPlatform.h"
#include "SetupStandIns.h"

#include "SetupPages.h"
#include "SetupVariableCatalogue.h"

extern "C" {
#include <Guid/SetupFormSets.h>
}

#include <string>
#include <vector>

extern "C" EFI_STATUS EFIAPI SetupPagesDxeEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace SetupPagesTests {

inline constexpr EFI_GUID  kVendorGuid        = QZ_PLATFORM_VARIABLE_GUID;
inline constexpr EFI_GUID  kManufacturingGuid = QZ_MANUFACTURING_VARIABLE_GUID;

/// "GUID=...&NAME=...&PATH=..." for a variable, in the UEFI <ConfigHdr> encoding.
std::u16string ConfigHeader (const EFI_GUID &Guid, const std::u16string &Name);

/// A NUL-terminated copy in a buffer of exactly that size (reads past its end
/// are caught by AddressSanitizer).
std::vector<CHAR16> ExactString (const std::u16string &Text);

/// The bytes of a ConfigResp/ConfigRequest block element applied to a zeroed
/// block of Size bytes (through the HII database's ConfigToBlock).
Emu::Bytes BlockOf (CHAR16 *Config, UINTN Size);

class SetupPagesTest : public Emu::PlatformTest {
protected:
  void BeforeConstructors () override;

  /// Runs the driver entry; its resident allocations are kept.
  EFI_STATUS RunEntry ();

  /// Calls Callback as the browser does for QuestionId.
  EFI_STATUS Press (UINT16 QuestionId, EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED);

  /// Services present when the platform starts (tests may clear them first
  /// in their own BeforeConstructors).
  bool  WithRegistry      = true;
  bool  WithDefaults      = true;
  bool  WithExit          = true;
  bool  WithSecurityState = true;
  bool  WithPlatformInfo  = true;
  bool  WithSmm           = true;

  /// Resets recorded by the emulated platform since the test began.
  std::size_t ColdResets () const;
};

} // namespace SetupPagesTests
