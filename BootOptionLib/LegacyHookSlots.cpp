/** @file
  The two legacy hook slots of the boot option services.
**/
#include <Library/BootOptionLib.h>

namespace BootOption {
namespace {

struct LegacyHookSlots {
  LegacyBootHandler     Boot;
  LegacyRefreshHandler  Refresh;
};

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
  //
  // This build carries no legacy boot device order: both slots stay empty,
  // so legacy options do not boot and the refresh skips legacy work.
  //
  BindLegacyHooks (nullptr, nullptr);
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
