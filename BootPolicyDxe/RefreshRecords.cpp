/** @file
  Record helpers of the boot option refresh: removing a record from an
  array, path and description comparisons, the automatic-option tag, and
  deleting boot option variables.
**/
#include "BootOptionRefresh.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

// These helpers share no state: the caller owns the option array and its count and passes both in.
// The comparisons treat a null operand as no match, so records without a path, description or
// optional data need no check beforehand. Deleting an option takes its number out of the boot
// order first and erases the variable second, so that the order does not keep naming a variable
// that is gone.
VOID
RemoveRecordAt (
  IN OUT LoadOption  *Options,
  IN     UINTN       Count,
  IN     UINTN       Index
  )
{
  if ((Options == nullptr) || (Index >= Count)) {
    return;
  }

  // The release must come before the move, which overwrites this record's pointers. With Count 5
  // and Index 1, records 2 to 4 move to 1 to 3 and slot 4 is cleared.
  BootOption::ReleaseLoadOption (&Options[Index]);
  CopyMem (&Options[Index], &Options[Index + 1], (Count - Index - 1) * sizeof (LoadOption));
  // The last slot still duplicates pointers that moved down; clearing it prevents a second
  // release. The caller lowers its own count.
  ZeroMem (&Options[Count - 1], sizeof (LoadOption));
}

BOOLEAN
StartsWithBbsNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  return (BOOLEAN)((Path != nullptr) && (DevicePathType (Path) == BBS_DEVICE_PATH) &&
                   (DevicePathSubType (Path) == BBS_BBS_DP));
}

BOOLEAN
StartsWithHardDriveNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  return (BOOLEAN)((Path != nullptr) && (DevicePathType (Path) == MEDIA_DEVICE_PATH) &&
                   (DevicePathSubType (Path) == MEDIA_HARDDRIVE_DP));
}

BOOLEAN
SamePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *A,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *B
  )
{
  if ((A == nullptr) || (B == nullptr)) {
    return FALSE;
  }

  UINTN  Size = GetDevicePathSize (A);
  // Equal sizes are required first, so the byte comparison stays inside both paths.
  return (BOOLEAN)((Size != 0) && (GetDevicePathSize (B) == Size) && (CompareMem (A, B, Size) == 0));
}

BOOLEAN
SameText (
  IN CONST CHAR16  *A,
  IN CONST CHAR16  *B
  )
{
  return (BOOLEAN)((A != nullptr) && (B != nullptr) && (StrCmp (A, B) == 0));
}

BOOLEAN
CarriesAutoCreatedTag (
  IN CONST LoadOption  &Option
  )
{
  return (BOOLEAN)((Option.OptionalDataSize == sizeof (EFI_GUID)) && (Option.OptionalData != nullptr) &&
                   (CompareMem (Option.OptionalData, &kAutoCreatedOptionTag, sizeof (EFI_GUID)) == 0));
}

EFI_STATUS
DeleteVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid
  )
{
  return gRT->SetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(VendorGuid), 0, 0, nullptr);
}

VOID
BootOptionName (
  IN  UINT16   Number,
  IN  BOOLEAN  Parked,
  OUT CHAR16   (&Name)[16]
  )
{
  // The longer form takes 13 of the 16 characters, terminator included. Number 0x1A gives
  // Boot001A, or Boot0000001A when parked.
  UnicodeSPrint (Name, sizeof (Name), Parked ? u"Boot%08x"_s : u"Boot%04x"_s, static_cast<UINTN>(Number));
}

VOID
DeleteBootOption (
  IN UINT16  Number
  )
{
  EFI_STATUS  Status = BootOption::RemoveFromOptionOrder (BootOption::kBootOrderName, Number);

  // A number that was not in the order still has its variable deleted; after another failure the
  // variable stays.
  if (EFI_ERROR (Status) && (Status != EFI_NOT_FOUND)) {
    return;
  }

  CHAR16  Name[16];
  BootOptionName (Number, FALSE, Name);
  DeleteVariable (Name, &gEfiGlobalVariableGuid);
}

} // namespace BootPolicy
