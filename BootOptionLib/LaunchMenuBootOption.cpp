/** @file
  Booting the startup menu's Boot Menu: the Boot#### that starts
  LaunchMenuApp from its firmware file with the action 0x00F9.
**/
#include "PreBootAuthInternal.h"

extern "C" {
#include <Protocol/FirmwareVolume2.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
extern EFI_GUID  gQzLaunchMenuAppFileGuid;
}

namespace BootOption {
namespace {

/// The Boot Menu action of the startup menu, as its load option.
constexpr UINT16  kBootMenuAction = 0x00F9;

// Matches on the content of the option, not its number or description. The optional data must be
// exactly two bytes holding 0x00F9 (F9 00 in memory), so an option that starts the same
// application with another action does not match.
BOOLEAN
StartsBootMenu (
  IN CONST LoadOption  &Option
  )
{
  if ((Option.FilePath == nullptr) || (Option.OptionalDataSize != sizeof (UINT16)) || (Option.OptionalData == nullptr) ||
      (ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Option.OptionalData)) != kBootMenuAction))
  {
    return FALSE;
  }

  // LocateDevicePath moves this pointer past the nodes that belong to the volume, so a local is
  // passed and Option.FilePath stays at its start.
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = Option.FilePath;
  EFI_HANDLE                Volume     = nullptr;
  // What remains after the volume must be a firmware file node. Its length is checked before the
  // file name GUID is read, so a truncated node is never read past its end.
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Volume)) ||
      (DevicePathType (Remaining) != MEDIA_DEVICE_PATH) || (DevicePathSubType (Remaining) != MEDIA_PIWG_FW_FILE_DP) ||
      (DevicePathNodeLength (Remaining) < sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)))
  {
    return FALSE;
  }

  return CompareGuid (&reinterpret_cast<CONST MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Remaining)->FvFileName, &gQzLaunchMenuAppFileGuid);
}

} // namespace

VOID
BootLaunchMenuF9Option (
  VOID
  )
{
  UINTN       Count    = 0;
  LoadOption  *Options = CollectBootOptions (&Count);
  LoadOption  Copy{};
  BOOLEAN     Found    = FALSE;

  // Stops at the first option that could be copied; when InitLoadOption fails for a match, the
  // search goes on with the next one.
  for (UINTN Index = 0; (Options != nullptr) && (Index < Count) && !Found; ++Index) {
    CONST LoadOption  &Option = Options[Index];
    if (StartsBootMenu (Option)) {
      Found = (BOOLEAN)!EFI_ERROR (InitLoadOption (
                                     &Copy,
                                     Option.OptionNumber,
                                     Option.OptionType,
                                     Option.Attributes,
                                     Option.Description,
                                     Option.FilePath,
                                     Option.OptionalData,
                                     Option.OptionalDataSize,
                                     nullptr
                                     ));
    }
  }

  // The list goes before the boot, which works on Copy alone, so the collected options are not
  // held while the application runs.
  if (Options != nullptr) {
    ReleaseLoadOptionList (Options, Count);
  }

  if (!Found) {
    return;
  }

  BootLoadOption (&Copy);
  if (Copy.ExitData != nullptr) {
    FreePool (Copy.ExitData);
  }

  ReleaseLoadOption (&Copy);
}

} // namespace BootOption
