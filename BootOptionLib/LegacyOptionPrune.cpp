/** @file
  Keeping the stored legacy boot options in step with the BBS table: disks
  that moved to another BBS index keep their option, options of devices that
  are gone are deleted (also from QZ_LegacyBootOrder), and grouped options
  of the platform are parked or brought back.
**/
#include "LegacyBootInternal.h"
#include "OptionVariableInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// A BootOrder copy in pool, freed when it goes.
struct BootOrderCopy {
  Cxx::PoolPtr<UINT16>  Numbers;
  UINTN                 Size = 0;   ///< bytes
  EFI_STATUS            Status;     ///< of the read: EFI_NOT_FOUND without a BootOrder

  BootOrderCopy ()
  {
    VOID  *Buffer = nullptr;
    Status = ReadVariable (kBootOrderName, &gEfiGlobalVariableGuid, &Buffer, &Size);
    if (!EFI_ERROR (Status)) {
      Numbers.Reset (static_cast<UINT16 *>(Buffer));
      Size &= ~(UINTN)1;
    } else {
      Size = 0;
    }
  }

  UINTN  Count () const { return Size / sizeof (UINT16); }
  // There is no range check; the caller keeps Index below Count.
  UINT16 operator[] (UINTN Index) const { return Numbers.Get ()[Index]; }
};

/// A stored option read by number, released when it goes.
struct StoredOption {
  LoadOption  Option{};
  EFI_STATUS  Status;   ///< of the read
  BOOLEAN     Read;

  explicit StoredOption (UINT16 Number) : Status (ReadBootOptionByNumber (Number, &Option)), Read ((BOOLEAN)!EFI_ERROR (Status)) {}
  ~StoredOption ()
  {
    if (Read) {
      ReleaseLoadOption (&Option);
    }
  }
  StoredOption (const StoredOption &) = delete;
  StoredOption &operator= (const StoredOption &) = delete;
};

BOOLEAN
BootVariableExists (
  IN UINT16  Number
  )
{
  CHAR16  Name[kOptionNameChars];
  FormatOptionName (Name, LoadOptionType::Boot, Number);
  UINTN       Size   = 0;
  // Asking with size 0 and no buffer fetches no data: a variable with content answers
  // EFI_BUFFER_TOO_SMALL. This tells a missing variable from one that exists but cannot be parsed
  // as a load option.
  EFI_STATUS  Status = gRT->GetVariable (Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr);
  return (BOOLEAN)((Status == EFI_BUFFER_TOO_SMALL) || !EFI_ERROR (Status));
}

EFI_STATUS
DeleteBootVariable (
  IN UINT16  Number
  )
{
  CHAR16  Name[kOptionNameChars];
  FormatOptionName (Name, LoadOptionType::Boot, Number);
  // Writing with size 0 and no data deletes the variable.
  return WriteVariable (Name, &gEfiGlobalVariableGuid, 0, nullptr);
}

/// The first New option that matches Stored in the mode, or NULL.
CONST LoadOption *
FindNewMatch (
  IN CONST LoadOption  &Stored,
  IN CONST LoadOption  *New,
  IN UINTN             Count,
  IN LegacyMatch       Mode
  )
{
  // Stored is passed as the first option, so it is the stored path that the new one has to cover.
  // A null list simply gives no match.
  for (UINTN Index = 0; (New != nullptr) && (Index < Count); ++Index) {
    if (CompareLegacyOptions (&Stored, &New[Index], Mode)) {
      return &New[Index];
    }
  }

  return nullptr;
}

/// Gives the stored option the new option's optional data (its BBS index)
/// and writes it back when it has a number: the status of that write.
EFI_STATUS
TakeNewIndex (
  IN OUT LoadOption    &Stored,
  IN CONST LoadOption  &New
  )
{
  if (Stored.OptionalDataSize != New.OptionalDataSize) {
    return EFI_SUCCESS;
  }

  CopyMem (Stored.OptionalData, New.OptionalData, New.OptionalDataSize);
  if (Stored.OptionNumber <= MAX_UINT16) {
    return WriteLoadOptionVariable (&Stored);
  }

  return EFI_SUCCESS;
}

/// TRUE when the stored legacy option at the BBS entry is still the device
/// this entry holds now.
BOOLEAN
StillPresent (
  IN CONST LoadOption  &Stored,
  IN CONST BBS_TABLE   *Table,
  IN UINT16            BbsCount
  )
{
  UINT16  Index = LegacyIndexOf (Stored);
  if (Index >= BbsCount) {
    return FALSE;
  }

  CONST BBS_TABLE            &Entry      = Table[Index];
  CONST BBS_BBS_DEVICE_PATH  *StoredNode = LegacyNodeOf (Stored.FilePath);
  UINT16                     StoredType  = ReadUnaligned16 (&StoredNode->DeviceType);
  BOOLEAN                    Network     = (BOOLEAN)((StoredType == BBS_EMBED_NETWORK) && (Entry.DeviceType == BBS_EMBED_NETWORK));
  CHAR16                     Description[kLegacyDescriptionSize / sizeof (CHAR16)];
  BuildLegacyDescription (&Entry, sizeof (Description), Description);
  BOOLEAN  Matches = (BOOLEAN)(Network || ((Stored.Description != nullptr) && (StrCmp (Stored.Description, Description) == 0)));
  if ((Entry.BootPriority == BBS_IGNORE_ENTRY) || (Entry.BootPriority == BBS_DO_NOT_BOOT_FROM) ||
      (Entry.DeviceType != StoredType) || !Matches)
  {
    return FALSE;
  }

  LoadOption  Fresh{};
  EFI_STATUS  Status = BuildLegacyBootOption (&Fresh, &Entry, Index);
  if (EFI_ERROR (Status)) {
    // Nothing to compare with: the device is not there any more, unless
    // memory ran out (the option is then kept).
    return (BOOLEAN)(Status == EFI_OUT_OF_RESOURCES);
  }

  UINTN    StoredSize = GetDevicePathSize (Stored.FilePath);
  UINTN    FreshSize  = GetDevicePathSize (Fresh.FilePath);
  BOOLEAN  Same       = FALSE;
  if (Network) {
    CONST EFI_DEVICE_PATH_PROTOCOL  *StoredRest = NextDevicePathNode (Stored.FilePath);
    CONST EFI_DEVICE_PATH_PROTOCOL  *FreshRest  = NextDevicePathNode (Fresh.FilePath);
    UINTN                           RestSize    = GetDevicePathSize (StoredRest);
    Same = (BOOLEAN)((RestSize == GetDevicePathSize (FreshRest)) && (CompareMem (StoredRest, FreshRest, RestSize) == 0));
  } else {
    Same = (BOOLEAN)((FreshSize >= StoredSize) && (CompareMem (Stored.FilePath, Fresh.FilePath, StoredSize) == 0));
  }

  ReleaseLoadOption (&Fresh);
  return Same;
}

} // namespace

// Edits only the caller's copy of BootOrder; the caller has to write it back. BootOrder and Size
// may be null when there is no copy to edit. The returned status is that of the variable's
// deletion alone, and the order lists are edited whatever it is.
EFI_STATUS
DeleteLegacyOption (
  IN     UINT16  OptionNumber,
  IN OUT UINT16  *BootOrder,
  IN OUT UINTN   *Size
  )
{
  EFI_STATUS  Status = DeleteBootVariable (OptionNumber);
  if ((BootOrder != nullptr) && (Size != nullptr)) {
    UINTN  Count = *Size / sizeof (UINT16);
    for (UINTN Index = 0; Index < Count; ++Index) {
      if (BootOrder[Index] == OptionNumber) {
        // Closes the gap by moving the tail down: removing index 1 of 4 numbers moves 2 numbers, 4
        // bytes. CopyMem allows the overlap, and for the last number the length is 0.
        CopyMem (&BootOrder[Index], &BootOrder[Index + 1], (Count - Index - 1) * sizeof (UINT16));
        *Size -= sizeof (UINT16);
        break;
      }
    }
  }

  DropFromPlatformBootOrder (kLegacyBootOrderVariableName, OptionNumber);
  return Status;
}

EFI_STATUS
ReconcileDiskLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  )
{
  if ((New == nullptr) || (Count == 0)) {
    return EFI_SUCCESS;
  }

  // An option that could not be read or reindexed for lack of memory stays
  // at its old index, and the prune would then take it for gone.
  BootOrderCopy  Order;
  if (Order.Status == EFI_OUT_OF_RESOURCES) {
    return Order.Status;
  }

  for (UINTN Position = 0; Position < Order.Count (); ++Position) {
    UINT16        Number = Order[Position];
    StoredOption  Stored (Number);
    UINT16        Index = Stored.Read ? LegacyIndexOf (Stored.Option) : MAX_UINT16;
    if (Stored.Status == EFI_OUT_OF_RESOURCES) {
      return Stored.Status;
    }

    if (!Stored.Read || ((Stored.Option.VendorFlags & kVendorFlagPlatformManaged) != 0) ||
        (LegacyNodeOf (Stored.Option.FilePath) == nullptr) || (Index < kFirstReindexedDisk) || (Index > kLastReindexedDisk))
    {
      continue;
    }

    if (FindNewMatch (Stored.Option, New, Count, LegacyMatch::Exact) != nullptr) {
      continue;
    }

    CONST LoadOption  *Moved = FindNewMatch (Stored.Option, New, Count, LegacyMatch::Moved);
    if (Moved != nullptr) {
      EFI_STATUS  Status = TakeNewIndex (Stored.Option, *Moved);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    } else if (!EFI_ERROR (RemoveOptionNumber (Number, LoadOptionType::Boot))) {
      DeleteBootVariable (Number);
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
PruneStaleLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  BBS_TABLE                 *Table      = nullptr;
  UINT16                    BbsCount    = 0;
  EFI_STATUS                Status      = GetBbsTable (&LegacyBios, &Table, &BbsCount);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  BootOrderCopy  Order;
  if (Order.Status == EFI_OUT_OF_RESOURCES) {
    // Written back without the numbers it holds, BootOrder would lose them.
    return Order.Status;
  }

  // A disk left at its old index would be deleted as gone below.
  Status = ReconcileDiskLegacyOptions (New, Count);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT16  *Numbers = Order.Numbers.Get ();
  for (UINTN Position = 0; Position < Order.Count ();) {
    UINT16        Number = Numbers[Position];
    StoredOption  Stored (Number);
    if (Stored.Read && ((Stored.Option.VendorFlags & kVendorFlagPlatformManaged) != 0)) {
      ++Position;
      continue;
    }

    if (!Stored.Read) {
      if (!BootVariableExists (Number)) {
        DeleteLegacyOption (Number, Numbers, &Order.Size);
      } else {
        ++Position;
      }

      continue;
    }

    if ((LegacyNodeOf (Stored.Option.FilePath) == nullptr) || StillPresent (Stored.Option, Table, BbsCount)) {
      ++Position;
      continue;
    }

    DeleteLegacyOption (Number, Numbers, &Order.Size);
  }

  if (Order.Status == EFI_NOT_FOUND) {
    // No BootOrder, nothing deleted from it: nothing to write.
    return EFI_SUCCESS;
  }

  return WriteVariable (kBootOrderName, &gEfiGlobalVariableGuid, Order.Size, Numbers);
}

EFI_STATUS
SyncGroupedLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  )
{
  //
  // Network devices that moved to another BBS index keep their option.
  //
  {
    BootOrderCopy  Order;
    if (Order.Status == EFI_OUT_OF_RESOURCES) {
      return Order.Status;
    }

    for (UINTN Position = 0; Position < Order.Count (); ++Position) {
      StoredOption  Stored (Order[Position]);
      UINT16        Index = Stored.Read ? LegacyIndexOf (Stored.Option) : MAX_UINT16;
      if (Stored.Status == EFI_OUT_OF_RESOURCES) {
        return Stored.Status;
      }

      if (!Stored.Read || (LegacyNodeOf (Stored.Option.FilePath) == nullptr) || (Index < kFirstNetworkIndex) ||
          (Index > kLastNetworkIndex))
      {
        continue;
      }

      CONST LoadOption  *Moved = FindNewMatch (Stored.Option, New, Count, LegacyMatch::Moved);
      EFI_STATUS        Status = (Moved != nullptr) ? TakeNewIndex (Stored.Option, *Moved) : EFI_SUCCESS;
      if (EFI_ERROR (Status)) {
        // Left at its old index, the option would be deleted as gone.
        return Status;
      }
    }
  }

  //
  // Grouped options whose device is not in the table: an active one comes
  // back from its parked copy, an inactive one goes.
  //
  BootOrderCopy  Walked;
  BootOrderCopy  Edited;
  BOOLEAN        Changed = FALSE;
  for (UINTN Position = 0; Position < Walked.Count (); ++Position) {
    UINT16        Number = Walked[Position];
    StoredOption  Stored (Number);
    if (!Stored.Read || (LegacyNodeOf (Stored.Option.FilePath) == nullptr) ||
        ((Stored.Option.VendorFlags & (kVendorFlagPlatformManaged | kVendorFlagNoReconcile)) != kVendorFlagPlatformManaged) ||
        (FindNewMatch (Stored.Option, New, Count, LegacyMatch::Exact) != nullptr))
    {
      continue;
    }

    if ((Stored.Option.Attributes & LOAD_OPTION_ACTIVE) != 0) {
      CHAR16  ParkedName[kOptionNameChars];
      UnicodeSPrint (ParkedName, sizeof (ParkedName), u"Boot%08x"_s, (UINTN)Number);
      VOID   *Parked = nullptr;
      UINTN  Size    = 0;
      if (!EFI_ERROR (ReadVariable (ParkedName, &gQzPlatformVariableGuid, &Parked, &Size))) {
        CHAR16  Name[kOptionNameChars];
        FormatOptionName (Name, LoadOptionType::Boot, Number);
        if (!EFI_ERROR (WriteVariable (Name, &gEfiGlobalVariableGuid, Size, Parked))) {
          WriteVariable (ParkedName, &gQzPlatformVariableGuid, 0, nullptr);
        }

        FreePool (Parked);
      }
    } else if ((Edited.Numbers.Get () != nullptr) && !EFI_ERROR (DeleteLegacyOption (Number, Edited.Numbers.Get (), &Edited.Size))) {
      Changed = TRUE;
    }
  }

  if (Changed) {
    WriteVariable (kBootOrderName, &gEfiGlobalVariableGuid, Edited.Size, Edited.Numbers.Get ());
  }

  return EFI_SUCCESS;
}

} // namespace BootOption
