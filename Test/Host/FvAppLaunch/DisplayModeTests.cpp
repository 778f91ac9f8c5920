/** @file
  Display mode choice on a graphics output with a list of modes.
**/

#include "EmulatedPlatform.h"

extern "C" {
#include <Protocol/GraphicsOutput.h>
#include <Library/MemoryAllocationLib.h>
}

#include <Library/FvAppLaunchLib.h>

#include <utility>
#include <vector>

namespace {

/// A graphics output whose modes are a list of resolutions; a mode given
/// as 0x0 fails QueryMode.
struct FakeGraphicsOutput {
  // The mocks ignore the protocol pointer they are given and work on gGop directly, so only this
  // one instance can be installed at a time.
  EFI_GRAPHICS_OUTPUT_PROTOCOL            Protocol;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE       Mode;
  // Stays all zero: Mode.Info points here, but SetMode never writes the chosen resolution back.
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION    Info;
  // Width first, then height; the index in the list is the mode number.
  std::vector<std::pair<UINT32, UINT32>>  Modes;
  // Mode numbers in call order, including those SetMode refuses.
  std::vector<UINT32>                     SetModes;
};

FakeGraphicsOutput  gGop;

EFI_STATUS EFIAPI
QueryMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode, UINTN *Size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info)
{
  // The range test comes first, so an out-of-range mode number never indexes the list. A zero
  // width alone marks a mode as unqueryable.
  if ((Mode >= gGop.Modes.size ()) || (gGop.Modes[Mode].first == 0)) {
    return EFI_DEVICE_ERROR;
  }

  // UEFI has the caller of QueryMode free the information, so each call hands out its own pool
  // allocation and not a pointer into gGop.
  auto  *Copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(AllocateZeroPool (sizeof (**Info)));
  Copy->HorizontalResolution = gGop.Modes[Mode].first;
  Copy->VerticalResolution   = gGop.Modes[Mode].second;
  *Size = sizeof (*Copy);
  *Info = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SetMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode)
{
  // Recorded before the range check, so a call with a bad mode number shows up in the comparison
  // too.
  gGop.SetModes.push_back (Mode);
  return (Mode < gGop.Modes.size ()) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

class DisplayModes : public Emu::PlatformTest {
protected:
  void Install (std::vector<std::pair<UINT32, UINT32>> Modes)
  {
    // Clears the modes and recorded calls of the previous row, along with every pointer and
    // function in the protocol, which is why all of them are filled in again below.
    gGop = {};
    gGop.Modes              = std::move (Modes);
    gGop.Mode.MaxMode       = static_cast<UINT32>(gGop.Modes.size ());
    gGop.Mode.Info          = &gGop.Info;
    gGop.Protocol.QueryMode = QueryMode;
    gGop.Protocol.SetMode   = SetMode;
    gGop.Protocol.Mode      = &gGop.Mode;
    // The console's output handle, since the choice under test looks for the graphics output
    // there; the last test shows that one elsewhere is ignored.
    Emu::InstallProtocol (gEfiGraphicsOutputProtocolGuid, &gGop.Protocol, Emu::SystemTable ()->ConsoleOutHandle);
  }
};

TEST_F (DisplayModes, LargestIsTheWidestThenTallestAnd1024x768IsFound)
{
  struct Case {
    std::vector<std::pair<UINT32, UINT32>>  Modes;
    UINT32                                  Largest;
    std::vector<UINT32>                     Sets1024x768;   ///< SetMode calls of SetDisplayMode1024x768
  };
  // In the first row modes 1 and 2 tie at width 1280, so height decides: 1024 beats 800 and mode 1
  // is the largest. Mode 0 is the exact 1024x768 match. An empty third column means no SetMode
  // call at all when no such mode is listed.
  const Case  kCases[] = {
    { { { 1024, 768 }, { 1280, 1024 }, { 1280, 800 } }, 1, { 0 } },
    { { { 800, 600 }, { 1280, 800 }, { 1280, 1024 } },  2, {} },
    { { { 1920, 1080 }, { 1920, 1080 }, { 1024, 768 }, { 1024, 768 } }, 0, { 2 } },   // first of equals
    { { { 0, 0 }, { 640, 480 }, { 0, 0 } },             1, {} },                      // unqueryable modes skipped
    { { { 0, 0 }, { 0, 0 } },                           0, {} },                      // none queryable: mode 0
    { { { 1024, 600 }, { 1024, 768 } },                 1, { 1 } },                   // same width: the taller, and 768 lines
  };

  for (const Case &Row : kCases) {
    Install (Row.Modes);
    EXPECT_EQ (FvAppLaunch::SetLargestDisplayMode (), EFI_SUCCESS);
    // Compares the whole list, so a second SetMode call would fail as well as a wrong mode.
    EXPECT_EQ (gGop.SetModes, std::vector<UINT32>{ Row.Largest });

    // Without this the call made for the largest mode would still be in the list compared next.
    gGop.SetModes.clear ();
    FvAppLaunch::SetDisplayMode1024x768 ();
    EXPECT_EQ (gGop.SetModes, Row.Sets1024x768);
    // The next row installs the same protocol on the same handle again, which UEFI refuses while
    // it is still there.
    Emu::SystemTable ()->BootServices->UninstallProtocolInterface (
      Emu::SystemTable ()->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, &gGop.Protocol);
  }
}

TEST_F (DisplayModes, WithoutGraphicsOutputOnTheConsoleNothingChanges)
{
  // A graphics output elsewhere is not the console's.
  Install ({ { 1024, 768 } });
  // Moves the protocol from the console handle to a new one, so the output exists in the system
  // but not on the console.
  Emu::SystemTable ()->BootServices->UninstallProtocolInterface (
    Emu::SystemTable ()->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, &gGop.Protocol);
  Emu::InstallProtocol (gEfiGraphicsOutputProtocolGuid, &gGop.Protocol);

  EXPECT_EQ (FvAppLaunch::SetLargestDisplayMode (), EFI_UNSUPPORTED);
  FvAppLaunch::SetDisplayMode1024x768 ();
  EXPECT_TRUE (gGop.SetModes.empty ());
}

} // namespace
