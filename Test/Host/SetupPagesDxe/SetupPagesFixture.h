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

#include <functional>
#include <string>
#include <vector>

extern "C" EFI_STATUS EFIAPI SetupPagesDxeEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace SetupPagesTests {

inline constexpr EFI_GUID  kVendorGuid        = QZ_PLATFORM_VARIABLE_GUID;
inline constexpr EFI_GUID  kManufacturingGuid = QZ_MANUFACTURING_VARIABLE_GUID;

/// "GUID=...&NAME=...&PATH=..." for a variable, in the UEFI <ConfigHdr>
/// encoding, with the device path of a form set's instance (Main unless given).
std::u16string ConfigHeader (const EFI_GUID &Guid, const std::u16string &Name,
                             const EFI_GUID &FormSet = QZ_MAIN_FORMSET_GUID);

/// A NUL-terminated copy in a buffer of exactly that size (reads past its end
/// are caught by AddressSanitizer).
std::vector<CHAR16> ExactString (const std::u16string &Text);

/// The en-US text of a string, "<absent>" when there is none.
std::u16string EnglishText (EFI_HII_HANDLE Handle, EFI_STRING_ID Id);

/// The bytes of a ConfigResp/ConfigRequest block element applied to a zeroed
/// block of Size bytes (through the HII database's ConfigToBlock).
Emu::Bytes BlockOf (CHAR16 *Config, UINTN Size);

/// Calls Visit with each opcode (and its length) of the forms packages the
/// HII database exports for Handle, until Visit returns false.
void ForEachFormOpcode (EFI_HII_HANDLE Handle, const std::function<bool (const UINT8 *Opcode, UINTN Length)> &Visit);

/// One Callback call the browser made and its answer.
struct BrowserCall {
  EFI_BROWSER_ACTION  Action;
  EFI_STATUS          Status;
};

class SetupPagesTest : public Emu::PlatformTest {
protected:
  void BeforeConstructors () override;

  /// Runs the driver entry; its resident allocations are kept.
  EFI_STATUS RunEntry ();

  /// Calls Callback once for QuestionId with one action.
  EFI_STATUS Press (UINT16 QuestionId, EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED);

  /**
    Opens the form of QuestionId, selects the question once (changing its
    value) and leaves the form, calling the Callback of the form set that
    carries it as EDK II's SetupBrowserDxe does (Presentation.c): FORM_OPEN
    and RETRIEVE when the form opens; CHANGING on the selection, then
    CHANGED unless CHANGING failed or the question is a goto (ref); and
    FORM_CLOSE. The question's opcode is read from the registered forms.
  **/
  std::vector<BrowserCall> SelectInBrowser (UINT16 QuestionId);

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
