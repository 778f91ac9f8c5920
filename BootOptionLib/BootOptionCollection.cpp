/** @file
  Boot options as a list: collecting BootNext and BootOrder, finding a
  record in a list and finding the Boot#### equal to a record (among the
  ordered options, or among every Boot#### stored).
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

BOOLEAN
SameDescription (
  IN CONST CHAR16  *A,
  IN CONST CHAR16  *B
  )
{
  return (BOOLEAN)(StrCmp ((A != nullptr) ? A : u""_s, (B != nullptr) ? B : u""_s) == 0);
}

/// The file paths are equal over the key's path size KeySize (equal bytes
/// there, end node included, means equal paths). Other's node headers are
/// checked against Key's first, so that a shorter path is never read past
/// its end; then the bytes are compared at once.
BOOLEAN
SameFilePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Key,
  IN UINTN                           KeySize,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Other
  )
{
  if ((Key == nullptr) || (Other == nullptr)) {
    return (BOOLEAN)(Key == Other);
  }

  if (KeySize == 0) {
    return FALSE;
  }

  // Key is well formed (its size is not 0): every node is at least a header
  // long, and equal headers give Other's node the same length.
  CONST UINT8  *KeyBytes   = reinterpret_cast<CONST UINT8 *>(Key);
  CONST UINT8  *OtherBytes = reinterpret_cast<CONST UINT8 *>(Other);
  UINTN        LastNode    = 0;
  UINTN        EndNode     = 0;
  for (UINTN At = 0; At < KeySize; At += KeyBytes[At + 2] | (KeyBytes[At + 3] << 8)) {
    if ((KeyBytes[At] != OtherBytes[At]) || (KeyBytes[At + 1] != OtherBytes[At + 1]) ||
        (KeyBytes[At + 2] != OtherBytes[At + 2]) || (KeyBytes[At + 3] != OtherBytes[At + 3]))
    {
      return FALSE;
    }

    LastNode = EndNode;
    EndNode  = At;
  }

  // Paths of devices of one kind differ mostly in their last node (the
  // port, the address): its bytes are compared first.
  for (UINTN At = LastNode; At < EndNode; ++At) {
    if (KeyBytes[At] != OtherBytes[At]) {
      return FALSE;
    }
  }

  return (BOOLEAN)(CompareMem (Key, Other, KeySize) == 0);
}

BOOLEAN
SameOptionalData (
  IN CONST LoadOption  &A,
  IN CONST LoadOption  &B
  )
{
  if (A.OptionalDataSize != B.OptionalDataSize) {
    return FALSE;
  }

  return (BOOLEAN)((A.OptionalDataSize == 0) ||
                   ((A.OptionalData != nullptr) && (B.OptionalData != nullptr) &&
                    (CompareMem (A.OptionalData, B.OptionalData, A.OptionalDataSize) == 0)));
}

} // namespace

UINTN
FindLoadOptionInList (
  IN CONST LoadOption  *Key,
  IN CONST LoadOption  *Options,
  IN UINTN             Count,
  IN BOOLEAN           CompareAttributes
  )
{
  if ((Key == nullptr) || (Options == nullptr)) {
    return kNoLoadOptionIndex;
  }

  UINTN  KeyPathSize = (Key->FilePath != nullptr) ? GetDevicePathSize (Key->FilePath) : 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    CONST LoadOption  &Option = Options[Index];
    if ((Option.OptionType == Key->OptionType) &&
        SameFilePath (Key->FilePath, KeyPathSize, Option.FilePath) &&
        SameDescription (Key->Description, Option.Description) &&
        SameOptionalData (*Key, Option) &&
        (!CompareAttributes || (Option.Attributes == Key->Attributes)))
    {
      return Index;
    }
  }

  return kNoLoadOptionIndex;
}

namespace {

/// CollectBootOptions proper: EFI_SUCCESS with the records (*Options NULL
/// when there are none), else the failure that kept them from being read.
EFI_STATUS
CollectInto (
  OUT LoadOption  **Options,
  OUT UINTN       *Count
  )
{
  VOID        *Buffer     = nullptr;
  UINTN       Size        = 0;
  BOOLEAN     HasBootNext = FALSE;
  UINT16      BootNext    = 0;
  EFI_STATUS  Status      = ReadVariable (kBootNextName, &gEfiGlobalVariableGuid, &Buffer, &Size);
  if (!EFI_ERROR (Status)) {
    if (Size >= sizeof (UINT16)) {
      HasBootNext = TRUE;
      BootNext    = ReadUnaligned16 (static_cast<CONST UINT16 *>(Buffer));
    }

    FreePool (Buffer);
  } else if (Status != EFI_NOT_FOUND) {
    return Status;
  }

  Status = ReadVariable (kBootOrderName, &gEfiGlobalVariableGuid, &Buffer, &Size);
  if (EFI_ERROR (Status) && (Status != EFI_NOT_FOUND)) {
    return Status;
  }

  Cxx::PoolPtr<UINT8>  BootOrder{Buffer};
  UINTN                Entries = Size / sizeof (UINT16);
  UINTN                Slots   = Entries + (HasBootNext ? 1 : 0);
  if (Slots == 0) {
    // Nothing to collect (an odd trailing byte is no entry).
    return EFI_SUCCESS;
  }

  Cxx::PoolPtr<LoadOption>  Records{AllocateZeroPool (Slots * sizeof (LoadOption))};
  if (!Records) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN  Kept = 0;
  for (UINTN Slot = 0; Slot < Slots; ++Slot) {
    UINT16  Number;
    if (HasBootNext && (Slot == 0)) {
      Number = BootNext;
    } else {
      UINTN  Entry = Slot - (HasBootNext ? 1 : 0);
      Number = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(BootOrder.Get () + Entry * sizeof (UINT16)));
    }

    LoadOption  *Option = &Records.Get ()[Kept];
    Status = ReadBootOptionByNumber (Number, Option);
    if (Status == EFI_OUT_OF_RESOURCES) {
      // Out of memory says nothing about the option: prune nothing, hand out nothing.
      ReleaseLoadOptionList (Records.Release (), Kept);
      return EFI_OUT_OF_RESOURCES;
    }

    if (EFI_ERROR (Status)) {
      RemoveFromOptionOrder (kBootOrderName, Number);
      continue;
    }

    Option->BootNextFlag = (BOOLEAN)(HasBootNext && (Option->OptionNumber == BootNext));
    ++Kept;
  }

  if (Kept == 0) {
    return EFI_SUCCESS;
  }

  if (Kept < Slots) {
    // Shrink to the records kept; the larger array serves if no smaller one is had.
    LoadOption  *Smaller = static_cast<LoadOption *>(AllocateCopyPool (Kept * sizeof (LoadOption), Records.Get ()));
    if (Smaller != nullptr) {
      Records.Reset (Smaller);
    }
  }

  *Count   = Kept;
  *Options = Records.Release ();
  return EFI_SUCCESS;
}

} // namespace

LoadOption *
CollectBootOptions (
  OUT UINTN       *Count,
  OUT EFI_STATUS  *Status OPTIONAL
  )
{
  EFI_STATUS  Collected = EFI_SUCCESS;
  LoadOption  *Options  = nullptr;

  if (Count == nullptr) {
    Collected = EFI_INVALID_PARAMETER;
  } else {
    *Count    = 0;
    Collected = CollectInto (&Options, Count);
  }

  if (Status != nullptr) {
    *Status = Collected;
  }

  return Options;
}

namespace {

/// TRUE when Boot#### of the number reads and has the record's description,
/// file path (over the record's path size) and optional data.
BOOLEAN
StoredOptionEquals (
  IN UINT16            Number,
  IN CONST LoadOption  &Option
  )
{
  LoadOption  Stored;
  if (EFI_ERROR (ReadBootOptionByNumber (Number, &Stored))) {
    return FALSE;
  }

  UINTN    PathSize = (Option.FilePath != nullptr) ? GetDevicePathSize (Option.FilePath) : 0;
  BOOLEAN  Same     = (BOOLEAN)(SameDescription (Option.Description, Stored.Description) &&
                                SameFilePath (Option.FilePath, PathSize, Stored.FilePath) &&
                                SameOptionalData (Option, Stored));
  ReleaseLoadOption (&Stored);
  return Same;
}

/// The number of a "Boot####" name (four upper-case hexadecimal digits), or
/// LOAD_OPTION_UNASSIGNED for any other name.
UINT64
BootNumberOfName (
  IN CONST CHAR16  *Name
  )
{
  if ((StrLen (Name) != 8) || (StrnCmp (Name, u"Boot"_s, 4) != 0)) {
    return LOAD_OPTION_UNASSIGNED;
  }

  UINT64  Number = 0;
  for (UINTN Index = 4; Index < 8; ++Index) {
    CHAR16  Digit = Name[Index];
    if ((Digit >= u'0') && (Digit <= u'9')) {
      Number = Number * 16 + (Digit - u'0');
    } else if ((Digit >= u'A') && (Digit <= u'F')) {
      Number = Number * 16 + (Digit - u'A' + 10);
    } else {
      return LOAD_OPTION_UNASSIGNED;
    }
  }

  return Number;
}

} // namespace

UINT64
FindMatchingBootNumber (
  IN CONST LoadOption  *Option
  )
{
  if (Option == nullptr) {
    return LOAD_OPTION_UNASSIGNED;
  }

  if ((Option->OptionNumber <= MAX_UINT16) && StoredOptionEquals (static_cast<UINT16>(Option->OptionNumber), *Option)) {
    return Option->OptionNumber;
  }

  UINTN       Count   = 0;
  LoadOption  *Options = CollectBootOptions (&Count);
  if (Options == nullptr) {
    return LOAD_OPTION_UNASSIGNED;
  }

  UINTN   Index  = FindLoadOptionInList (Option, Options, Count, FALSE);
  UINT64  Number = (Index != kNoLoadOptionIndex) ? Options[Index].OptionNumber : LOAD_OPTION_UNASSIGNED;
  ReleaseLoadOptionList (Options, Count);
  return Number;
}

UINT64
FindStoredBootNumber (
  IN CONST LoadOption  *Option
  )
{
  if (Option == nullptr) {
    return LOAD_OPTION_UNASSIGNED;
  }

  UINTN                 NameSize = 64 * sizeof (CHAR16);
  Cxx::PoolPtr<CHAR16>  Name{AllocateZeroPool (NameSize)};
  if (!Name) {
    return LOAD_OPTION_UNASSIGNED;
  }

  EFI_GUID  Guid;
  for ( ; ;) {
    UINTN       Size   = NameSize;
    EFI_STATUS  Status = gRT->GetNextVariableName (&Size, Name.Get (), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      CHAR16  *Larger = static_cast<CHAR16 *>(ReallocatePool (NameSize, Size, Name.Get ()));
      if (Larger == nullptr) {
        return LOAD_OPTION_UNASSIGNED;
      }

      Name.Release ();
      Name.Reset (Larger);
      NameSize = Size;
      continue;
    }

    if (EFI_ERROR (Status)) {
      return LOAD_OPTION_UNASSIGNED;
    }

    UINT64  Number = BootNumberOfName (Name.Get ());
    if (CompareGuid (&Guid, &gEfiGlobalVariableGuid) && (Number <= MAX_UINT16) &&
        StoredOptionEquals (static_cast<UINT16>(Number), *Option))
    {
      return Number;
    }
  }
}

} // namespace BootOption
