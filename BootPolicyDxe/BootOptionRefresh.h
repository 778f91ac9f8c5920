/** @file
  Bringing the UEFI boot options in step with the boot devices present:
  enumeration of the boot devices, reconciliation of platform-managed
  options, merging of options that boot a file on an enumerated device, and
  the helpers these steps share.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Library/BootOptionLib.h>

namespace BootPolicy {

/// Optional data of every automatically created boot option: the 16 bytes
/// of this GUID.
inline constexpr EFI_GUID  kAutoCreatedOptionTag =
{ 0x8108AC4E, 0x9F11, 0x4D59, { 0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2 } };

/// Brings Boot#### and BootOrder in step with the boot devices present.
/// Runs only while the full boot request marker is installed; otherwise
/// changes nothing and returns the status of the marker lookup.
EFI_STATUS
RefreshBootOptions (
  VOID
  );

/// One record per boot device present, in discovery order (removable whole
/// media, fixed whole media, file systems without block I/O, and network
/// load-file handles when network boot is enabled). Caller releases the
/// array with ReleaseLoadOptionList; NULL with *Count 0 when none.
/// *Status is EFI_OUT_OF_RESOURCES when a device could not be listed for
/// lack of memory (the list is then incomplete: no option may be judged
/// gone from it).
BootOption::LoadOption *
EnumerateBootDevices (
  OUT UINTN       *Count,
  OUT EFI_STATUS  *Status
  );

/// Name the driver of a network load-file handle gives its controller
/// (owned by that driver), or NULL. *Status is an error (NULL returned)
/// only when the handles or their open records could not be listed.
CHAR16 *
GetNetworkControllerName (
  IN  EFI_HANDLE  Handle,
  OUT EFI_STATUS  *Status
  );

/// Platform-managed options in BootOrder whose device has gone: inactive
/// ones leave BootOrder, active ones are restored from their parked copy.
/// Existing is the collected list (CollectBootOptions: a leading BootNext
/// record, then the BootOrder ones); only the BootOrder records count.
/// TRUE when a variable may have changed: the list is then out of date.
BOOLEAN
ReconcileManagedOptions (
  IN CONST BootOption::LoadOption  *Existing,
  IN UINTN                         ExistingCount,
  IN CONST BootOption::LoadOption  *Enumerated,
  IN UINTN                         EnumeratedCount
  );

/// The nodes of a device path in brief: a path whose nodes are all found in
/// another has no more nodes than it and no mask bit the other lacks.
struct PathDigest {
  UINT64  NodeMask  = 0;   ///< two bits per node, chosen by the node's bytes
  UINTN   NodeCount = 0;
  UINTN   Size      = 0;   ///< bytes, end node included
};

/// The digest of a well-formed path.
PathDigest
DigestOf (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  );

/// What the merge of covered options keeps from one option to the next
/// within one refresh: the digests of the enumerated paths (taken again
/// whenever a record has left the enumerated list), and the numbers whose
/// Boot#### the merge may have deleted (every other collected option's
/// Boot#### is known to be there). Without memory for either it answers
/// as if it kept nothing: the merge then asks the variable store and
/// compares every path in full.
class CoveredOptionSearch {
public:
  CoveredOptionSearch () = default;
  CoveredOptionSearch (const CoveredOptionSearch &) = delete;
  CoveredOptionSearch &operator= (const CoveredOptionSearch &) = delete;
  ~CoveredOptionSearch ();

  /// FALSE when Enumerated[Index]'s path cannot hold all the nodes of the
  /// path whose digest is Wanted; TRUE when it may (or nothing is known).
  BOOLEAN
  MayBeContained (
    IN CONST BootOption::LoadOption  *Enumerated,
    IN UINTN                         EnumeratedCount,
    IN UINTN                         Index,
    IN CONST PathDigest              &Wanted
    );

  /// TRUE when Enumerated[Index]'s path is Path itself (Wanted: Path's
  /// digest); a digest of another size or mask answers without comparing.
  BOOLEAN
  IsSamePath (
    IN CONST BootOption::LoadOption    *Enumerated,
    IN UINTN                           EnumeratedCount,
    IN UINTN                           Index,
    IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
    IN CONST PathDigest                &Wanted
    ) const;

  /// Notes that Boot#### of the number may have been deleted.
  VOID
  NoteDeleted (
    IN UINT16  Number
    );

  /// TRUE when Boot#### of a collected option's number may be gone.
  BOOLEAN
  MayBeDeleted (
    IN UINT16  Number
    ) const;

private:
  PathDigest  *mDigests      = nullptr;
  UINTN       mDigestCount   = 0;
  UINT16      *mDeleted      = nullptr;
  UINTN       mDeletedCount  = 0;
  UINTN       mDeletedSpace  = 0;
  BOOLEAN     mDeletedUnknown = FALSE;   ///< a number could not be noted
};

/// Deals with Existing[Index] when it boots a file on an enumerated device
/// (the covered case) or its short-form partition or file is gone (the lost
/// case). TRUE when the option was merged, restored or deleted; records of
/// Enumerated may be removed (*EnumeratedCount drops). FALSE without an
/// enumerated list (no device found): nothing is then judged lost.
/// *Status is EFI_OUT_OF_RESOURCES (with TRUE, the option left as it is)
/// when memory ran out before the option could be judged: the caller
/// judges no further option then. Search carries what the merge learnt
/// from the options before this one (the same object for every option of
/// E, from a fresh one for the first).
BOOLEAN
MergeCoveredOption (
  IN OUT BootOption::LoadOption  *Existing,
  IN     UINTN                   ExistingCount,
  IN     UINTN                   Index,
  IN OUT BootOption::LoadOption  *Enumerated,
  IN OUT UINTN                   *EnumeratedCount,
  OUT    EFI_STATUS              *Status,
  IN OUT CoveredOptionSearch     &Search
  );

/// Removes from Enumerated the first record with the option's description
/// and file path; TRUE when there was one.
BOOLEAN
TakeEnumeratedTwin (
  IN     CONST BootOption::LoadOption  *Option,
  IN OUT BootOption::LoadOption        *Enumerated,
  IN OUT UINTN                         *EnumeratedCount
  );

/// Copies Boot#### of Source to the parked copy Boot######## of Target
/// under the platform vendor GUID. The source is not changed.
EFI_STATUS
ParkBootOption (
  IN UINT16  Source,
  IN UINT16  Target
  );

/// TRUE when the option's description is one the platform boot manager
/// keeps for itself (never for a legacy BBS option).
BOOLEAN
IsReservedDescription (
  IN CONST BootOption::LoadOption  *Option
  );

/// Releases Options[Index] and moves the later records down by one; the
/// caller lowers its count.
VOID
RemoveRecordAt (
  IN OUT BootOption::LoadOption  *Options,
  IN     UINTN                   Count,
  IN     UINTN                   Index
  );

//
// Small shared tests on records.
//

/// TRUE when the path begins with a legacy BBS node.
BOOLEAN
StartsWithBbsNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  );

/// TRUE when the path begins with a hard-drive media node.
BOOLEAN
StartsWithHardDriveNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  );

/// TRUE when both paths are present and equal byte for byte (same size).
BOOLEAN
SamePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *A,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *B
  );

/// TRUE when both descriptions are present and equal.
BOOLEAN
SameText (
  IN CONST CHAR16  *A,
  IN CONST CHAR16  *B
  );

/// TRUE when the optional data is exactly the automatic-option tag.
BOOLEAN
CarriesAutoCreatedTag (
  IN CONST BootOption::LoadOption  &Option
  );

/// Deletes a variable (a write with no data); the status is the write's.
EFI_STATUS
DeleteVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid
  );

/// "Boot%04x" (Parked FALSE) or "Boot%08x" (Parked TRUE) of a number.
VOID
BootOptionName (
  IN  UINT16   Number,
  IN  BOOLEAN  Parked,
  OUT CHAR16   (&Name)[16]
  );

/// Takes a number out of BootOrder and, when that worked (or it was not
/// listed), deletes its Boot####, so that BootOrder never lists a number
/// whose Boot#### was deleted here.
VOID
DeleteBootOption (
  IN UINT16  Number
  );

} // namespace BootPolicy
