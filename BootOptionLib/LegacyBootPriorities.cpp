/** @file
  The legacy boot: the BBS boot priorities written from the platform's boot
  settings and the boot order just before LegacyBoot, the option to boot
  first and the members of its group right behind it.
**/
#include "LegacyBootInternal.h"
#include "OptionVariableInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

/// The copy of QZ_LegacyBootOrder the enable test reads: loaded on first
/// use and kept for the life of the module.
struct LegacyOrderCopy {
  // Set once a read was attempted, even if it failed.
  BOOLEAN            Loaded;
  // Set only when the read succeeded and Record holds the stored order.
  BOOLEAN            Present;
  PlatformBootOrder  Record;
};

// Constant-initialized, so it is valid without any constructor having run before first use.
constinit LegacyOrderCopy  mLegacyOrder = {};

CONST PlatformBootOrder *
KeptLegacyOrder (
  VOID
  )
{
  if (!mLegacyOrder.Loaded) {
    // Set before the read, so a missing variable is looked up once and then counts as missing for
    // good. A later change of the variable is not seen here either.
    mLegacyOrder.Loaded = TRUE;
    VOID   *Buffer = nullptr;
    UINTN  Size    = 0;
    if (!EFI_ERROR (ReadVariable (kLegacyBootOrderVariableName, &gQzPlatformVariableGuid, &Buffer, &Size))) {
      // Bytes past the stored size read as 0.
      CopyMem (&mLegacyOrder.Record, Buffer, (Size < sizeof (PlatformBootOrder)) ? Size : sizeof (PlatformBootOrder));
      mLegacyOrder.Present = TRUE;
      FreePool (Buffer);
    }
  }

  return mLegacyOrder.Present ? &mLegacyOrder.Record : nullptr;
}

// MAX_UINT16 stands for an option without a usable BBS node.
UINT16
NodeDeviceType (
  IN CONST LoadOption  &Option
  )
{
  CONST BBS_BBS_DEVICE_PATH  *Node = LegacyNodeOf (Option.FilePath);
  return (Node == nullptr) ? MAX_UINT16 : ReadUnaligned16 (&Node->DeviceType);
}

/// TRUE when the settings let BBS entry Index boot (its priority is set to
/// "do not boot" otherwise).
BOOLEAN
EntryMayBoot (
  IN CONST BBS_TABLE  &Entry,
  IN UINT16           Index
  )
{
  // Index 17 is a USB entry too but lies outside this range, so the storage setting does not
  // affect it. The setting is tested before IsBootableCdImage, which needs the medium, so a
  // disabled class costs no device access.
  if ((Index >= kFirstUsbStorageIndex) && (Index <= kLastUsbIndex)) {
    return (BOOLEAN)(LoadBootSettingsCache (FALSE) && (CachedBootOptions ()->UsbStorageBoot != 0) &&
                     ((Index != kUsbCdIndex) || IsBootableCdImage (&Entry, TRUE)) && IsLegacyEntryEnabled (Index));
  }

  // Reached by CD-ROM entries outside 18..20; they depend on their own setting and are probed as
  // non-USB devices.
  if (Entry.DeviceType == BBS_CDROM) {
    return (BOOLEAN)(LoadBootSettingsCache (FALSE) && (CachedBootOptions ()->CdRomBoot != 0) &&
                     IsBootableCdImage (&Entry, FALSE) && IsLegacyEntryEnabled (Index));
  }

  return IsLegacyEntryEnabled (Index);
}

VOID
ResetPriorities (
  IN OUT BBS_TABLE  *Table,
  IN UINT16         Count
  )
{
  for (UINT16 Index = 0; Index < Count; ++Index) {
    BBS_TABLE  &Entry = Table[Index];
    // An entry marked 0xFFFC, 0xFFFD or 0xFFFF keeps its mark, unless it is a CD-ROM, which is
    // judged again on each call. Numbers left from an earlier boot attempt are not in this set and
    // get replaced below.
    BOOLEAN    Fixed  = (BOOLEAN)((Entry.BootPriority == BBS_DO_NOT_BOOT_FROM) || (Entry.BootPriority == BBS_LOWEST_PRIORITY) ||
                                  (Entry.BootPriority == BBS_IGNORE_ENTRY));
    if (Fixed && (Entry.DeviceType != BBS_CDROM)) {
      continue;
    }

    Entry.BootPriority = EntryMayBoot (Entry, Index) ? BBS_UNPRIORITIZED_ENTRY : BBS_DO_NOT_BOOT_FROM;
  }
}

/// The usable BBS entry an option names that has no priority yet, or NULL.
/// After ResetPriorities every usable entry is unprioritized; one with a
/// priority below 0xFFFC got it earlier in this pass (BootNext naming an
/// option BootOrder lists too, a number listed twice) and keeps it, so the
/// priorities handed out stay 0, 1, 2, ... in the order of first mention.
BBS_TABLE *
UsableEntryOf (
  IN CONST LoadOption  &Option,
  IN BBS_TABLE         *Table,
  IN UINT16            Count
  )
{
  UINT16  Index = LegacyIndexOf (Option);
  if ((LegacyNodeOf (Option.FilePath) == nullptr) || (Index >= Count) || !IsUsableBbsEntry (Table[Index]) ||
      (Table[Index].BootPriority != BBS_UNPRIORITIZED_ENTRY))
  {
    return nullptr;
  }

  return &Table[Index];
}

} // namespace

// Entries are enabled by default: the answer is FALSE only when an option listed in the stored
// order names this index and is switched off there.
BOOLEAN
IsLegacyEntryEnabled (
  IN UINT16  Index
  )
{
  CONST PlatformBootOrder  *Order = KeptLegacyOrder ();
  if (Order == nullptr) {
    return TRUE;
  }

  // The count comes from stored data, so it is limited to the size of the arrays it indexes.
  UINTN  Count = (Order->Count < kPlatformBootOrderEntries) ? Order->Count : kPlatformBootOrderEntries;
  for (UINTN Entry = 0; Entry < Count; ++Entry) {
    LoadOption  Option{};
    // A number whose Boot#### cannot be read is skipped and does not end the search.
    if (EFI_ERROR (ReadBootOptionByNumber (Order->Numbers[Entry], &Option))) {
      continue;
    }

    BOOLEAN  Names = (BOOLEAN)((LegacyNodeOf (Option.FilePath) != nullptr) && (LegacyIndexOf (Option) == Index));
    // Names is computed beforehand because the release ends the life of the path and data it is
    // derived from.
    ReleaseLoadOption (&Option);
    if (Names) {
      return (BOOLEAN)(Order->EntryEnabled[Entry] != 0);
    }
  }

  return TRUE;
}

EFI_STATUS
RemoveOptionFromList (
  IN OUT LoadOption  *Options,
  IN OUT UINTN       *Count,
  IN UINTN           Index
  )
{
  if ((Options == nullptr) || (Count == nullptr) || (Index >= *Count)) {
    return EFI_INVALID_PARAMETER;
  }

  // The status is only reported; the entry leaves the list even when the release fails.
  EFI_STATUS  Status = ReleaseLoadOption (&Options[Index]);
  // Moves the later options down as raw bytes, so they keep owning their buffers. With 5 options
  // and Index 1, three are moved.
  CopyMem (&Options[Index], &Options[Index + 1], (*Count - Index - 1) * sizeof (LoadOption));
  --*Count;
  // The last slot still holds the same pointers as the slot before it after the move; clearing it
  // keeps them from being released twice.
  ZeroMem (&Options[*Count], sizeof (LoadOption));
  return Status;
}

// Numbers the remaining members of Key's group in list order and takes them out of Options, so
// that the caller's walk does not number them again. Count and NextPriority are updated in place.
EFI_STATUS
PrioritizeLegacyGroup (
  IN CONST LoadOption  *Key,
  IN OUT LoadOption    *Options,
  IN OUT UINTN         *Count,
  IN OUT UINT16        *NextPriority,
  IN OUT BBS_TABLE     *Table,
  IN UINT16            BbsCount
  )
{
  if ((Key == nullptr) || (Options == nullptr) || (Count == nullptr) || (NextPriority == nullptr) || (Table == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Key->VendorFlags & kVendorFlagNoReconcile) != 0) {
    return EFI_NOT_FOUND;
  }

  UINT16  KeyIndex = LegacyIndexOf (*Key);
  // Position advances only when an option is kept, because a removal brings the next option into
  // the same slot.
  for (UINTN Position = 0; Position < *Count;) {
    LoadOption  &Member = Options[Position];
    BBS_TABLE   *Entry  = UsableEntryOf (Member, Table, BbsCount);
    // A member must be platform managed, not excluded from reconciling, and equal to Key in the
    // group bits. An option naming Key's own BBS index is passed over, as that entry already has
    // its number.
    if ((Entry == nullptr) ||
        ((Member.VendorFlags & (kVendorFlagPlatformManaged | kVendorFlagNoReconcile)) != kVendorFlagPlatformManaged) ||
        ((Member.VendorFlags & kLegacyGroupMask) != (Key->VendorFlags & kLegacyGroupMask)) || (LegacyIndexOf (Member) == KeyIndex))
    {
      ++Position;
      continue;
    }

    Entry->BootPriority = (*NextPriority)++;
    RemoveOptionFromList (Options, Count, Position);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
PrepareLegacyBootPriorities (
  IN CONST LoadOption  *Option
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  BBS_TABLE                 *Table      = nullptr;
  UINT16                    BbsCount    = 0;
  EFI_STATUS                Status      = GetBbsTable (&LegacyBios, &Table, &BbsCount);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // Must come before any use of UsableEntryOf: it clears old numbers and applies the settings, and
  // that state decides which entries are usable.
  ResetPriorities (Table, BbsCount);

  UINTN       Count   = 0;
  LoadOption  *Options = CollectBootOptions (&Count);
  if (Options == nullptr) {
    return EFI_NOT_FOUND;
  }

  UINT16      Next   = 0;
  EFI_STATUS  Result = EFI_NOT_FOUND;
  if (LegacyNodeOf (Option->FilePath) != nullptr) {
    BBS_TABLE  *Entry = UsableEntryOf (*Option, Table, BbsCount);
    UINT16     Type   = NodeDeviceType (*Option);
    // The index alone could now belong to another device, so the device type in the option's node
    // must also agree with the table.
    if ((Entry == nullptr) || (Entry->DeviceType != Type)) {
      ReleaseLoadOptionList (Options, Count);
      return EFI_NOT_FOUND;
    }

    // The chosen option gets priority 0, the first to boot.
    Entry->BootPriority = Next++;
    Result              = EFI_SUCCESS;
    for (UINTN Position = 0; Position < Count; ++Position) {
      if ((LegacyNodeOf (Options[Position].FilePath) != nullptr) && (LegacyIndexOf (Options[Position]) == LegacyIndexOf (*Option)) &&
          (NodeDeviceType (Options[Position]) == Type))
      {
        // Taken out of the list so that the loop below does not give its entry a second, later
        // number. The group follows at once and thus receives 1, 2 and so on.
        RemoveOptionFromList (Options, &Count, Position);
        if ((Option->VendorFlags & kVendorFlagPlatformManaged) != 0) {
          PrioritizeLegacyGroup (Option, Options, &Count, &Next, Table, BbsCount);
        }

        break;
      }
    }
  }

  // Numbers everything left in boot order, each group pulled up behind its first member. With 0
  // already given and A (group 1), B (group 2), C (group 1) left, A gets 1, C gets 2 and B gets 3.
  for (UINTN Position = 0; Position < Count;) {
    BBS_TABLE  *Entry = UsableEntryOf (Options[Position], Table, BbsCount);
    if (Entry == nullptr) {
      ++Position;
      continue;
    }

    Entry->BootPriority = Next++;
    //
    // The group key outlives the option it comes from.
    //
    UINT16      KeyIndex = LegacyIndexOf (Options[Position]);
    // Key borrows the local KeyIndex as its data, so it must never be passed to ReleaseLoadOption.
    // It carries just the flags and the index, which is all PrioritizeLegacyGroup reads from a
    // key.
    LoadOption  Key{};
    Key.VendorFlags      = Options[Position].VendorFlags;
    Key.OptionalData     = reinterpret_cast<UINT8 *>(&KeyIndex);
    Key.OptionalDataSize = sizeof (KeyIndex);
    RemoveOptionFromList (Options, &Count, Position);
    if ((Key.VendorFlags & kVendorFlagPlatformManaged) != 0) {
      PrioritizeLegacyGroup (&Key, Options, &Count, &Next, Table, BbsCount);
    }
  }

  ReleaseLoadOptionList (Options, Count);
  // For an option that is not a legacy one the table has been numbered all the same, but the
  // result stays EFI_NOT_FOUND and BootLegacyOption does not boot.
  return Result;
}

EFI_STATUS
BootLegacyOption (
  IN LoadOption  *Option
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_STATUS  Status = gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios));
  if (EFI_ERROR (Status)) {
    // Any failure to find the protocol is reported as unsupported, both in the option and as the
    // return value.
    Option->Status = EFI_UNSUPPORTED;
    return EFI_UNSUPPORTED;
  }

  Status = PrepareLegacyBootPriorities (Option);
  if (!EFI_ERROR (Status)) {
    // The cast relies on the preparation above, which succeeds only when FilePath begins with a
    // BBS node.
    Status = LegacyBios->LegacyBoot (LegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Option->FilePath),
               Option->OptionalDataSize, Option->OptionalData);
  }

  Option->Status = Status;
  return Status;
}

} // namespace BootOption
