/** @file
  Whether the platform's boot settings let an option boot: the enable byte
  of its list (UEFI or legacy), its entry's enable byte, the USB and
  removable-media switches of QZ_BootOptions, and the do-not-boot flag of
  options this system wrote.
**/
#include "BootAttemptInternal.h"
#include "DevicePathNodes.h"

namespace BootOption {

namespace {

/// Attributes bit of the application category (the boot category is 0).
constexpr UINT32  kApplicationCategory = 0x00000100;

/// The cached record of the option's list: QZ_LegacyBootOrder for a legacy
/// option, QZ_UefiBootOrder for the others; NULL while that record is
/// missing. A UEFI option never depends on the legacy record, nor a legacy
/// one on the UEFI record.
CONST PlatformBootOrder *
ListOf (
  IN CONST LoadOption  *Option
  )
{
  LoadBootSettingsCache (FALSE);
  return IsLegacyPath (Option->FilePath) ? CachedLegacyBootOrder () : CachedUefiBootOrder ();
}

/// The cached QZ_BootOptions, or NULL while it is missing.
CONST BootOptionsSetting *
BootSwitches (
  VOID
  )
{
  LoadBootSettingsCache (FALSE);
  return CachedBootOptions ();
}

} // namespace

BOOLEAN
IsOptionDisabledInList (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr)) {
    return FALSE;
  }

  CONST PlatformBootOrder  *List = ListOf (Option);
  if (List == nullptr) {
    return FALSE;
  }

  // A stored count beyond the record's entries reads as the record's size.
  UINTN  Count = List->Count;
  if (Count > kPlatformBootOrderEntries) {
    Count = kPlatformBootOrderEntries;
  }

  for (UINTN Index = 0; Index < Count; ++Index) {
    if (List->Numbers[Index] == Option->OptionNumber) {
      return (BOOLEAN)(List->EntryEnabled[Index] == 0);
    }
  }

  return FALSE;
}

BOOLEAN
IsBootPermitted (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr)) {
    return FALSE;
  }

  if ((Option->Attributes & kApplicationCategory) == 0) {
    CONST PlatformBootOrder  *List = ListOf (Option);
    if ((List == nullptr) || (List->ListEnabled == 0)) {
      return FALSE;
    }
  }

  if (IsOptionDisabledInList (Option)) {
    return FALSE;
  }

  if (IsUsbOption (Option)) {
    CONST BootOptionsSetting  *Switches = BootSwitches ();
    if ((Switches == nullptr) || (Switches->UsbStorageBoot == 0)) {
      return FALSE;
    }
  } else if (IsRemovableDeviceOption (Option)) {
    CONST BootOptionsSetting  *Switches = BootSwitches ();
    if ((Switches == nullptr) || (Switches->CdRomBoot == 0)) {
      return FALSE;
    }
  }

  if ((Option->TrailerSignature == kOptionTrailerSignature) && ((Option->VendorFlags & kVendorFlagDoNotBoot) != 0)) {
    return FALSE;
  }

  return TRUE;
}

} // namespace BootOption
