/** @file
  Filling the platform boot manager's hook record.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Protocol/PlatformBootManagerHook.h>

namespace BootPolicy {

/// One write into the hook record: Size bytes from Source at Offset.
struct HookWrite {
  UINT16      Offset;
  UINT16      Size;
  CONST VOID  *Source;
};

/// The writes in the order they are made.
extern constinit const HookWrite  kHookWrites[23];

/// Writes every field of the record, leaving the bytes between them alone.
VOID
FillHookRecord (
  OUT QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook
  );

/// Locates the boot manager's hook record and fills it; nothing when absent.
VOID
RegisterBootManagerHooks (
  VOID
  );

} // namespace BootPolicy
