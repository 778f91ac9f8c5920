/** @file
  Filling the platform boot manager's hook record: device paths embedded byte
  for byte, pointers to the driver's constant paths and tables, the callbacks
  and the boot manager's values, written field by field in a fixed order.
**/
#include "HookRegistration.h"
#include "HookCallbacks.h"
#include "PlatformDevicePaths.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

// Values behind the pointer-sized and single-byte fields.
constinit const QZ_HOOK_CONSOLE_ENTRY           *const kConsoleTablePointer = kConsoleTable;
// The record holds the address of a table or path here, not its contents. Write takes its bytes
// from the object it is given, so each address needs a constant of its own; passing kConnectTable
// directly would copy the table into the record.
constinit const QZ_HOOK_CONNECT_ENTRY           *const kConnectTablePointer = kConnectTable;
constinit const EFI_DEVICE_PATH_PROTOCOL        *const kSataPathPointer     = &kSataControllerPath.Root.Header;
constinit const EFI_DEVICE_PATH_PROTOCOL        *const kLanPathPointer      = &kLanControllerPath.Root.Header;
// Each callback is stored under its hook type, so a function whose signature no longer fits stops
// the build.
constinit const QZ_HOOK_NO_REMOTE_BOOT          kCallbackA = NoRemoteBootTest;
constinit const QZ_HOOK_ARM_CONSOLE_REDIRECTION kCallbackB = ArmConsoleRedirection;
constinit const QZ_HOOK_NOTHING                 kCallbackC = ReservedHook;
constinit const QZ_HOOK_REMOTE_REQUEST_DISPATCH kCallbackD = DispatchRemoteRequest;
constinit const QZ_HOOK_ARM_HOTKEYS             kCallbackE = ArmHotkeys;
constinit const QZ_HOOK_FIT_CONSOLE             kCallbackF = FitConsoleToEightyColumns;
constinit const QZ_HOOK_FIRMWARE_OPTION_ROMS    kCallbackG = LaunchFirmwareOptionRoms;
constinit const QZ_HOOK_ADD_IN_CARD_ROMS        kCallbackH = LaunchAddInCardRoms;
constinit const QZ_HOOK_SETUP_ENTRY_TEST        kCallbackI = SetupEntryTest;
constinit const QZ_HOOK_ME_FIRMWARE_STATUS      kCallbackJ = ShowMeStatusMessages;
// The type decides how many bytes are written: as UINT8 these fill one byte, and the bytes up to
// the next field stay as they were.
constinit const UINT8                           kValueOne   = 1;
constinit const UINT8                           kValueThree = 3;
constinit const UINT32                          kPanelAdr   = kPanelOutputAdr;

// Takes the size from the type and keeps only the address of Source, which must therefore be an
// object with static lifetime. With 8-byte pointers, Write (0xC0, kCallbackA) gives offset 0xC0,
// size 8, ending where the 0xC8 field begins.
template <typename T>
constexpr HookWrite
Write (
  UINT16   Offset,
  const T  &Source
  )
{
  return { Offset, static_cast<UINT16>(sizeof (T)), &Source };
}

} // namespace

// The count is also declared in the header. One entry too many fails to compile, but one too few
// leaves a zeroed entry that copies nothing, so change both together.
constinit const HookWrite  kHookWrites[23] = {
  Write (0x00, kUsbKeyboardPath),
  Write (0x0F, kPs2KeyboardPath),
  Write (0x31, kPanelOutputPath),
  Write (0x50, kConsoleTablePointer),
  Write (0x58, kConnectTablePointer),
  Write (0x60, kSataPathPointer),
  Write (0x68, kLanPathPointer),
  Write (0x70, kSerialTerminalPath),
  Write (0xC0, kCallbackA),
  Write (0xC8, kCallbackB),
  Write (0xD0, kCallbackC),
  Write (0xD8, kCallbackD),
  Write (0xE0, gQzBootManagerHookDataGuid),
  Write (0xF0, kCallbackE),
  Write (0xF8, kCallbackF),
  Write (0x100, kValueOne),
  Write (0x108, kCallbackG),
  Write (0x110, kValueThree),
  Write (0x118, kCallbackH),
  Write (0x120, kValueOne),
  Write (0x128, kCallbackI),
  Write (0x130, kCallbackJ),
  Write (QZ_HOOK_PANEL_ADR_OFFSET, kPanelAdr),
};

VOID
FillHookRecord (
  OUT QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook
  )
{
  // Offsets count bytes from the start of the record. CopyMem is used because some fields, such as
  // the one at 0x0F, are not aligned.
  auto  *Bytes = reinterpret_cast<UINT8 *>(Hook);

  for (const HookWrite &Field : kHookWrites) {
    CopyMem (Bytes + Field.Offset, Field.Source, Field.Size);
  }
}

VOID
RegisterBootManagerHooks (
  VOID
  )
{
  // The record is filled in place, inside the boot manager's own interface. If it is absent now,
  // this function does not try again.
  VOID  *Interface = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzPlatformBootManagerHookProtocolGuid, nullptr, &Interface)) ||
      (Interface == nullptr))
  {
    return;
  }

  FillHookRecord (static_cast<QZ_PLATFORM_BOOT_MANAGER_HOOK *>(Interface));
}

} // namespace BootPolicy
