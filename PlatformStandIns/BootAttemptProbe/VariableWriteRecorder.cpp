/** @file
  Variable write recorder of the probe: a SetVariable in front of the
  firmware's, installed only for the windows the probe measures.
**/
#include "VariableWriteRecorder.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootAttemptProbe {
namespace {

// Wraps the two variable services of the runtime table and keeps a log in fixed arrays of one
// static state block. StartRecordingWrites clears the counters and swaps the hooks in. From then
// on a caller's write or read lands in a hook, which notes it and hands it to the saved firmware
// function. StopRecordingWrites swaps the saved pointers back but leaves the log, so
// PrintRecordedWrites can turn it into text until the next start clears it. A non-null Original
// marks that recording is on.
inline constexpr UINTN  kMaxWrites    = 64;
// A stored name holds up to 47 characters plus the terminating NUL; longer names are cut, not
// refused.
inline constexpr UINTN  kNameCapacity = 48;

/// One recorded write. The record is filled at the call itself (no pool
/// use there, whatever the caller's TPL); the owner is looked up when
/// printing.
struct WriteRecord {
  CHAR16      Name[kNameCapacity];
  EFI_GUID    VendorGuid;
  UINT32      Attributes;
  UINTN       DataSize;
  EFI_STATUS  Status;
  // Derived by the hook from the request and the attributes stored before it; Status plays no part
  // in it.
  BOOLEAN     NonVolatile;
  // Tells whether the variable was there before the write, so it has to be looked up ahead of the
  // firmware call.
  BOOLEAN     Existed;
  // Return address inside the calling code, kept as a plain number until OwnerOf matches it
  // against the loaded images.
  UINTN       Caller;
};

inline constexpr UINTN  kMaxReads = 128;

/// One recorded read: the name asked for and the caller.
struct ReadRecord {
  CHAR16  Name[kNameCapacity];
  UINTN   Caller;
};

/// The recorder's state: the firmware's SetVariable and GetVariable while
/// recording, and the writes and reads seen.
struct RecorderState {
  // Null while not recording. The hooks call through these two pointers, so both must be set
  // before the hooks go into the table.
  EFI_SET_VARIABLE  Original;
  EFI_GET_VARIABLE  OriginalGet;
  UINTN             Count;
  // Writes that came after the array was full. They are passed on to the firmware like the others
  // but leave no record.
  UINTN             Dropped;
  WriteRecord       Writes[kMaxWrites];
  UINTN             ReadCount;
  UINTN             ReadsDropped;
  ReadRecord        Reads[kMaxReads];
};

constinit RecorderState  mRecorder = {};

// Both pointers and the checksum change under TPL_HIGH_LEVEL, so no event notification can run in
// between and see a half-changed table.
VOID
SetRuntimeVariableServices (
  IN EFI_SET_VARIABLE  SetFunction,
  IN EFI_GET_VARIABLE  GetFunction
  )
{
  EFI_TPL  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);

  gRT->SetVariable = SetFunction;
  gRT->GetVariable = GetFunction;
  // The table checksum is defined with its own field as zero, so the field is cleared before the
  // calculation and filled afterwards.
  gRT->Hdr.CRC32   = 0;
  UINT32  Crc = 0;
  gBS->CalculateCrc32 (gRT, gRT->Hdr.HeaderSize, &Crc);
  gRT->Hdr.CRC32 = Crc;
  gBS->RestoreTPL (OldTpl);
}

/// Attributes of the variable as stored now; FALSE when it does not exist.
BOOLEAN
StoredAttributes (
  IN  CHAR16    *Name,
  IN  EFI_GUID  *VendorGuid,
  OUT UINT32    *Attributes
  )
{
  UINT8       Probe[1];
  UINTN       Size   = 0;
  // Asking with size 0 fetches the attributes without the data: an existing variable answers
  // EFI_BUFFER_TOO_SMALL and still reports them. Going through OriginalGet keeps this lookup out
  // of the recorded reads.
  EFI_STATUS  Status = mRecorder.OriginalGet (Name, VendorGuid, Attributes, &Size, Probe);

  return (Status == EFI_BUFFER_TOO_SMALL) || (Status == EFI_SUCCESS);
}

EFI_STATUS
EFIAPI
RecordingSetVariable (
  IN CHAR16    *VariableName,
  IN EFI_GUID  *VendorGuid,
  IN UINT32    Attributes,
  IN UINTN     DataSize,
  IN VOID      *Data
  )
{
  // Must be taken in the hook itself; inside a helper it would point back into this image instead
  // of the caller's.
  UINTN    Caller  = reinterpret_cast<UINTN>(__builtin_return_address (0));
  UINT32   Stored  = 0;
  BOOLEAN  Existed = FALSE;

  if ((VariableName != nullptr) && (VendorGuid != nullptr)) {
    // Has to run before the write: after a deletion the old attributes are gone, and they decide
    // whether flash was touched.
    Existed = StoredAttributes (VariableName, VendorGuid, &Stored);
  }

  EFI_STATUS  Status = mRecorder.Original (VariableName, VendorGuid, Attributes, DataSize, Data);

  // The write has already been done at this point, so a full array costs the record but not the
  // caller's result.
  if (mRecorder.Count >= kMaxWrites) {
    ++mRecorder.Dropped;
    return Status;
  }

  WriteRecord  &Record = mRecorder.Writes[mRecorder.Count++];
  // Clears what an earlier recording left in this slot, so a null name or GUID shows as empty and
  // not as old data.
  Record = WriteRecord{};
  if (VariableName != nullptr) {
    StrnCpyS (Record.Name, kNameCapacity, VariableName, kNameCapacity - 1);
  }

  if (VendorGuid != nullptr) {
    CopyGuid (&Record.VendorGuid, VendorGuid);
  }

  Record.Attributes = Attributes;
  Record.DataSize   = DataSize;
  Record.Status     = Status;
  Record.Existed    = Existed;
  Record.Caller     = Caller;
  //
  // A deletion (no data, or no access attributes) changes the stored
  // variable: it reaches flash when that variable was non-volatile.
  //
  BOOLEAN  Deletion = (DataSize == 0) || ((Attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0);
  // Deleting a stored variable with attributes 0x7 gives TRUE even if the call passes attributes
  // 0, because Stored holds the non-volatile bit. Deleting a missing variable gives FALSE. For
  // other writes the attributes passed in decide.
  Record.NonVolatile = Deletion ? (Existed && ((Stored & EFI_VARIABLE_NON_VOLATILE) != 0))
                                : ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  return Status;
}

EFI_STATUS
EFIAPI
RecordingGetVariable (
  IN     CHAR16    *VariableName,
  IN     EFI_GUID  *VendorGuid,
  OUT    UINT32    *Attributes OPTIONAL,
  IN OUT UINTN     *DataSize,
  OUT    VOID      *Data OPTIONAL
  )
{
  UINTN  Caller = reinterpret_cast<UINTN>(__builtin_return_address (0));

  // The read is noted before it is passed on, so the log holds the request and not its outcome.
  if (mRecorder.ReadCount < kMaxReads) {
    ReadRecord  &Record = mRecorder.Reads[mRecorder.ReadCount++];
    Record        = ReadRecord{};
    Record.Caller = Caller;
    if (VariableName != nullptr) {
      StrnCpyS (Record.Name, kNameCapacity, VariableName, kNameCapacity - 1);
    }
  } else {
    ++mRecorder.ReadsDropped;
  }

  return mRecorder.OriginalGet (VariableName, VendorGuid, Attributes, DataSize, Data);
}

/// Text naming the image whose code lies at Address: "self" for this
/// application, else its file path as text (firmware files read
/// "FvFile(<GUID>)"), or "?" (caller frees a non-constant text through
/// *Owned).
CONST CHAR16 *
OwnerOf (
  IN  UINTN       Address,
  IN  EFI_HANDLE  OwnImage,
  OUT CHAR16      **Owned
  )
{
  *Owned = nullptr;
  UINTN       Count    = 0;
  EFI_HANDLE  *Handles = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles))) {
    return u"?"_s;
  }

  CONST CHAR16  *Name = u"?"_s;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_LOADED_IMAGE_PROTOCOL  *Image = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image))) ||
        (Image == nullptr))
    {
      continue;
    }

    UINTN  Base = reinterpret_cast<UINTN>(Image->ImageBase);
    // Subtracting after the lower-bound test avoids computing Base + ImageSize, which could wrap.
    // With Base 0x1000 and size 0x200, 0x11FF matches and 0x1200 does not.
    if ((Address < Base) || (Address - Base >= Image->ImageSize)) {
      continue;
    }

    if (Handles[Index] == OwnImage) {
      Name = u"self"_s;
    } else if (Image->FilePath != nullptr) {
      *Owned = ConvertDevicePathToText (Image->FilePath, FALSE, FALSE);
      // If the conversion yields nothing, Name stays "?" and *Owned stays null, so the caller has
      // nothing to free.
      if (*Owned != nullptr) {
        Name = *Owned;
      }
    }

    break;
  }

  FreePool (Handles);
  return Name;
}

} // namespace

VOID
StartRecordingWrites (
  VOID
  )
{
  mRecorder.Count        = 0;
  mRecorder.Dropped      = 0;
  mRecorder.ReadCount    = 0;
  mRecorder.ReadsDropped = 0;
  // A second start without a stop clears the log but keeps the saved pointers. Saving them again
  // would store the hooks as their own originals, and the next call would recurse without end.
  if (mRecorder.Original == nullptr) {
    mRecorder.Original    = gRT->SetVariable;
    mRecorder.OriginalGet = gRT->GetVariable;
    SetRuntimeVariableServices (RecordingSetVariable, RecordingGetVariable);
  }
}

VOID
StopRecordingWrites (
  VOID
  )
{
  if (mRecorder.Original != nullptr) {
    // The table is restored before the saved pointers are cleared, since a hook still in the table
    // would call through null.
    SetRuntimeVariableServices (mRecorder.Original, mRecorder.OriginalGet);
    mRecorder.Original    = nullptr;
    mRecorder.OriginalGet = nullptr;
  }
}

VOID
PrintRecordedWrites (
  IN CONST CHAR16  *Window,
  IN EFI_HANDLE    OwnImage
  )
{
  UINTN  NonVolatile = 0;

  for (UINTN Index = 0; Index < mRecorder.Count; ++Index) {
    CONST WriteRecord  &Record = mRecorder.Writes[Index];
    CHAR16             *Owned  = nullptr;
    // The lookup uses the images loaded now, so a caller unloaded since its write can no longer be
    // found by its address.
    CONST CHAR16       *Owner  = OwnerOf (Record.Caller, OwnImage, &Owned);
    Print (
      u"QZ-WRITE %s %s %g attr=0x%X size=%u nv=%u existed=%u status=%r owner=%s\n"_s,
      Window,
      Record.Name,
      &Record.VendorGuid,
      Record.Attributes,
      Record.DataSize,
      Record.NonVolatile ? 1 : 0,
      Record.Existed ? 1 : 0,
      Record.Status,
      Owner
      );
    if (Owned != nullptr) {
      FreePool (Owned);
    }

    if (Record.NonVolatile) {
      ++NonVolatile;
    }
  }

  // The nv and all counts cover the stored records alone: 70 writes in a window give all=64 and
  // dropped=6.
  Print (u"QZ-WRITES %s nv=%u all=%u dropped=%u\n"_s, Window, NonVolatile, mRecorder.Count, mRecorder.Dropped);

  for (UINTN Index = 0; Index < mRecorder.ReadCount; ++Index) {
    CHAR16        *Owned = nullptr;
    CONST CHAR16  *Owner = OwnerOf (mRecorder.Reads[Index].Caller, OwnImage, &Owned);
    Print (u"QZ-READ %s %s owner=%s\n"_s, Window, mRecorder.Reads[Index].Name, Owner);
    if (Owned != nullptr) {
      FreePool (Owned);
    }
  }

  Print (u"QZ-READS %s all=%u dropped=%u\n"_s, Window, mRecorder.ReadCount, mRecorder.ReadsDropped);
}

} // namespace BootAttemptProbe
