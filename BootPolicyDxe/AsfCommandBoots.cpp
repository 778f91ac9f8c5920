/** @file
  The boots a remote console's special command asks for: network, hard
  drive, CD/DVD. Each walks QZ_UefiBootOrder and then QZ_LegacyBootOrder in
  index order and attempts every matching option; an attempt that returns
  is followed by the next candidate.
**/
#include "RemoteBootCandidates.h"
#include "RemoteBootRequests.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

using BootOption::LoadOption;

/// Legacy options carry their BBS index as the first word of their data.
constexpr UINT16  kBbsHardDiskFirst = 1;
constexpr UINT16  kBbsHardDiskLast  = 8;
constexpr UINT16  kBbsNetworkFirst  = 21;
constexpr UINT16  kBbsNetworkLast   = 28;

/// Loads the settings cache afresh. Each list is judged on its own: a
/// missing QZ_LegacyBootOrder (a platform without a compatibility module)
/// leaves the UEFI list to boot from, and the other way round.
VOID
ReloadSettingsCache (
  VOID
  )
{
  BootOption::LoadBootSettingsCache (TRUE);
  BootOption::LoadBootSettingsCache (FALSE);
}

/// TRUE when the option's Block I/O media is removable (RemovableMedia
/// exactly 1) or fixed, as asked; FALSE without a Block I/O handle.
BOOLEAN
OnMedia (
  IN CONST LoadOption  &Option,
  IN BOOLEAN           Removable
  )
{
  EFI_HANDLE             Handle  = BootOption::FindBlockIoHandleForOption (&Option);
  EFI_BLOCK_IO_PROTOCOL  *BlockIo = nullptr;

  if ((Handle == nullptr) ||
      EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
      (BlockIo == nullptr) || (BlockIo->Media == nullptr))
  {
    return FALSE;
  }

  return Removable ? (BOOLEAN)(BlockIo->Media->RemovableMedia == TRUE) : (BOOLEAN)!BlockIo->Media->RemovableMedia;
}

/// The BBS index a legacy option carries, or 0 when its data is too short.
UINT16
LegacyBbsIndex (
  IN CONST LoadOption  &Option
  )
{
  if ((Option.OptionalData == nullptr) || (Option.OptionalDataSize < sizeof (UINT16))) {
    return 0;
  }

  return ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Option.OptionalData));
}

BOOLEAN
IsLegacyHardDrive (
  IN CONST LoadOption  &Option
  )
{
  UINT16  Index = LegacyBbsIndex (Option);

  if ((Index >= kBbsHardDiskFirst) && (Index <= kBbsHardDiskLast)) {
    return StartsWithBbsDeviceType (Option.FilePath, BBS_TYPE_HARDDRIVE);
  }

  return (BOOLEAN)((Index >= kBbsNetworkFirst) && (Index <= kBbsNetworkLast) &&
                   !StartsWithBbsDeviceType (Option.FilePath, BBS_TYPE_EMBEDDED_NETWORK));
}

} // namespace

VOID
BootNetworkRequest (
  VOID
  )
{
  ReloadSettingsCache ();
  PlatformList  Uefi = CachedPlatformList (BootOption::CachedUefiBootOrder ());
  ForEachListedOption (Uefi, [] (LoadOption &Option) {
    if (BootOption::IsNetworkOption (&Option)) {
      ClearRemoteBootScreen ();
      BootCandidate (Option);
    }
  });

  BootOption::LoadBootSettingsCache (FALSE);
  PlatformList  Legacy = CachedPlatformList (BootOption::CachedLegacyBootOrder ());
  ForEachListedOption (Legacy, [] (LoadOption &Option) {
    if (StartsWithBbsDeviceType (Option.FilePath, BBS_TYPE_EMBEDDED_NETWORK)) {
      ClearRemoteBootScreen ();
      BootCandidate (Option);
    }
  });
}

VOID
BootHardDriveRequest (
  VOID
  )
{
  ReloadSettingsCache ();
  PlatformList  Uefi   = CachedPlatformList (BootOption::CachedUefiBootOrder ());
  PlatformList  Legacy = CachedPlatformList (BootOption::CachedLegacyBootOrder ());

  ForEachListedOption (Uefi, [] (LoadOption &Option) {
    if (!BootOption::IsUsbOption (&Option) && OnMedia (Option, FALSE)) {
      BootCandidate (Option);
    }
  });

  ForEachListedOption (Legacy, [] (LoadOption &Option) {
    if (!BootOption::IsUsbOption (&Option) && IsLegacyHardDrive (Option)) {
      BootCandidate (Option);
    }
  });
}

VOID
BootOpticalRequest (
  VOID
  )
{
  PlatformList  Uefi = ReadPlatformList (BootOption::kUefiBootOrderVariableName);
  ForEachListedOption (Uefi, [] (LoadOption &Option) {
    if (OnMedia (Option, TRUE)) {
      InjectSpaceKey ();
      BootCandidate (Option);
    }
  });

  PlatformList  Legacy = ReadPlatformList (BootOption::kLegacyBootOrderVariableName);
  ForEachListedOption (Legacy, [] (LoadOption &Option) {
    if (StartsWithBbsDeviceType (Option.FilePath, BBS_TYPE_CDROM)) {
      InjectSpaceKey ();
      BootCandidate (Option);
    }
  });
}

} // namespace BootPolicy
