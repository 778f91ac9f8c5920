/** @file
  What the merge of covered options keeps from one existing option to the
  next within one refresh: digests of the enumerated device paths, so that a
  device that cannot hold an option's path is passed over without comparing
  nodes, and the numbers whose Boot#### the merge may have deleted.
**/
#include "BootOptionRefresh.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

namespace {

/// The mask bit of one node: an FNV-1a hash of its bytes, folded to 0..63.
UINT64
NodeBit (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  CONST UINT8  *Bytes  = reinterpret_cast<CONST UINT8 *>(Node);
  UINTN        Length = DevicePathNodeLength (Node);
  UINT32       Hash   = 2166136261U;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Hash = (Hash ^ Bytes[Index]) * 16777619U;
  }

  return LShiftU64 (1, (Hash ^ (Hash >> 6) ^ (Hash >> 12) ^ (Hash >> 18) ^ (Hash >> 24)) & 63);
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
    Digest.NodeMask |= NodeBit (Node);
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
