/** @file
  The storage redirection option: the boot option of the USB device that the
  ME presents for a remote console's disk image ("Intel USBr ...").
**/
#include "RemoteBootCandidates.h"
#include "RemoteBootRequests.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

using BootOption::LoadOption;

// The search walks the options in array order and returns the first that passes two tests: it is a
// USB option with the expected description prefix, and its path looks bootable. A legacy option is
// judged by its BBS device type alone, a UEFI option by whether a file system currently exists at
// or below its path. Results therefore depend on which file systems are installed at the time of
// the call.
constexpr const CHAR16  *kStorageRedirectionPrefix = u"Intel USBr"_s;
// Must equal the prefix's length without terminator; text after these 10 characters is ignored.
constexpr UINTN         kStorageRedirectionPrefixLength = 10;

BOOLEAN
IsStorageRedirectionDevice (
  IN CONST LoadOption  &Option
  )
{
  return (BOOLEAN)(BootOption::IsUsbOption (&Option) && (Option.Description != nullptr) &&
                   (StrnCmp (Option.Description, kStorageRedirectionPrefix, kStorageRedirectionPrefixLength) == 0));
}

/// TRUE when some file system's device path begins with Path (without its
/// end node).
BOOLEAN
LeadsToFileSystem (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  // The end node is left out because a file system's path may continue there with further nodes,
  // such as a partition. A 30-byte path is compared over its first 26 bytes.
  UINTN  PrefixSize = GetDevicePathSize (Path) - END_DEVICE_PATH_LENGTH;
  UINTN  Count      = 0;

  EFI_HANDLE  *Buffer = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Buffer))) {
    return FALSE;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Handles{Buffer};

  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *HandlePath = DevicePathFromHandle (Handles.Get ()[Index]);
    // A handle path shorter than the prefix is rejected first, so the comparison does not read
    // past its end.
    if ((HandlePath != nullptr) && (GetDevicePathSize (HandlePath) - END_DEVICE_PATH_LENGTH >= PrefixSize) &&
        (CompareMem (HandlePath, Path, PrefixSize) == 0))
    {
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
CanBootRemoteStorage (
  IN CONST LoadOption  &Option,
  IN BOOLEAN           UefiOnly
  )
{
  if (!IsStorageRedirectionDevice (Option)) {
    return FALSE;
  }

  // Legacy paths are settled here, since they name a device type rather than a location a file
  // system could sit below.
  if ((DevicePathType (Option.FilePath) == BBS_DEVICE_PATH) && (DevicePathSubType (Option.FilePath) == BBS_BBS_DP)) {
    return (BOOLEAN)(!UefiOnly && StartsWithBbsDeviceType (Option.FilePath, BBS_TYPE_CDROM));
  }

  return LeadsToFileSystem (Option.FilePath);
}

} // namespace

UINTN
FindRemoteStorageOption (
  IN CONST LoadOption  *Options,
  IN UINTN             Count,
  IN BOOLEAN           UefiOnly
  )
{
  for (UINTN Index = 0; (Options != nullptr) && (Index < Count); ++Index) {
    // The path is checked first because the bootability test reads its node header without a null
    // check.
    if ((Options[Index].FilePath != nullptr) && CanBootRemoteStorage (Options[Index], UefiOnly)) {
      return Index;
    }
  }

  return kNoRemoteStorageOption;
}

} // namespace BootPolicy
