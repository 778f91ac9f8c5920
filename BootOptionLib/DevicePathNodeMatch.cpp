/** @file
  Node-by-node matching of two device paths regardless of node order: the
  encrypted disk test matches a disk against an option's path with it, and
  the boot option refresh finds the device an option's file lies on.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

/// Nodes of the outer path whose marks need no allocation.
constexpr UINTN  kLocalMarks = 64;

/// Number of nodes before the end.
UINTN
NodeCount (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  UINTN  Count = 0;

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    ++Count;
  }

  return Count;
}

} // namespace

EFI_STATUS
CheckNodesContained (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Inner,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Outer,
  OUT BOOLEAN                         *Contained
  )
{
  *Contained = FALSE;
  UINTN  InnerCount = NodeCount (Inner);
  UINTN  OuterCount = NodeCount (Outer);
  if (InnerCount > OuterCount) {
    return EFI_SUCCESS;
  }

  if (InnerCount == 0) {
    *Contained = TRUE;
    return EFI_SUCCESS;
  }

  // One mark per node of Outer: set once a node of Inner has matched it.
  // Paths of up to kLocalMarks nodes (every real one) keep them on the stack.
  BOOLEAN                Local[kLocalMarks];
  Cxx::PoolPtr<BOOLEAN>  Allocated;
  BOOLEAN                *Used = Local;
  if (OuterCount <= kLocalMarks) {
    ZeroMem (Local, OuterCount * sizeof (BOOLEAN));
  } else {
    Allocated.Reset (static_cast<BOOLEAN *>(AllocateZeroPool (OuterCount * sizeof (BOOLEAN))));
    if (!Allocated) {
      return EFI_OUT_OF_RESOURCES;
    }

    Used = Allocated.Get ();
  }

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Inner; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    UINTN    Length = DevicePathNodeLength (Node);
    BOOLEAN  Found  = FALSE;
    UINTN    Index  = 0;
    for (CONST EFI_DEVICE_PATH_PROTOCOL *Other = Outer; !IsDevicePathEnd (Other); Other = NextDevicePathNode (Other), ++Index) {
      if (!Used[Index] && (DevicePathNodeLength (Other) == Length) && (CompareMem (Node, Other, Length) == 0)) {
        Used[Index] = TRUE;
        Found       = TRUE;
        break;
      }
    }

    if (!Found) {
      return EFI_SUCCESS;
    }
  }

  *Contained = TRUE;
  return EFI_SUCCESS;
}

BOOLEAN
NodesContained (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Inner,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Outer
  )
{
  BOOLEAN  Contained;
  return EFI_ERROR (CheckNodesContained (Inner, Outer, &Contained)) ? FALSE : Contained;
}

} // namespace BootOption
