/** @file
  Options that the enumerated boot devices cover or leave behind:
  platform-managed options whose device has gone, options that boot a file
  on an enumerated device (merged with that device's automatic option), and
  short-form options whose partition or file is gone (restored from their
  parked copy or deleted). Parked copies are made here too.
**/
#include "BootOptionRefresh.h"

#include <Guid/QzBootSettings.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

namespace {

/// A record read from a variable, released on scope exit when it was read.
class ReadOption {
public:
  ReadOption () { ZeroMem (&mOption, sizeof (mOption)); }
  ReadOption (const ReadOption &) = delete;
  ReadOption &operator= (const ReadOption &) = delete;
  ~ReadOption ()
  {
    if (mRead) {
      BootOption::ReleaseLoadOption (&mOption);
    }
  }

  BOOLEAN
  Read (
    IN CONST CHAR16    *Name,
    IN CONST EFI_GUID  *Guid
    )
  {
    mRead = EFI_ERROR (BootOption::ReadLoadOptionVariable (Name, &mOption, Guid)) ? FALSE : TRUE;
    return mRead;
  }

  BOOLEAN IsRead () const { return mRead; }
  LoadOption &Get () { return mOption; }

private:
  LoadOption  mOption;
  BOOLEAN     mRead = FALSE;
};

/// TRUE when Boot#### of the number holds data.
BOOLEAN
BootVariableExists (
  IN UINT16  Number
  )
{
  CHAR16  Name[16];
  BootOptionName (Number, FALSE, Name);
  UINTN  Size = 0;
  return (BOOLEAN)(gRT->GetVariable (Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL);
}

/// Stores a copy of a whole variable under another name and GUID with the
/// load option attributes; EFI_NOT_FOUND when the source cannot be read (it
/// is read with the boot option services' reader: EDK II's GetVariable2
/// asserts on a failed allocation, the reader reports it as "none").
EFI_STATUS
CopyOptionVariable (
  IN CONST CHAR16    *FromName,
  IN CONST EFI_GUID  *FromGuid,
  IN CONST CHAR16    *ToName,
  IN CONST EFI_GUID  *ToGuid
  )
{
  UINTN               Size = 0;
  Cxx::PoolPtr<VOID>  Data{BootOption::ReadWholeVariable (FromName, FromGuid, &Size)};
  if (!Data) {
    return EFI_NOT_FOUND;
  }

  return gRT->SetVariable (
                const_cast<CHAR16 *>(ToName),
                const_cast<EFI_GUID *>(ToGuid),
                BootOption::kLoadOptionVariableAttributes,
                Size,
                Data.Get ()
                );
}

/// TRUE when some device answers for the option with Path as its file path.
BOOLEAN
PathReachable (
  IN CONST LoadOption                *Option,
  IN EFI_DEVICE_PATH_PROTOCOL        *Path
  )
{
  LoadOption  Probe = *Option;
  Probe.FilePath = Path;
  return (BOOLEAN)(BootOption::FindBlockIoForOption (&Probe, nullptr) ||
                   BootOption::FindFileSystemForOption (&Probe) ||
                   BootOption::FindLoadFileForOption (&Probe));
}

/// Short-form option whose partition or file is gone: restored from its
/// parked copy when that copy is still wanted, else deleted.
BOOLEAN
HandleLostOption (
  IN OUT LoadOption  *Existing,
  IN     UINTN       Index,
  IN OUT LoadOption  *Enumerated,
  IN OUT UINTN       *EnumeratedCount
  )
{
  UINT16  Number = static_cast<UINT16>(Existing[Index].OptionNumber);
  CHAR16  ParkedName[16];
  BootOptionName (Number, TRUE, ParkedName);

  {
    ReadOption  Parked;
    if (Parked.Read (ParkedName, &gQzPlatformVariableGuid) &&
        (((Parked.Get ().VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0) ||
         TakeEnumeratedTwin (&Parked.Get (), Enumerated, EnumeratedCount)))
    {
      Parked.Get ().OptionNumber = Number;
      if (EFI_ERROR (BootOption::WriteLoadOptionVariable (&Parked.Get ()))) {
        // The parked copy stays for a later attempt.
        return TRUE;
      }

      DeleteVariable (ParkedName, &gQzPlatformVariableGuid);
      BootOption::ReleaseLoadOption (&Existing[Index]);
      BootOption::ReadBootOptionByNumber (Number, &Existing[Index]);
      return TRUE;
    }
  }

  DeleteBootOption (Number);
  DeleteVariable (ParkedName, &gQzPlatformVariableGuid);
  return TRUE;
}

} // namespace

EFI_STATUS
ParkBootOption (
  IN UINT16  Source,
  IN UINT16  Target
  )
{
  CHAR16  SourceName[16];
  CHAR16  TargetName[16];
  BootOptionName (Source, FALSE, SourceName);
  BootOptionName (Target, TRUE, TargetName);
  return CopyOptionVariable (SourceName, &gEfiGlobalVariableGuid, TargetName, &gQzPlatformVariableGuid);
}

BOOLEAN
TakeEnumeratedTwin (
  IN     CONST LoadOption  *Option,
  IN OUT LoadOption        *Enumerated,
  IN OUT UINTN             *EnumeratedCount
  )
{
  if ((Option == nullptr) || (Enumerated == nullptr) || (EnumeratedCount == nullptr)) {
    return FALSE;
  }

  for (UINTN Index = 0; Index < *EnumeratedCount; ++Index) {
    if (SameText (Enumerated[Index].Description, Option->Description) && SamePath (Enumerated[Index].FilePath, Option->FilePath)) {
      RemoveRecordAt (Enumerated, *EnumeratedCount, Index);
      --*EnumeratedCount;
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
ReconcileManagedOptions (
  IN CONST LoadOption  *Existing,
  IN UINTN             ExistingCount,
  IN CONST LoadOption  *Enumerated,
  IN UINTN             EnumeratedCount
  )
{
  BOOLEAN  Changed = FALSE;
  // A leading BootNext record is not a BootOrder entry (BootOrder's own
  // entry for that number, if any, follows).
  UINTN    First = ((ExistingCount > 0) && Existing[0].BootNextFlag) ? 1 : 0;

  for (UINTN Entry = First; Entry < ExistingCount; ++Entry) {
    CONST LoadOption  &Stored = Existing[Entry];
    if ((Stored.OptionNumber > MAX_UINT16) || (Stored.FilePath == nullptr)) {
      continue;
    }

    UINT16   Number  = static_cast<UINT16>(Stored.OptionNumber);
    BOOLEAN  Managed = (BOOLEAN)(!StartsWithBbsNode (Stored.FilePath) &&
                                 ((Stored.VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0) &&
                                 ((Stored.VendorFlags & BootOption::kVendorFlagNoReconcile) == 0));
    BOOLEAN  Present = FALSE;
    for (UINTN Index = 0; Managed && !Present && (Index < EnumeratedCount); ++Index) {
      Present = (BOOLEAN)((Enumerated[Index].OptionType == Stored.OptionType) &&
                          SameText (Enumerated[Index].Description, Stored.Description) &&
                          SamePath (Enumerated[Index].FilePath, Stored.FilePath));
    }

    if (!Managed || Present) {
      continue;
    }

    Changed = TRUE;
    if ((Stored.Attributes & LOAD_OPTION_ACTIVE) == 0) {
      BootOption::RemoveFromOptionOrder (BootOption::kBootOrderName, Number);
      continue;
    }

    // Active and gone: bring back the copy parked under this number.
    CHAR16  Name[16];
    CHAR16  ParkedName[16];
    BootOptionName (Number, FALSE, Name);
    BootOptionName (Number, TRUE, ParkedName);
    if (!EFI_ERROR (CopyOptionVariable (ParkedName, &gQzPlatformVariableGuid, Name, &gEfiGlobalVariableGuid))) {
      DeleteVariable (ParkedName, &gQzPlatformVariableGuid);
    }
  }

  return Changed;
}

BOOLEAN
MergeCoveredOption (
  IN OUT LoadOption           *Existing,
  IN     UINTN                ExistingCount,
  IN     UINTN                Index,
  IN OUT LoadOption           *Enumerated,
  IN OUT UINTN                *EnumeratedCount,
  IN OUT CoveredOptionSearch  &Search
  )
{
  // An enumeration that found no device at all cannot tell a gone partition
  // from storage that is not there yet: no option is judged lost then.
  if ((Existing == nullptr) || (ExistingCount == 0) || (Index >= ExistingCount) ||
      (Enumerated == nullptr) || (EnumeratedCount == nullptr))
  {
    return FALSE;
  }

  // The options were collected from their Boot#### just before: only one
  // this merge may have deleted since needs asking again.
  LoadOption  &Option = Existing[Index];
  if ((Option.OptionNumber > MAX_UINT16) || (Option.FilePath == nullptr) ||
      (Search.MayBeDeleted (static_cast<UINT16>(Option.OptionNumber)) &&
       !BootVariableExists (static_cast<UINT16>(Option.OptionNumber))))
  {
    return FALSE;
  }

  UINT16  Number = static_cast<UINT16>(Option.OptionNumber);

  EFI_DEVICE_PATH_PROTOCOL                *Path = Option.FilePath;
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Expanded;
  if (StartsWithHardDriveNode (Option.FilePath)) {
    Expanded.Reset (BootOption::ExpandPartitionPathCopy (Option.FilePath));
    if (!Expanded) {
      Search.NoteDeleted (Number);
      return HandleLostOption (Existing, Index, Enumerated, EnumeratedCount);
    }

    UINTN   FileSize       = 0;
    UINT32  Authentication = 0;
    VOID    *File          = GetFileBufferByFilePath (FALSE, Expanded.Get (), &FileSize, &Authentication);
    if (File == nullptr) {
      Search.NoteDeleted (Number);
      return HandleLostOption (Existing, Index, Enumerated, EnumeratedCount);
    }

    FreePool (File);
    Path = Expanded.Get ();
  }

  // The first enumerated device whose nodes are all among the path's (and
  // that is not the path itself); the digests pass over the devices that
  // cannot be, and the handle search runs only once one is found.
  PathDigest  Wanted   = DigestOf (Path);
  UINTN       Covering = *EnumeratedCount;
  for (UINTN Candidate = 0; Candidate < *EnumeratedCount; ++Candidate) {
    CONST EFI_DEVICE_PATH_PROTOCOL  *CandidatePath = Enumerated[Candidate].FilePath;
    if ((CandidatePath != nullptr) && Search.MayBeContained (Enumerated, *EnumeratedCount, Candidate, Wanted) &&
        !SamePath (CandidatePath, Path) && BootOption::NodesContained (CandidatePath, Path))
    {
      Covering = Candidate;
      break;
    }
  }

  if ((Covering == *EnumeratedCount) || !PathReachable (&Option, Path)) {
    return FALSE;
  }

  //
  // Covered: the option boots a file on the enumerated device. It absorbs
  // the device's automatic option (its twin among the existing options).
  //
  UINTN  Twin = BootOption::FindLoadOptionInList (&Enumerated[Covering], Existing, ExistingCount, FALSE);
  CHAR16  Name[16];
  BootOptionName (Number, FALSE, Name);
  ReadOption  Stored;
  Stored.Read (Name, &gEfiGlobalVariableGuid);

  if (Twin == BootOption::kNoLoadOptionIndex) {
    if (Stored.IsRead () && ((Stored.Get ().VendorFlags & BootOption::kVendorFlagAbsorbedTwin) != 0)) {
      RemoveRecordAt (Enumerated, *EnumeratedCount, Covering);
      --*EnumeratedCount;
    }

    return TRUE;
  }

  if (!Stored.IsRead () || (Existing[Twin].OptionNumber > MAX_UINT16) || (Existing[Twin].OptionNumber == Number)) {
    RemoveRecordAt (Enumerated, *EnumeratedCount, Covering);
    --*EnumeratedCount;
    return TRUE;
  }

  UINT16  TwinNumber = static_cast<UINT16>(Existing[Twin].OptionNumber);
  UINT64  Target;
  if ((Existing[Twin].VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0) {
    // The twin is the platform's: the option moves into the twin's number
    // and carries the twin's trailer.
    Stored.Get ().VendorFlags      = Existing[Twin].VendorFlags;
    Stored.Get ().TrailerSignature = Existing[Twin].TrailerSignature;
    DeleteBootOption (Number);
    Search.NoteDeleted (Number);
    ParkBootOption (TwinNumber, TwinNumber);
    Target = TwinNumber;
  } else {
    ParkBootOption (TwinNumber, Number);
    DeleteBootOption (TwinNumber);
    Search.NoteDeleted (TwinNumber);
    Target = Number;
  }

  RemoveRecordAt (Enumerated, *EnumeratedCount, Covering);
  --*EnumeratedCount;
  Stored.Get ().VendorFlags  |= BootOption::kVendorFlagAbsorbedTwin;
  Stored.Get ().OptionNumber  = Target;
  if (Target != BootOption::LOAD_OPTION_UNASSIGNED) {
    BootOption::WriteLoadOptionVariable (&Stored.Get ());
  }

  return TRUE;
}

} // namespace BootPolicy
