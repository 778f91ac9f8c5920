/** @file
  Connecting controllers: along one device path, or all of them.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <PiDxe.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

// Binds drivers to controllers, either step by step towards one device or across all handles. The
// walk along a path repeats locate and connect: each round finds the deepest existing handle on
// the path and connects it, so that the next round can find a child. When a round gets no deeper,
// the dispatcher may add drivers once before the walk gives up.
EFI_STATUS
ConnectDevicePath (
  IN  EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT EFI_HANDLE                *LastHandle OPTIONAL
  )
{
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // UEFI has no call that returns the current TPL, so it is raised and put back at once.
  EFI_TPL  CurrentTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (CurrentTpl);

  EFI_HANDLE                Previous   = nullptr;
  BOOLEAN                   Dispatched = FALSE;
  EFI_STATUS                Status     = EFI_SUCCESS;
  EFI_DEVICE_PATH_PROTOCOL  *Remaining;

  do {
    EFI_HANDLE  Handle;
    Remaining = DevicePath;
    Status    = gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    if (Handle == Previous) {
      //
      // The last connect produced nothing deeper: let the dispatcher load
      // drivers that may have become ready, once, and only where it may run.
      //
      if ((CurrentTpl != TPL_APPLICATION) || Dispatched) {
        return EFI_NOT_FOUND;
      }

      Dispatched = TRUE;
      Status     = gDS->Dispatch ();
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }

    Previous = Handle;
    // The result is ignored, since the next locate shows whether a deeper handle appeared. The
    // target itself is connected too, with no remaining path, before the loop ends.
    gBS->ConnectController (Handle, nullptr, IsDevicePathEnd (Remaining) ? nullptr : Remaining, FALSE);
    if (LastHandle != nullptr) {
      *LastHandle = Handle;
    }
  } while (!IsDevicePathEnd (Remaining));

  return Status;
}

EFI_STATUS
ConnectAllControllers (
  VOID
  )
{
  UINTN       Count;
  EFI_HANDLE  *Handles;

  EFI_STATUS  Status = gBS->LocateHandleBuffer (AllHandles, nullptr, nullptr, &Count, &Handles);
  if (!EFI_ERROR (Status)) {
    for (UINTN Index = 0; Index < Count; ++Index) {
      gBS->ConnectController (Handles[Index], nullptr, nullptr, TRUE);
    }

    FreePool (Handles);
  }

  // Connect failures are dropped; the caller sees only the dispatcher's status.
  return gDS->Dispatch ();
}

} // namespace BootOption
