/** @file
  Helpers of the remote boot requests: the candidates of a platform
  boot-order list, the kind of a legacy option, and one boot attempt.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>

namespace BootPolicy {

/// TRUE when Path begins with a BBS node (5/1) of DeviceType Type.
BOOLEAN
StartsWithBbsDeviceType (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN UINT16                          Type
  );

/// Clears the console before a remote boot.
VOID
ClearRemoteBootScreen (
  VOID
  );

/// Boots one candidate; frees what the attempt left (exit data) so that the
/// record can be attempted again or released.
VOID
BootCandidate (
  IN OUT BootOption::LoadOption  &Option
  );

/// A platform boot-order list copied out of the settings cache or a
/// variable (bytes past the stored size are 0): the boots it leads to can
/// change neither.
struct PlatformList {
  BootOption::PlatformBootOrder  Order;
  BOOLEAN                        Present;
};

/// Copy of a list of the loaded settings cache (absent when not loaded).
PlatformList
CachedPlatformList (
  IN CONST BootOption::PlatformBootOrder  *Cached
  );

/// QZ_UefiBootOrder or QZ_LegacyBootOrder read afresh (GetVariable2).
PlatformList
ReadPlatformList (
  IN CONST CHAR16  *Name
  );

/// Number of entries of an enabled, present list that are walked (at most
/// the 25 the layout holds); 0 for a list that is absent or disabled.
UINTN
ListedEntryCount (
  IN CONST PlatformList  &List
  );

/// Calls Visit (Option) for the Boot#### of each entry 0..count-1 in index
/// order that can be read; the record is released afterwards.
template <typename Visitor>
VOID
ForEachListedOption (
  IN CONST PlatformList  &List,
  IN Visitor             Visit
  )
{
  UINTN  Count = ListedEntryCount (List);

  for (UINTN Index = 0; Index < Count; ++Index) {
    BootOption::LoadOption  Option{};
    if (EFI_ERROR (BootOption::ReadBootOptionByNumber (List.Order.Numbers[Index], &Option))) {
      continue;
    }

    Visit (Option);
    BootOption::ReleaseLoadOption (&Option);
  }
}

} // namespace BootPolicy
