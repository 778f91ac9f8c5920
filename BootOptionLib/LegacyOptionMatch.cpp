/** @file
  Matching legacy boot options: the same device under the same or another
  BBS index, a device whose description changed, and the stored option that
  stands for a newly built one.
**/
#include "LegacyBootInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

/// TRUE when B's path holds the bytes of A's path (over A's size).
BOOLEAN
PathCovers (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *A,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *B
  )
{
  // B's size is checked before the compare, so CompareMem never reads past the end of B. A's size
  // includes its end node, so a B that merely continues with more nodes does not match. A size of
  // 0, as for a null path, matches nothing.
  UINTN  Size = GetDevicePathSize (A);
  return (BOOLEAN)((Size != 0) && (GetDevicePathSize (B) >= Size) && (CompareMem (A, B, Size) == 0));
}

BOOLEAN
SameOptionalData (
  IN CONST LoadOption  &A,
  IN CONST LoadOption  &B
  )
{
  // Two options without optional data count as equal, and their pointers are not looked at.
  return (BOOLEAN)((A.OptionalDataSize == B.OptionalDataSize) &&
                   ((A.OptionalDataSize == 0) || (CompareMem (A.OptionalData, B.OptionalData, A.OptionalDataSize) == 0)));
}

BOOLEAN
SameDescription (
  IN CONST LoadOption  &A,
  IN CONST LoadOption  &B
  )
{
  // A missing description equals nothing, not even another missing one.
  return (BOOLEAN)((A.Description != nullptr) && (B.Description != nullptr) && (StrCmp (A.Description, B.Description) == 0));
}

BOOLEAN
IsNetworkNode (
  IN CONST BBS_BBS_DEVICE_PATH  *Node
  )
{
  // Device path nodes are packed at byte granularity, so the field may sit at an odd address and
  // needs the unaligned read.
  return (BOOLEAN)((Node != nullptr) && (ReadUnaligned16 (&Node->DeviceType) == BBS_EMBED_NETWORK));
}

} // namespace

// Both modes need equal descriptions and A's path covered by B's. Exact also wants equal optional
// data. Moved wants data of the same nonzero size but other content: data holding 3 against data
// holding 5 is a move, while data of 2 bytes against 4 bytes is neither.
BOOLEAN
CompareLegacyOptions (
  IN CONST LoadOption  *A,
  IN CONST LoadOption  *B,
  IN LegacyMatch       Mode
  )
{
  if ((A == nullptr) || (B == nullptr) || !SameDescription (*A, *B) || !PathCovers (A->FilePath, B->FilePath)) {
    return FALSE;
  }

  switch (Mode) {
    case LegacyMatch::Exact:
      return SameOptionalData (*A, *B);
    case LegacyMatch::Moved:
      return (BOOLEAN)((A->OptionalDataSize != 0) && (A->OptionalDataSize == B->OptionalDataSize) && !SameOptionalData (*A, *B));
  }

  return FALSE;
}

// Renamed means a different description with equal optional data and an equal path after the first
// node, which is left out of the compare. Stored then takes copies of New's description and path
// but keeps its number and attributes.
BOOLEAN
UpdateRenamedLegacyOption (
  IN OUT LoadOption    *Stored,
  IN CONST LoadOption  *New
  )
{
  // The end-node tests must come before NextDevicePathNode: stepping over an end node would lead
  // outside the path.
  if ((Stored == nullptr) || (New == nullptr) || (Stored->FilePath == nullptr) || (New->FilePath == nullptr) ||
      SameDescription (*Stored, *New) || IsDevicePathEnd (New->FilePath) || IsDevicePathEnd (Stored->FilePath) ||
      !PathCovers (NextDevicePathNode (New->FilePath), NextDevicePathNode (Stored->FilePath)) ||
      !SameOptionalData (*Stored, *New))
  {
    return FALSE;
  }

  // Both copies are made before anything is freed, so when one allocation fails Stored keeps its
  // old strings and the PoolPtr frees the other copy.
  Cxx::PoolPtr<CHAR16>                    Description{ AllocateCopyPool (StrSize (New->Description), New->Description) };
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Path{ DuplicateDevicePath (New->FilePath) };
  if (!Description || !Path) {
    return FALSE;
  }

  // From here on, node pointers a caller took from the old Stored path are dangling and must be
  // fetched again.
  FreePool (Stored->Description);
  FreePool (Stored->FilePath);
  Stored->Description = Description.Release ();
  Stored->FilePath    = Path.Release ();
  // A number above 0xFFFF means the option has no variable of its own, so only the record in
  // memory changes.
  if (Stored->OptionNumber <= MAX_UINT16) {
    WriteLoadOptionVariable (Stored);
  }

  return TRUE;
}

// Returns an index into Stored, or kNoLegacyOption. The search can change a Stored element and
// write its variable, while New has its own status flag back when the function returns.
UINTN
FindExistingLegacyOption (
  IN OUT LoadOption  *New,
  IN LoadOption      *Stored,
  IN UINTN           Count
  )
{
  BBS_BBS_DEVICE_PATH  *NewNode = (New == nullptr) ? nullptr : LegacyNodeOf (New->FilePath);
  if ((NewNode == nullptr) || (Stored == nullptr)) {
    return kNoLegacyOption;
  }

  UINT16  NewStatus = ReadUnaligned16 (&NewNode->StatusFlag);
  UINTN   Found     = kNoLegacyOption;
  for (UINTN Index = 0; Index < Count; ++Index) {
    BBS_BBS_DEVICE_PATH  *StoredNode = LegacyNodeOf (Stored[Index].FilePath);
    if (StoredNode == nullptr) {
      continue;
    }

    if (UpdateRenamedLegacyOption (&Stored[Index], New)) {
      //
      // A renamed network device is the same device; for others the search
      // ends without one. The stored node may have moved with the new path.
      //
      if (IsNetworkNode (NewNode) && IsNetworkNode (LegacyNodeOf (Stored[Index].FilePath))) {
        Found = Index;
      }

      break;
    }

    //
    // The status flags may differ: the device is the same.
    //
    UINT16  StoredStatus = ReadUnaligned16 (&StoredNode->StatusFlag);
    // PathCovers compares raw bytes, so the new node borrows the stored flag for the compare. Its
    // own value is put back right after, before the next element is tried.
    WriteUnaligned16 (&NewNode->StatusFlag, StoredStatus);
    BOOLEAN  Same = (BOOLEAN)(SameDescription (*New, Stored[Index]) && PathCovers (New->FilePath, Stored[Index].FilePath) &&
                              SameOptionalData (*New, Stored[Index]));
    WriteUnaligned16 (&NewNode->StatusFlag, NewStatus);
    if (Same) {
      if (StoredStatus != NewStatus) {
        // The stored node takes over the current flag: with 0 stored and 1 in the new node, it
        // becomes 1 and is written back if the option has a number.
        WriteUnaligned16 (&StoredNode->StatusFlag, NewStatus);
        if (Stored[Index].OptionNumber <= MAX_UINT16) {
          WriteLoadOptionVariable (&Stored[Index]);
        }
      }

      Found = Index;
      break;
    }
  }

  return Found;
}

} // namespace BootOption
