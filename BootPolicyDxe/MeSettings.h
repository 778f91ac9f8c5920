/** @file
  What the ME drivers tell this driver: the ME settings entry with the ME
  request flags, the MeBiosExtensionSetup copy, the remote-management policy
  record and whether the ME is ready for the hot keys.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Guid/MeAmtData.h>

namespace BootPolicy {

//
// ---- ME settings entry and request flags.
//

/// Finds the ME settings entry in the ME settings table once and keeps it.
/// EFI_UNSUPPORTED without the table; EFI_NOT_FOUND when the table holds no
/// well-formed entry of that GUID within its stated length.
EFI_STATUS
LocateMeSettingsEntry (
  VOID
  );

/// Clears the Clear bits, then sets the Set bits of the ME request flags;
/// changes nothing and fails as LocateMeSettingsEntry does without the entry.
EFI_STATUS
UpdateMeRequestFlags (
  IN UINT32  Clear,
  IN UINT32  Set
  );

//
// ---- MeBiosExtensionSetup copy, policy record and ME readiness.
//

/// Bytes of MeBiosExtensionSetup this driver reads.
inline constexpr UINTN  kMebxSerialOverLanByte = 10;   ///< bit 0: serial-over-LAN console
inline constexpr UINTN  kMebxOfferCiraByte     = 13;   ///< 1: offer F4 in the prompt

/// Remote-management policy record: byte 0x1C bit 0 allows the hot keys;
/// the record holds at least the fields up to the word at 0x22.
inline constexpr UINTN  kPolicyHotkeysByte     = 0x1C;
inline constexpr UINTN  kPolicyRecordMinimum   = 0x24;

/// Reads MeBiosExtensionSetup; FALSE when it cannot be read as this layout.
BOOLEAN
ReadMebxSetup (
  OUT UINT8  (&Setup)[QZ_ME_BIOS_EXTENSION_SETUP_SIZE]
  );

/// Copies MeBiosExtensionSetup into the module state once, when the ME
/// settings entry is known.
VOID
ReadMebxSetupCopy (
  VOID
  );

/// The remote-management policy record's data, found once in the HOB list;
/// EFI_UNSUPPORTED without it.
EFI_STATUS
LocateRemoteManagementPolicy (
  OUT CONST UINT8  **Record
  );

/// TRUE when remote management is available on this platform and the ME
/// reports its normal mode.
BOOLEAN
IsMeReady (
  VOID
  );

/// The hot keys' shared precondition: no serial-over-LAN console, no request
/// query 8, the policy record allows hot keys and the ME is ready.
BOOLEAN
HotkeysAvailable (
  VOID
  );

} // namespace BootPolicy
