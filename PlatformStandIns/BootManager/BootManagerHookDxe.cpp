/** @file
  Stand-in for the platform boot manager's hook record: publishes the record
  for the boot policy driver to fill. Every byte starts as 0x5A so that a
  reader can tell the fields written from the bytes left alone; the reserved
  description list sits at offset 0x168.
**/
#include <Library/CxxSupportLib.h>
#include <Protocol/PlatformBootManagerHook.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace StandIn {
namespace {

constinit CHAR16  *mReservedNames[] = {
  const_cast<CHAR16 *>(u"UEFI Shell"_s),
  const_cast<CHAR16 *>(u"Startup Menu"_s),
};

constinit QZ_HOOK_RESERVED_DESCRIPTIONS  mReservedDescriptions = { mReservedNames, 2 };

constinit QZ_PLATFORM_BOOT_MANAGER_HOOK  mHook = {};

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
BootManagerHookEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;

  SetMem (&mHook, sizeof (mHook), 0x5A);
  mHook.ReservedDescriptions = &mReservedDescriptions;

  EFI_HANDLE  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzPlatformBootManagerHookProtocolGuid, &mHook, nullptr);
}
