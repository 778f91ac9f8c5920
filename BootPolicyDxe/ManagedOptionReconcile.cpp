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
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>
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

  /// The status of the read (EFI_OUT_OF_RESOURCES when memory ran out).
  EFI_STATUS
  Read (
    IN CONST CHAR16    *Name,
    IN CONST EFI_GUID  *Guid
    )
  {
    EFI_STATUS  Status = BootOption::ReadLoadOptionVariable (Name, &mOption, Guid);
    mRead = EFI_ERROR (Status) ? FALSE : TRUE;
    return Status;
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

/// Opens the file that the file-path nodes of Path name on a volume:
/// EFI_SUCCESS for a file (not a directory), EFI_OUT_OF_RESOURCES when
/// memory ran out, another error when the volume does not hold it.
EFI_STATUS
OpenFileOnVolume (
  IN EFI_HANDLE                      Volume,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem = nullptr;
  EFI_STATUS                       Status      = gBS->HandleProtocol (Volume, &gEfiSimpleFileSystemProtocolGuid,
                                                                      reinterpret_cast<VOID **>(&FileSystem));
  EFI_FILE_PROTOCOL                *File = nullptr;
  if (!EFI_ERROR (Status)) {
    Status = FileSystem->OpenVolume (FileSystem, &File);
  }

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !EFI_ERROR (Status) && !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    UINTN  NameBytes = DevicePathNodeLength (Node) - END_DEVICE_PATH_LENGTH;
    if ((DevicePathType (Node) != MEDIA_DEVICE_PATH) || (DevicePathSubType (Node) != MEDIA_FILEPATH_DP) ||
        (NameBytes < sizeof (CHAR16)))
    {
      Status = EFI_NOT_FOUND;
      break;
    }

    // The node's name need not be aligned nor end in a NUL: the copy is both.
    Cxx::PoolPtr<CHAR16>  Name{static_cast<CHAR16 *>(AllocateZeroPool (NameBytes + sizeof (CHAR16)))};
    if (!Name) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }

    CopyMem (Name.Get (), reinterpret_cast<CONST FILEPATH_DEVICE_PATH *>(Node)->PathName, NameBytes);
    EFI_FILE_PROTOCOL  *Next = nullptr;
    Status = File->Open (File, &Next, Name.Get (), EFI_FILE_MODE_READ, 0);
    File->Close (File);
    File = EFI_ERROR (Status) ? nullptr : Next;
  }

  if (!EFI_ERROR (Status)) {
    UINTN  InfoSize = 0;
    Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, nullptr);
    Cxx::PoolPtr<EFI_FILE_INFO>  Info{(Status == EFI_BUFFER_TOO_SMALL) ? static_cast<EFI_FILE_INFO *>(AllocatePool (InfoSize)) : nullptr};
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Status = !Info ? EFI_OUT_OF_RESOURCES : File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info.Get ());
    } else if (!EFI_ERROR (Status)) {
      Status = EFI_NOT_FOUND;
    }

    if (!EFI_ERROR (Status) && ((Info.Get ()->Attribute & EFI_FILE_DIRECTORY) != 0)) {
      Status = EFI_NOT_FOUND;
    }
  }

  if (File != nullptr) {
    File->Close (File);
  }

  return Status;
}

/// Whether a volume on a partition with the short form's hard-drive node
/// holds the file the short form names, after every controller is
/// connected: EFI_SUCCESS when one does, EFI_NOT_FOUND when none does,
/// EFI_OUT_OF_RESOURCES when memory ran out before that was known.
EFI_STATUS
FindShortFormFile (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  )
{
  BootOption::ConnectAllControllers ();

  UINTN       Count   = 0;
  EFI_HANDLE  *Handles = nullptr;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return (Status == EFI_OUT_OF_RESOURCES) ? Status : EFI_NOT_FOUND;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Buffer{Handles};
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Partition = DevicePathFromHandle (Handles[Index]);
    if ((Partition == nullptr) || !BootOption::MatchHardDriveNode (Partition, ShortForm)) {
      continue;
    }

    Status = OpenFileOnVolume (Handles[Index], NextDevicePathNode (ShortForm));
    if (!EFI_ERROR (Status) || (Status == EFI_OUT_OF_RESOURCES)) {
      return Status;
    }
  }

  return EFI_NOT_FOUND;
}

/// Short-form option whose partition or file is gone: restored from its
/// parked copy when that copy is still wanted, else deleted. The option is
/// judged gone only when a search that reports its failures finds no
/// volume holding the file; when one does after all (the expansion or the
/// read that missed it ran out of memory), the option stays as it is.
/// EFI_OUT_OF_RESOURCES, nothing changed, when memory ran out before the
/// option could be judged.
EFI_STATUS
HandleLostOption (
  IN OUT LoadOption  *Existing,
  IN     UINTN       Index,
  IN OUT LoadOption  *Enumerated,
  IN OUT UINTN       *EnumeratedCount
  )
{
  EFI_STATUS  Status = FindShortFormFile (Existing[Index].FilePath);
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }

  UINT16  Number = static_cast<UINT16>(Existing[Index].OptionNumber);
  CHAR16  ParkedName[16];
  BootOptionName (Number, TRUE, ParkedName);

  {
    ReadOption  Parked;
    if (Parked.Read (ParkedName, &gQzPlatformVariableGuid) == EFI_OUT_OF_RESOURCES) {
      return EFI_OUT_OF_RESOURCES;
    }

    if (Parked.IsRead () &&
        (((Parked.Get ().VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0) ||
         TakeEnumeratedTwin (&Parked.Get (), Enumerated, EnumeratedCount)))
    {
      Parked.Get ().OptionNumber = Number;
      if (EFI_ERROR (BootOption::WriteLoadOptionVariable (&Parked.Get ()))) {
        // The parked copy stays for a later attempt.
        return EFI_SUCCESS;
      }

      DeleteVariable (ParkedName, &gQzPlatformVariableGuid);
      BootOption::ReleaseLoadOption (&Existing[Index]);
      BootOption::ReadBootOptionByNumber (Number, &Existing[Index]);
      return EFI_SUCCESS;
    }
  }

  DeleteBootOption (Number);
  DeleteVariable (ParkedName, &gQzPlatformVariableGuid);
  return EFI_SUCCESS;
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
  OUT    EFI_STATUS           *Status,
  IN OUT CoveredOptionSearch  &Search
  )
{
  *Status = EFI_SUCCESS;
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
      *Status = HandleLostOption (Existing, Index, Enumerated, EnumeratedCount);
      return TRUE;
    }

    UINTN   FileSize       = 0;
    UINT32  Authentication = 0;
    VOID    *File          = GetFileBufferByFilePath (FALSE, Expanded.Get (), &FileSize, &Authentication);
    if (File == nullptr) {
      Search.NoteDeleted (Number);
      *Status = HandleLostOption (Existing, Index, Enumerated, EnumeratedCount);
      return TRUE;
    }

    FreePool (File);
    Path = Expanded.Get ();
  }

  // The first enumerated device whose nodes are all among the path's (and
  // that is not the path itself); the digests pass over the devices that
  // cannot be, and the handle search runs only once one is found. An
  // option not judged here may leave BootOrder: every answer that could
  // not be had for lack of memory stops the judging instead.
  PathDigest  Wanted   = DigestOf (Path);
  UINTN       Covering = *EnumeratedCount;
  for (UINTN Candidate = 0; Candidate < *EnumeratedCount; ++Candidate) {
    CONST EFI_DEVICE_PATH_PROTOCOL  *CandidatePath = Enumerated[Candidate].FilePath;
    BOOLEAN                         Contained      = FALSE;
    if ((CandidatePath == nullptr) || !Search.MayBeContained (Enumerated, *EnumeratedCount, Candidate, Wanted) ||
        SamePath (CandidatePath, Path))
    {
      continue;
    }

    *Status = BootOption::CheckNodesContained (CandidatePath, Path, &Contained);
    if (EFI_ERROR (*Status)) {
      return TRUE;
    }

    if (Contained) {
      Covering = Candidate;
      break;
    }
  }

  if (Covering == *EnumeratedCount) {
    return FALSE;
  }

  BOOLEAN  Reachable = FALSE;
  *Status = BootOption::LocateDeviceForPath (Path, &Reachable);
  if (EFI_ERROR (*Status)) {
    return TRUE;
  }

  if (!Reachable) {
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
  if (Stored.Read (Name, &gEfiGlobalVariableGuid) == EFI_OUT_OF_RESOURCES) {
    // Unread, the option would give up the device's record, and the twin
    // would then look like the option of a device that has gone.
    *Status = EFI_OUT_OF_RESOURCES;
    return TRUE;
  }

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

  // The twin is parked first, the option written under its new number
  // next, and the option left behind deleted last: a step that fails stops
  // the merge with every option still stored (the twin, or its parked
  // copy, and the option itself), for the next refresh to take up again.
  // A twin of the platform's: the option moves into the twin's number and
  // carries the twin's trailer. Else the option stays and the twin goes.
  UINT16   TwinNumber = static_cast<UINT16>(Existing[Twin].OptionNumber);
  BOOLEAN  TwinKept   = (BOOLEAN)((Existing[Twin].VendorFlags & BootOption::kVendorFlagPlatformManaged) != 0);
  UINT16   Target     = TwinKept ? TwinNumber : Number;
  UINT16   Left       = TwinKept ? Number : TwinNumber;
  EFI_STATUS  Step = ParkBootOption (TwinNumber, Target);
  if (!EFI_ERROR (Step)) {
    if (TwinKept) {
      Stored.Get ().VendorFlags      = Existing[Twin].VendorFlags;
      Stored.Get ().TrailerSignature = Existing[Twin].TrailerSignature;
    }

    Stored.Get ().VendorFlags  |= BootOption::kVendorFlagAbsorbedTwin;
    Stored.Get ().OptionNumber  = Target;
    Step = BootOption::WriteLoadOptionVariable (&Stored.Get ());
  }

  if (EFI_ERROR (Step)) {
    // Memory that ran out stops the refresh; a write the store refused
    // leaves this merge for the next refresh.
    if (Step == EFI_OUT_OF_RESOURCES) {
      *Status = Step;
    }

    return TRUE;
  }

  // The option left behind leaves BootOrder before its Boot#### goes. When
  // it cannot, an option that moved into the twin's number gives that
  // number back to the twin (from its parked copy): else it would be
  // listed twice. (An option that stayed has only absorbed the twin,
  // whose merge the next refresh finishes.)
  EFI_STATUS  Removed = BootOption::RemoveFromOptionOrder (BootOption::kBootOrderName, Left);
  if (EFI_ERROR (Removed) && (Removed != EFI_NOT_FOUND)) {
    if (TwinKept) {
      CHAR16  TwinName[16];
      CHAR16  ParkedName[16];
      BootOptionName (TwinNumber, FALSE, TwinName);
      BootOptionName (TwinNumber, TRUE, ParkedName);
      CopyOptionVariable (ParkedName, &gQzPlatformVariableGuid, TwinName, &gEfiGlobalVariableGuid);
    }

    if (Removed == EFI_OUT_OF_RESOURCES) {
      *Status = Removed;
    }

    return TRUE;
  }

  DeleteBootOption (Left);
  Search.NoteDeleted (Left);
  RemoveRecordAt (Enumerated, *EnumeratedCount, Covering);
  --*EnumeratedCount;
  return TRUE;
}

} // namespace BootPolicy
