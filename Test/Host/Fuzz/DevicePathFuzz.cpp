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
  leaks. Well formed means valid for EDK II's IsDevicePathValid and with
  every end node, the ends of instances too, 4 bytes long.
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

/// TRUE when every end node of a valid path, those between instances too,
/// is 4 bytes long, as UEFI defines the end node.
bool
EndNodesAreFourBytes (const Emu::Bytes &Bytes)
{
  for (size_t At = 0;; At += Bytes[At + 2] | (Bytes[At + 3] << 8)) {
    if ((Bytes[At] == END_DEVICE_PATH_TYPE) && ((Bytes[At + 2] | (Bytes[At + 3] << 8)) != END_DEVICE_PATH_LENGTH)) {
      return false;
    }

    if ((Bytes[At] == END_DEVICE_PATH_TYPE) && (Bytes[At + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
      return true;
    }
  }
}

/// A multi-instance device path within its bytes.
bool
ValidWithin (const Emu::Bytes &Bytes)
{
  return !Bytes.empty () && IsDevicePathValid (AsPath (Bytes), Bytes.size ()) && EndNodesAreFourBytes (Bytes);
}

/// A multi-instance device path of its own size.
bool
WellFormed (const Emu::Bytes &Bytes)
{
  return ValidWithin (Bytes) && (GetDevicePathSize (AsPath (Bytes)) == Bytes.size ());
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
    } else if (!A.empty () && IsDevicePathValid (AsPath (A), A.size ()) && !EndNodesAreFourBytes (A) && WellFormed (B)) {
      // An instance end of another length than 4 bytes: EDK II's instance
      // walk cannot take the path apart, and filtering must say so.
      EFI_DEVICE_PATH_PROTOCOL  *Left = nullptr;
      Fuzz::Check (FilterInstances (AsPath (A), AsPath (B), &Left) == EFI_INVALID_PARAMETER,
                   "filtering a path with a long instance end did not refuse it");
      Fuzz::Check (Left == nullptr, "filtering a refused path left instances");
    }

    if (A.empty () || !WellFormed (B)) {
      return;
    }

    UINT32  Attributes = QZ_HDDP_VARIABLE_ATTRIBUTES | (((Flags & 1) != 0) ? EFI_VARIABLE_RUNTIME_ACCESS : 0);
    Emu::PutVariable (u"HDDP", gQzHddpVariableGuid, Attributes, A);
    EFI_DEVICE_PATH_PROTOCOL  *Expanded = ExpandPartitionPathCopy (AsPath (B));
    Fuzz::Check (Expanded == nullptr, "a path expanded with no disk present");
    auto  Cache = Emu::FindVariable (u"HDDP", gQzHddpVariableGuid);
    if (ValidWithin (A)) {
      Fuzz::Check (Cache == A, "a well-formed HDDP changed although nothing was found");
    } else {
      Fuzz::Check (!Cache.has_value () || Cache == A, "a malformed HDDP was rewritten");
    }
  });
  return 0;
}
