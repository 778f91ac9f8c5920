/** @file
  Whether the startup menu offers network (PXE) boot: it is enabled in the
  platform's boot settings and a boot option leads to the network.
**/
#include "LaunchMenu.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/UefiLib.h>
}

namespace LaunchMenu {
namespace {

constexpr UINT16  kBbsEmbeddedNetwork = 6;
/// A BBS node holds its UINT16 DeviceType at offset 4.
constexpr UINTN   kBbsDeviceTypeEnd   = 6;

BOOLEAN
IsNetworkBootOption (
  IN CONST BootOption::LoadOption  &Option
  )
{
  CONST EFI_DEVICE_PATH_PROTOCOL  *First = Option.FilePath;

  if ((First != nullptr) && (DevicePathType (First) == BBS_DEVICE_PATH) && (DevicePathSubType (First) == BBS_BBS_DP) &&
      (DevicePathNodeLength (First) >= kBbsDeviceTypeEnd) &&
      (ReadUnaligned16 (&reinterpret_cast<CONST BBS_BBS_DEVICE_PATH *>(First)->DeviceType) == kBbsEmbeddedNetwork))
  {
    return TRUE;
  }

  return BootOption::IsNetworkOption (&Option);
}

} // namespace

BOOLEAN
IsNetworkBootAvailable (
  VOID
  )
{
  UINT8  *Settings = nullptr;
  UINTN  Size      = 0;

  if (EFI_ERROR (GetVariable2 (BootOption::kBootOptionsVariableName, &gQzPlatformVariableGuid, reinterpret_cast<VOID **>(&Settings), &Size))) {
    return FALSE;
  }

  Cxx::PoolPtr<UINT8>  Owned{ Settings };
  if ((Size < 1) || (Settings[0] != 1)) {
    return FALSE;
  }

  UINTN                    Count   = 0;
  BootOption::LoadOption   *Options = BootOption::CollectBootOptions (&Count);
  BOOLEAN                  Found   = FALSE;
  for (UINTN Index = 0; (Index < Count) && !Found; ++Index) {
    Found = IsNetworkBootOption (Options[Index]);
  }

  if (Options != nullptr) {
    BootOption::ReleaseLoadOptionList (Options, Count);
  }

  return Found;
}

} // namespace LaunchMenu
