/** @file
  Device paths from stored options and the HDDP cache: node and instance
  matching, and the expansion of a hard-drive short form through the cache.
  Input mapping, front to back: a byte of flags (bit 0: HDDP was created
  with runtime access, as an operating system could), a 16-bit length L,
  path A (the next L bytes: the HDDP value), path B (the rest: the short
  form). Node matching takes paths as stored options give them, already
  checked by the load option validation, so A and B go to it only when
  they are device paths of their own size; HDDP gets A as it is.

  Checks: a path's nodes are contained in itself and a path contains its
  first instance; hard-drive node matching is symmetric; filtering B's
  instances out of A leaves a well-formed path with none of them; with no
  disk present the expansion finds nothing and leaves a well-formed HDDP
  unchanged (a malformed one is deleted or left, never rewritten); nothing
  leaks.
**/
#include "FuzzPlatform.h"

#include <Guid/HddpVariable.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

using namespace BootOption;

const EFI_DEVICE_PATH_PROTOCOL *
AsPath (const Emu::Bytes &Bytes)
{
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data ());
}

bool
WellFormed (const Emu::Bytes &Bytes)
{
  return !Bytes.empty () && IsDevicePathValid (AsPath (Bytes), Bytes.size ()) &&
         (GetDevicePathSize (AsPath (Bytes)) == Bytes.size ());
}

void
MatchNodes (const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B)
{
  Fuzz::Check (NodesContained (A, A), "a path's nodes are not contained in itself");
  NodesContained (A, B);
  Fuzz::Check (MatchHardDriveNode (A, B) == MatchHardDriveNode (B, A), "hard-drive node matching is not symmetric");

  EFI_DEVICE_PATH_PROTOCOL  *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(A);
  UINTN                     Size    = 0;
  EFI_DEVICE_PATH_PROTOCOL  *First  = GetNextDevicePathInstance (&Cursor, &Size);
  Fuzz::Check (First != nullptr, "a well-formed path has no first instance");
  Fuzz::Check (ContainsInstance (A, First), "a path does not contain its first instance");
  FreePool (First);

  EFI_DEVICE_PATH_PROTOCOL  *Left   = nullptr;
  EFI_STATUS                Status  = FilterInstances (A, B, &Left);
  Fuzz::Check (Status == EFI_SUCCESS, "filtering instances failed");
  if (Left != nullptr) {
    Fuzz::Check (IsDevicePathValid (Left, 0), "filtering left a malformed path");
    EFI_DEVICE_PATH_PROTOCOL  *Again = nullptr;
    Fuzz::Check (FilterInstances (Left, B, &Again) == EFI_SUCCESS, "filtering the rest failed");
    Fuzz::Check (Again != nullptr && GetDevicePathSize (Again) == GetDevicePathSize (Left), "filtering left an instance that matches");
    FreePool (Again);
    FreePool (Left);
  }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  UINT8        Flags = In.Byte ();
  Emu::Bytes   A     = In.Bytes (In.U16 ());
  Emu::Bytes   B     = In.Rest ();

  Fuzz::OnFreshPlatform ([&] {
    if (WellFormed (A) && WellFormed (B)) {
      MatchNodes (AsPath (A), AsPath (B));
    }

    if (A.empty () || !WellFormed (B)) {
      return;
    }

    UINT32  Attributes = QZ_HDDP_VARIABLE_ATTRIBUTES | (((Flags & 1) != 0) ? EFI_VARIABLE_RUNTIME_ACCESS : 0);
    Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Attributes, A);
    EFI_DEVICE_PATH_PROTOCOL  *Expanded = ExpandPartitionPathCopy (AsPath (B));
    Fuzz::Check (Expanded == nullptr, "a path expanded with no disk present");
    auto  Cache = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
    if (IsDevicePathValid (AsPath (A), A.size ())) {
      Fuzz::Check (Cache == A, "a well-formed HDDP changed although nothing was found");
    } else {
      Fuzz::Check (!Cache.has_value () || Cache == A, "a malformed HDDP was rewritten");
    }
  });
  return 0;
}
