/** @file
  Choosing the graphics console mode around firmware applications.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include <Library/FvAppLaunchLib.h>

extern "C" {
#include <Protocol/GraphicsOutput.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace FvAppLaunch {
namespace {

// Looks up the graphics output protocol on the console output handle and turns a failed lookup
// into nullptr, for a caller that has no status to report. SetLargestDisplayMode repeats the
// lookup itself because it returns the actual error.
EFI_GRAPHICS_OUTPUT_PROTOCOL *
ConsoleGraphicsOutput (
  VOID
  )
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop = nullptr;

  if (EFI_ERROR (
        gBS->HandleProtocol (
               gST->ConsoleOutHandle,
               &gEfiGraphicsOutputProtocolGuid,
               reinterpret_cast<VOID **>(&Gop)
               )
        ))
  {
    return nullptr;
  }

  return Gop;
}

struct Resolution {
  UINT32  Horizontal;
  UINT32  Vertical;
};

/// The resolution of a mode; FALSE when QueryMode fails.
BOOLEAN
QueryResolution (
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop,
  UINT32                        Mode,
  Resolution                    &Result
  )
{
  UINTN                                 InfoSize = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  *Info    = nullptr;

  // QueryMode allocates Info from pool and leaves it to the caller to free.
  if (EFI_ERROR (Gop->QueryMode (Gop, Mode, &InfoSize, &Info)) || (Info == nullptr)) {
    return FALSE;
  }

  // Copy the two values out before Info is freed below.
  Result = { Info->HorizontalResolution, Info->VerticalResolution };
  FreePool (Info);
  return TRUE;
}

} // namespace

// Picks the widest mode, with height only breaking ties: 1920x1080 beats 1600x1200, and 1920x1200
// beats 1920x1080. If no mode can be queried, mode 0 is set.
EFI_STATUS
SetLargestDisplayMode (
  VOID
  )
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop = nullptr;
  EFI_STATUS                    Status = gBS->HandleProtocol (
                                                gST->ConsoleOutHandle,
                                                &gEfiGraphicsOutputProtocolGuid,
                                                reinterpret_cast<VOID **>(&Gop)
                                                );

  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT32      BestMode = 0;
  Resolution  Best{ 0, 0 };

  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; ++Mode) {
    Resolution  Current;
    if (!QueryResolution (Gop, Mode, Current)) {
      continue;
    }

    // Strict comparisons keep the lowest-numbered mode when several share the same resolution.
    if ((Current.Horizontal > Best.Horizontal) ||
        ((Current.Horizontal == Best.Horizontal) && (Current.Vertical > Best.Vertical)))
    {
      Best     = Current;
      BestMode = Mode;
    }
  }

  return Gop->SetMode (Gop, BestMode);
}

// Best effort: without graphics output, or without an exact 1024x768 mode, the current mode stays
// and the caller is not told.
VOID
SetDisplayMode1024x768 (
  VOID
  )
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop = ConsoleGraphicsOutput ();

  if (Gop == nullptr) {
    return;
  }

  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; ++Mode) {
    Resolution  Current;
    // The query must come first, since Current is uninitialised until it succeeds.
    if (QueryResolution (Gop, Mode, Current) && (Current.Horizontal == 1024) && (Current.Vertical == 768)) {
      Gop->SetMode (Gop, Mode);
      return;
    }
  }
}

} // namespace FvAppLaunch
