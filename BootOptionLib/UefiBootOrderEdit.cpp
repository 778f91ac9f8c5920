/** @file
  Keeps the platform's boot-order records (QZ_UefiBootOrder and
  QZ_LegacyBootOrder) in step when a number leaves BootOrder.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

VOID
DropFromPlatformBootOrder (
  IN CONST CHAR16  *RecordName,
  IN UINT16        OptionNumber
  )
{
  VOID   *Buffer = nullptr;
  UINTN  Size    = 0;
  if (EFI_ERROR (ReadVariable (RecordName, &gQzPlatformVariableGuid, &Buffer, &Size))) {
    return;
  }

  // The record as 104 bytes; bytes past the stored size read as 0.
  PlatformBootOrder  Record;
  ZeroMem (&Record, sizeof (Record));
  CopyMem (&Record, Buffer, (Size < sizeof (Record)) ? Size : sizeof (Record));
  FreePool (Buffer);

  UINTN  Count = Record.Count;
  if (Count > kPlatformBootOrderEntries) {
    // Not a record this code can edit without walking past its lists.
    return;
  }

  UINTN  Removed = 0;
  while ((Removed < Count) && (Record.Numbers[Removed] != OptionNumber)) {
    ++Removed;
  }

  if (Removed == Count) {
    return;
  }

  for (UINTN Index = Removed; Index + 1 < Count; ++Index) {
    Record.Numbers[Index]      = Record.Numbers[Index + 1];
    Record.EntryEnabled[Index] = Record.EntryEnabled[Index + 1];
  }

  // The order position naming the removed entry goes; later positions move
  // up, and indices past the removed entry drop by one.
  UINT8  RemovedIndex = static_cast<UINT8>(Removed + 1);
  UINTN  Position     = 0;
  while ((Position < Count) && (Record.Order[Position] != RemovedIndex)) {
    ++Position;
  }

  for (; Position + 1 < Count; ++Position) {
    Record.Order[Position] = Record.Order[Position + 1];
  }

  Record.Order[Count - 1] = 0;
  --Count;
  Record.Count = static_cast<UINT16>(Count);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Record.Order[Index] > Removed) {
      --Record.Order[Index];
    }
  }

  // The boot order change stands whether or not the record is written.
  WriteVariable (RecordName, &gQzPlatformVariableGuid, sizeof (Record), &Record);
}

VOID
DropFromUefiBootOrder (
  IN UINT16  OptionNumber
  )
{
  DropFromPlatformBootOrder (kUefiBootOrderVariableName, OptionNumber);
}

} // namespace BootOption
