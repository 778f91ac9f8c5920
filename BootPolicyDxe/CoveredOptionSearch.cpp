/** @file
  What the merge of covered options keeps from one existing option to the
  next within one refresh: digests of the enumerated device paths, so that a
  device that cannot hold an option's path is passed over without comparing
  nodes, and the numbers whose Boot#### the merge may have deleted.
**/
#include "BootOptionRefresh.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

namespace {

/// The two mask bits of one node: two 6-bit fields of an FNV-1a hash of
/// its bytes, mixed. Two bits a node let far fewer devices through than one
/// when paths differ in a single node (a device passes only when both bits
/// of each of its nodes are among the path's).
UINT64
NodeBits (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  CONST UINT8  *Bytes  = reinterpret_cast<CONST UINT8 *>(Node);
  UINTN        Length = DevicePathNodeLength (Node);
  UINT32       Hash   = 2166136261U;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Hash = (Hash ^ Bytes[Index]) * 16777619U;
  }

  Hash ^= Hash >> 16;
  Hash *= 0x85EBCA6BU;
  Hash ^= Hash >> 13;
  return LShiftU64 (1, Hash & 63) | LShiftU64 (1, (Hash >> 6) & 63);
}

} // namespace

PathDigest
DigestOf (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  PathDigest  Digest;
  if (Path == nullptr) {
    return Digest;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *Node = Path;
  for ( ; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    Digest.NodeMask |= NodeBits (Node);
    ++Digest.NodeCount;
  }

  Digest.Size = static_cast<UINTN>(reinterpret_cast<CONST UINT8 *>(Node) - reinterpret_cast<CONST UINT8 *>(Path)) +
                DevicePathNodeLength (Node);
  return Digest;
}

CoveredOptionSearch::~CoveredOptionSearch ()
{
  if (mDigests != nullptr) {
    FreePool (mDigests);
  }

  if (mDeleted != nullptr) {
    FreePool (mDeleted);
  }
}

BOOLEAN
CoveredOptionSearch::MayBeContained (
  IN CONST LoadOption  *Enumerated,
  IN UINTN             EnumeratedCount,
  IN UINTN             Index,
  IN CONST PathDigest  &Wanted
  )
{
  // Records only ever leave the list: a count that changed means the
  // digests no longer line up with the records.
  if ((mDigests == nullptr) || (mDigestCount != EnumeratedCount)) {
    if (mDigests != nullptr) {
      FreePool (mDigests);
    }

    mDigestCount = 0;
    mDigests     = (EnumeratedCount == 0) ? nullptr
                                          : static_cast<PathDigest *>(AllocatePool (EnumeratedCount * sizeof (PathDigest)));
    if (mDigests == nullptr) {
      return TRUE;
    }

    for (UINTN Record = 0; Record < EnumeratedCount; ++Record) {
      mDigests[Record] = DigestOf (Enumerated[Record].FilePath);
    }

    mDigestCount = EnumeratedCount;
  }

  if (Index >= mDigestCount) {
    return TRUE;
  }

  CONST PathDigest  &Candidate = mDigests[Index];
  return (BOOLEAN)((Candidate.NodeCount <= Wanted.NodeCount) && ((Candidate.NodeMask & ~Wanted.NodeMask) == 0));
}

BOOLEAN
CoveredOptionSearch::IsSamePath (
  IN CONST LoadOption                *Enumerated,
  IN UINTN                           EnumeratedCount,
  IN UINTN                           Index,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN CONST PathDigest                &Wanted
  ) const
{
  if ((mDigests == nullptr) || (mDigestCount != EnumeratedCount) || (Index >= mDigestCount) ||
      (Enumerated[Index].FilePath == nullptr) || (Path == nullptr))
  {
    return SamePath (Enumerated[Index].FilePath, Path);
  }

  CONST PathDigest  &Candidate = mDigests[Index];
  return (BOOLEAN)((Candidate.Size == Wanted.Size) && (Candidate.NodeMask == Wanted.NodeMask) &&
                   (CompareMem (Enumerated[Index].FilePath, Path, Wanted.Size) == 0));
}

VOID
CoveredOptionSearch::NoteDeleted (
  IN UINT16  Number
  )
{
  if (mDeletedCount == mDeletedSpace) {
    UINTN   Space = (mDeletedSpace == 0) ? 16 : 2 * mDeletedSpace;
    auto    *Grown = static_cast<UINT16 *>(ReallocatePool (mDeletedSpace * sizeof (UINT16), Space * sizeof (UINT16), mDeleted));
    if (Grown == nullptr) {
      mDeletedUnknown = TRUE;
      return;
    }

    mDeleted      = Grown;
    mDeletedSpace = Space;
  }

  mDeleted[mDeletedCount++] = Number;
}

BOOLEAN
CoveredOptionSearch::MayBeDeleted (
  IN UINT16  Number
  ) const
{
  if (mDeletedUnknown) {
    return TRUE;
  }

  for (UINTN Index = 0; Index < mDeletedCount; ++Index) {
    if (mDeleted[Index] == Number) {
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace BootPolicy
