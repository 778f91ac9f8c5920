/** @file
  Cache of the platform's boot settings: copies of QZ_LegacyBootOrder,
  QZ_UefiBootOrder and QZ_BootOptions. Each copy stands on its own: a
  record the platform lacks (QZ_LegacyBootOrder without a compatibility
  module) leaves the other two usable, and is tried again on the next use.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

/// The library's only state kept between calls.
constinit BootSettingsCache  mBootSettings{};

VOID
FreeCopy (
  IN OUT UINT8  **Copy,
  IN OUT UINTN  *Size
  )
{
  if (*Copy != nullptr) {
    FreePool (*Copy);
  }

  *Copy = nullptr;
  *Size = 0;
}

VOID
EmptyCache (
  VOID
  )
{
  FreeCopy (&mBootSettings.LegacyBootOrder, &mBootSettings.LegacyBootOrderSize);
  FreeCopy (&mBootSettings.UefiBootOrder, &mBootSettings.UefiBootOrderSize);
  FreeCopy (&mBootSettings.BootOptions, &mBootSettings.BootOptionsSize);
  mBootSettings.Loaded = FALSE;
}

/// Copy of a setting variable in a buffer of at least LayoutSize bytes
/// (zero past the stored size), so that its layout can be read whatever the
/// stored size. FALSE when the variable has no data or memory runs out.
BOOLEAN
ReadCopy (
  IN  CONST CHAR16  *Name,
  IN  UINTN         LayoutSize,
  OUT UINT8         **Copy,
  OUT UINTN         *Size
  )
{
  VOID   *Buffer   = nullptr;
  UINTN  DataSize  = 0;
  if (EFI_ERROR (ReadVariable (Name, &gQzPlatformVariableGuid, &Buffer, &DataSize))) {
    return FALSE;
  }

  if (DataSize < LayoutSize) {
    VOID  *Padded = AllocateZeroPool (LayoutSize);
    if (Padded != nullptr) {
      CopyMem (Padded, Buffer, DataSize);
    }

    FreePool (Buffer);
    Buffer = Padded;
    if (Buffer == nullptr) {
      return FALSE;
    }
  }

  *Copy = static_cast<UINT8 *>(Buffer);
  *Size = DataSize;
  return TRUE;
}

} // namespace

BOOLEAN
LoadBootSettingsCache (
  IN BOOLEAN  Reload
  )
{
  if (Reload) {
    EmptyCache ();
  }

  if (mBootSettings.Loaded) {
    return TRUE;
  }

  struct Record {
    CONST CHAR16  *Name;
    UINTN         LayoutSize;
    UINT8         **Copy;
    UINTN         *Size;
  };
  const Record  Records[] = {
    { kLegacyBootOrderVariableName, sizeof (PlatformBootOrder),  &mBootSettings.LegacyBootOrder, &mBootSettings.LegacyBootOrderSize },
    { kUefiBootOrderVariableName,   sizeof (PlatformBootOrder),  &mBootSettings.UefiBootOrder,   &mBootSettings.UefiBootOrderSize   },
    { kBootOptionsVariableName,     sizeof (BootOptionsSetting), &mBootSettings.BootOptions,     &mBootSettings.BootOptionsSize     },
  };

  BOOLEAN  AllHeld = TRUE;
  for (const Record &Setting : Records) {
    if ((*Setting.Copy == nullptr) && !ReadCopy (Setting.Name, Setting.LayoutSize, Setting.Copy, Setting.Size)) {
      AllHeld = FALSE;
    }
  }

  mBootSettings.Loaded = AllHeld;
  return AllHeld;
}

CONST BootSettingsCache &
CachedBootSettings (
  VOID
  )
{
  return mBootSettings;
}

CONST PlatformBootOrder *
CachedLegacyBootOrder (
  VOID
  )
{
  return reinterpret_cast<CONST PlatformBootOrder *>(mBootSettings.LegacyBootOrder);
}

CONST PlatformBootOrder *
CachedUefiBootOrder (
  VOID
  )
{
  return reinterpret_cast<CONST PlatformBootOrder *>(mBootSettings.UefiBootOrder);
}

CONST BootOptionsSetting *
CachedBootOptions (
  VOID
  )
{
  return reinterpret_cast<CONST BootOptionsSetting *>(mBootSettings.BootOptions);
}

} // namespace BootOption
