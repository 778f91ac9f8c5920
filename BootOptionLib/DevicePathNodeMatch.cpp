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
  Cxx::PoolPtr<BOOLEAN>  Used{AllocateZeroPool (OuterCount * sizeof (BOOLEAN))};
  if (!Used) {
    return EFI_OUT_OF_RESOURCES;
  }

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Inner; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    UINTN    Length = DevicePathNodeLength (Node);
    BOOLEAN  Found  = FALSE;
    UINTN    Index  = 0;
    for (CONST EFI_DEVICE_PATH_PROTOCOL *Other = Outer; !IsDevicePathEnd (Other); Other = NextDevicePathNode (Other), ++Index) {
      if (!Used.Get ()[Index] && (DevicePathNodeLength (Other) == Length) && (CompareMem (Node, Other, Length) == 0)) {
        Used.Get ()[Index] = TRUE;
        Found              = TRUE;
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
