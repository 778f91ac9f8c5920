/** @file
  Cache of the platform's boot settings: copies of QZ_LegacyBootOrder,
  QZ_UefiBootOrder and QZ_BootOptions, held all three or none.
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

  if (ReadCopy (kLegacyBootOrderVariableName, sizeof (PlatformBootOrder),
        &mBootSettings.LegacyBootOrder, &mBootSettings.LegacyBootOrderSize) &&
      ReadCopy (kUefiBootOrderVariableName, sizeof (PlatformBootOrder),
        &mBootSettings.UefiBootOrder, &mBootSettings.UefiBootOrderSize) &&
      ReadCopy (kBootOptionsVariableName, sizeof (BootOptionsSetting),
        &mBootSettings.BootOptions, &mBootSettings.BootOptionsSize))
  {
    mBootSettings.Loaded = TRUE;
    return TRUE;
  }

  EmptyCache ();
  return FALSE;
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
  return mBootSettings.Loaded ? reinterpret_cast<CONST PlatformBootOrder *>(mBootSettings.LegacyBootOrder) : nullptr;
}

CONST PlatformBootOrder *
CachedUefiBootOrder (
  VOID
  )
{
  return mBootSettings.Loaded ? reinterpret_cast<CONST PlatformBootOrder *>(mBootSettings.UefiBootOrder) : nullptr;
}

CONST BootOptionsSetting *
CachedBootOptions (
  VOID
  )
{
  return mBootSettings.Loaded ? reinterpret_cast<CONST BootOptionsSetting *>(mBootSettings.BootOptions) : nullptr;
}

} // namespace BootOption
