/** @file
  The two legacy hook slots of the boot option services.
**/
#include "LegacyBootInternal.h"

namespace BootOption {
namespace {

// Both slots start null and BindLegacyHooks fills them together, replacing any earlier pair. While
// they are null, a boot through the slot returns EFI_UNSUPPORTED and a refresh does nothing.
struct LegacyHookSlots {
  LegacyBootHandler     Boot;
  LegacyRefreshHandler  Refresh;
};

// constinit makes the slots null before any code runs, so no later initialization can wipe a
// binding.
constinit LegacyHookSlots  mLegacyHooks = { nullptr, nullptr };

} // namespace

VOID
BindLegacyHooks (
  IN LegacyBootHandler     Boot,
  IN LegacyRefreshHandler  Refresh
  )
{
  mLegacyHooks.Boot    = Boot;
  mLegacyHooks.Refresh = Refresh;
}

VOID
BindLegacyBootDeviceOrder (
  VOID
  )
{
  BindLegacyHooks (BootLegacyOption, RefreshLegacyBootOptions);
}

EFI_STATUS
BootThroughLegacyHook (
  IN LoadOption  *Option
  )
{
  if (mLegacyHooks.Boot == nullptr) {
    return EFI_UNSUPPORTED;
  }

  return mLegacyHooks.Boot (Option);
}

VOID
RefreshThroughLegacyHook (
  VOID
  )
{
  if (mLegacyHooks.Refresh != nullptr) {
    mLegacyHooks.Refresh ();
  }
}

} // namespace BootOption
