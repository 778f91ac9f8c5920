/** @file
  The boot option refresh: Boot#### and BootOrder brought in step with the
  boot devices present, while a full boot is requested.
**/
#include "BootOptionRefresh.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

namespace {

/// An array of records owned until scope exit.
struct OptionList {
  LoadOption  *Records = nullptr;
  UINTN       Count    = 0;

  OptionList () = default;
  OptionList (const OptionList &) = delete;
  OptionList &operator= (const OptionList &) = delete;
  ~OptionList ()
  {
    if (Records != nullptr) {
      BootOption::ReleaseLoadOptionList (Records, Count);
    }
  }
};

/// Gives every enumerated record the automatic-option tag. Fails when a
/// record cannot take it (untagged, it would not stand for its device).
EFI_STATUS
TagEnumeratedRecords (
  IN OUT OptionList  &Enumerated
  )
{
  for (UINTN Index = 0; Index < Enumerated.Count; ++Index) {
    LoadOption  &Record = Enumerated.Records[Index];
    VOID        *Tag    = AllocateCopyPool (sizeof (kAutoCreatedOptionTag), &kAutoCreatedOptionTag);
    if (Tag == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    if (Record.OptionalData != nullptr) {
      FreePool (Record.OptionalData);
    }

    Record.OptionalData     = static_cast<UINT8 *>(Tag);
    Record.OptionalDataSize = sizeof (kAutoCreatedOptionTag);
  }

  return EFI_SUCCESS;
}

/// Options that boot a file on an enumerated device are merged;
/// automatic options whose device has gone leave BootOrder. Stops at the
/// first option that memory did not suffice to judge.
EFI_STATUS
MergeAndPrune (
  IN OUT OptionList  &Existing,
  IN OUT OptionList  &Enumerated
  )
{
  CoveredOptionSearch  Search;
  for (UINTN Index = 0; Index < Existing.Count; ++Index) {
    LoadOption  &Option = Existing.Records[Index];
    if ((Option.FilePath == nullptr) || StartsWithBbsNode (Option.FilePath) || IsReservedDescription (&Option)) {
      continue;
    }

    if (!StartsWithHardDriveNode (Option.FilePath) && !CarriesAutoCreatedTag (Option)) {
      continue;
    }

    EFI_STATUS  Status;
    if (MergeCoveredOption (Existing.Records, Existing.Count, Index, Enumerated.Records, &Enumerated.Count, &Status, Search)) {
      if (EFI_ERROR (Status)) {
        return Status;
      }

      continue;
    }

    if ((BootOption::FindLoadOptionInList (&Option, Enumerated.Records, Enumerated.Count, TRUE) == BootOption::kNoLoadOptionIndex) &&
        ((Option.VendorFlags & BootOption::kVendorFlagPlatformManaged) == 0) &&
        (Option.OptionNumber < BootOption::LOAD_OPTION_UNASSIGNED))
    {
      // Out of the order only: the Boot#### stays.
      BootOption::RemoveFromOptionOrder (BootOption::kBootOrderName, static_cast<UINT16>(Option.OptionNumber));
    }
  }

  return EFI_SUCCESS;
}

/// Platform-managed options whose device now describes itself
/// differently take the new description.
VOID
RenameOptions (
  IN OUT OptionList        &Existing,
  IN     CONST OptionList  &Enumerated
  )
{
  for (UINTN DeviceIndex = 0; DeviceIndex < Enumerated.Count; ++DeviceIndex) {
    CONST LoadOption  &Device = Enumerated.Records[DeviceIndex];
    for (UINTN Index = 0; Index < Existing.Count; ++Index) {
      LoadOption  &Option = Existing.Records[Index];
      // The flag and field tests first: most options fail one of them.
      if (((Option.VendorFlags & BootOption::kVendorFlagPlatformManaged) == 0) ||
          ((Option.VendorFlags & BootOption::kVendorFlagNoReconcile) != 0) ||
          ((Option.VendorFlags & BootOption::kVendorFlagKindMask) != (Device.VendorFlags & BootOption::kVendorFlagKindMask)) ||
          (Option.OptionType != Device.OptionType) ||
          (Option.Attributes != Device.Attributes) ||
          (Option.OptionalDataSize != Device.OptionalDataSize) ||
          (Option.FilePath == nullptr) || (Option.Description == nullptr) ||
          SameText (Option.Description, Device.Description) ||
          !SamePath (Option.FilePath, Device.FilePath) ||
          ((Option.OptionalDataSize != 0) && (CompareMem (Option.OptionalData, Device.OptionalData, Option.OptionalDataSize) != 0)) ||
          IsReservedDescription (&Option))
      {
        continue;
      }

      CHAR16  *Description = static_cast<CHAR16 *>(AllocateCopyPool (StrSize (Device.Description), Device.Description));
      if (Description != nullptr) {
        FreePool (Option.Description);
        Option.Description = Description;
        if (Option.OptionNumber < BootOption::LOAD_OPTION_UNASSIGNED) {
          BootOption::WriteLoadOptionVariable (&Option);
        }
      }

      break;
    }
  }
}

/// A new option for every device no existing option stands for, all added
/// with one read and one write of BootOrder.
EFI_STATUS
AddNewOptions (
  IN OUT OptionList        &Enumerated,
  IN     CONST OptionList  &Existing
  )
{
  if (Enumerated.Count == 0) {
    return EFI_SUCCESS;
  }

  Cxx::PoolPtr<LoadOption *>  New{static_cast<LoadOption **>(AllocatePool (Enumerated.Count * sizeof (LoadOption *)))};
  if (!New) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN  NewCount = 0;
  for (UINTN Index = 0; Index < Enumerated.Count; ++Index) {
    LoadOption  &Device = Enumerated.Records[Index];
    if (BootOption::FindLoadOptionInList (&Device, Existing.Records, Existing.Count, TRUE) == BootOption::kNoLoadOptionIndex) {
      New.Get ()[NewCount++] = &Device;
    }
  }

  return (NewCount == 0) ? EFI_SUCCESS : BootOption::AddLoadOptionVariables (New.Get (), NewCount);
}

} // namespace

EFI_STATUS
RefreshBootOptions (
  VOID
  )
{
  VOID        *Marker = nullptr;
  EFI_STATUS  Status  = gBS->LocateProtocol (&gQzFullBootRequestMarkerGuid, nullptr, &Marker);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // A device list that memory did not suffice to make would show present
  // devices as gone: the refresh then changes nothing.
  OptionList  Enumerated;
  Enumerated.Records = EnumerateBootDevices (&Enumerated.Count, &Status);
  if (!EFI_ERROR (Status)) {
    Status = TagEnumeratedRecords (Enumerated);
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The options are read once; only a reconcile that changed variables
  // makes them read again.
  OptionList  Existing;
  Existing.Records = BootOption::CollectBootOptions (&Existing.Count, &Status);
  if (!EFI_ERROR (Status) && ReconcileManagedOptions (Existing.Records, Existing.Count, Enumerated.Records, Enumerated.Count)) {
    BootOption::ReleaseLoadOptionList (Existing.Records, Existing.Count);
    Existing.Records = BootOption::CollectBootOptions (&Existing.Count, &Status);
  }

  if (EFI_ERROR (Status)) {
    // Without the existing options every device would look new.
    return Status;
  }

  Status = MergeAndPrune (Existing, Enumerated);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN Index = 0; Index < Existing.Count; ++Index) {
    if ((Existing.Records[Index].VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0) {
      Existing.Records[Index].Attributes = LOAD_OPTION_ACTIVE;
    }
  }

  RenameOptions (Existing, Enumerated);
  Status = AddNewOptions (Enumerated, Existing);

  // Release both lists before the legacy options are refreshed.
  BootOption::ReleaseLoadOptionList (Enumerated.Records, Enumerated.Count);
  Enumerated.Records = nullptr;
  BootOption::ReleaseLoadOptionList (Existing.Records, Existing.Count);
  Existing.Records = nullptr;

  BootOption::RefreshThroughLegacyHook ();
  return Status;
}

} // namespace BootPolicy
