/** @file
  Initialization of the boot policy driver, step by step in a fixed order.
**/
#include "DriverInitialization.h"
#include "BootPolicyInterface.h"
#include "HookRegistration.h"
#include "MenuEntryRecords.h"
#include "ModuleState.h"
#include "PlatformPcd.h"
#include "ProtocolNotification.h"
#include "RemoteHotkeys.h"
#include "RemoteRequests.h"

#include <Guid/MeAmtData.h>
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/AmtPlatformPolicy.h>
#include <Protocol/MeAnnouncements.h>
#include <Protocol/UsbDevicePolicy.h>

extern "C" {
#include <Library/DebugLib.h>
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HobLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

/// The driver's string package, compiled from BootPolicyDxeStrings.uni.
extern "C" unsigned char  BootPolicyDxeStrings[];

namespace BootPolicy {
namespace {

// Takes the platform type from the ME's guided HOB. The unavailable value is stored first, so a
// missing HOB, or one whose data ends before the 32-bit word, leaves a defined result rather than
// an old one.
VOID
ReadMePlatformType (
  VOID
  )
{
  gModule.MePlatformType = QZ_ME_PLATFORM_TYPE_UNAVAILABLE;

  VOID  *Hob = GetFirstGuidHob (&gQzMePlatformInfoHobGuid);
  if ((Hob == nullptr) || (GET_GUID_HOB_DATA_SIZE (Hob) < QZ_ME_PLATFORM_INFO_TYPE_OFFSET + sizeof (UINT32))) {
    return;
  }

  // The word is read unaligned because its place inside the HOB data need not be a multiple of
  // four. The type is bits 8 to 11: a word of 0x00000352 shifts to 0x3, and the mask drops
  // anything above, so 0x00001352 also gives 3.
  UINT32  Word = ReadUnaligned32 (reinterpret_cast<UINT32 *>(static_cast<UINT8 *>(GET_GUID_HOB_DATA (Hob)) + QZ_ME_PLATFORM_INFO_TYPE_OFFSET));
  gModule.MePlatformType = static_cast<UINT8>((Word >> 8) & 0xF);
}

BOOLEAN
FullBootMarkerInstalled (
  VOID
  )
{
  // Only the lookup status counts. The marker is installed with a null interface, so Interface
  // stays null even when the marker is there and must not be tested.
  VOID  *Interface = nullptr;
  return !EFI_ERROR (gBS->LocateProtocol (&gQzFullBootRequestMarkerGuid, nullptr, &Interface));
}

VOID
RequestFullBootWhenNeeded (
  VOID
  )
{
  // InitializeDriver has already run the binding step once; on a fast boot it runs again here,
  // ahead of the queries below.
  if (BootOption::FastBootActive ()) {
    RunBindingStep ();
  }

  // One positive answer is enough, and the queries after it are then not made.
  if (!QueryRemoteRequest (QzRemoteRequestQuery::SetupEntry) &&
      !SerialRedirectionTest () &&
      !QueryRemoteRequest (QzRemoteRequestQuery::Query8))
  {
    return;
  }

  //
  // One marker is enough: another one already installed means the same.
  //
  if (FullBootMarkerInstalled ()) {
    return;
  }

  // The null handle makes the firmware create a new one just for the marker. The GUID is the whole
  // message, so no interface is given.
  EFI_HANDLE  Handle = nullptr;
  gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzFullBootRequestMarkerGuid, nullptr, nullptr);
}

// Settles the CIRA setting that the hot key code reads from gModule.CiraEnabled. The policy
// protocol is optional: without it the module's own copy is still set.
VOID
ApplyCiraSetting (
  VOID
  )
{
  QZ_AMT_PLATFORM_POLICY_PROTOCOL  *Policy = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzAmtPlatformPolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Policy)))) {
    Policy = nullptr;
  }

  UINT8  Flags = 0;
  UINTN  Size  = sizeof (Flags);
  // The buffer is one byte, so a longer variable fails with a buffer-too-small error and an empty
  // one fails the size test. In each such case CIRA counts as enabled, and the policy protocol
  // keeps the value it had.
  if (EFI_ERROR (gRT->GetVariable (
                        const_cast<CHAR16 *>(u"MeoptionsFactoryConfigFlags"_s),
                        &gQzManufacturingVariableGuid,
                        nullptr,
                        &Size,
                        &Flags
                        )) || (Size != sizeof (Flags)))
  {
    gModule.CiraEnabled = 1;
    return;
  }

  // The byte is stored as read, not reduced to 0 or 1. The hot key code compares it with zero, so
  // a value of 2 enables F4 just as 1 does.
  gModule.CiraEnabled = Flags;
  if (Policy != nullptr) {
    Policy->CiraEnabled = Flags;
  }
}

VOID
RegisterUsbAdmission (
  VOID
  )
{
  QZ_USB_DEVICE_POLICY_PROTOCOL  *Policy = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzUsbDevicePolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Policy))) ||
      (Policy == nullptr) || (Policy->RegisterAdmissionCallback == nullptr))
  {
    return;
  }

  Policy->RegisterAdmissionCallback (AdmitUsbInterface);
}

VOID
ApplyConsoleLockRequest (
  VOID
  )
{
  // The null test comes first, so the console lock is not queried without a request interface.
  if ((gModule.RequestInterface == nullptr) || !QueryRemoteRequest (QzRemoteRequestQuery::ConsoleLock)) {
    return;
  }

  SetPlatformPcdBool (FixedPcdGet32 (PcdQzConsoleLockTokenNumber), TRUE);
}

VOID
EFIAPI
StopWatchdogOnBootStart (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  // Works through the published protocol, looked up when boot start is announced; without it the
  // notification does nothing.
  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();

  if (Policy != nullptr) {
    Policy->RemoteAction (QZ_REMOTE_ACTION_STOP_WATCHDOG);
  }
}

EFI_STATUS
ArmWatchdogStop (
  VOID
  )
{
  return NotifyOnProtocolInstall (&gQzBootStartAnnouncementProtocolGuid, StopWatchdogOnBootStart);
}

} // namespace

VOID
InitializeLibrary (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  // SystemTable is dereferenced here and must not be null. This has to run before
  // InitializeDriver, which installs the policy protocol on the image handle recorded here.
  gModule.ImageHandle     = ImageHandle;
  gModule.SystemTable     = SystemTable;
  gModule.BootServices    = SystemTable->BootServices;
  gModule.RuntimeServices = SystemTable->RuntimeServices;

  RegisterBootManagerHooks ();
  BootOption::BindLegacyBootDeviceOrder ();
}

EFI_STATUS
InitializeDriver (
  VOID
  )
{
  // Both pointers are cleared before the binding step; clearing them after it would discard
  // anything it had stored.
  gModule.RequestInterface = nullptr;
  gModule.AsfRecord        = nullptr;
  RunBindingStep ();

  ReadMePlatformType ();

  // The protocol goes onto the driver's own image handle. It is published before the watchdog
  // notification is armed, because that callback finds its work through this protocol. The cast
  // only drops const for the call; the table itself stays constant.
  gBS->InstallMultipleProtocolInterfaces (
         &gModule.ImageHandle,
         &gQzBootPolicyProtocolGuid,
         const_cast<QZ_BOOT_POLICY_PROTOCOL *>(&kBootPolicyProtocol),
         nullptr
         );

  RequestFullBootWhenNeeded ();
  ApplyCiraSetting ();
  HiiAddPackages (&gEfiCallerIdGuid, nullptr, BootPolicyDxeStrings, nullptr);
  InstallMenuEntryRecords ();
  RegisterUsbAdmission ();
  ApplyConsoleLockRequest ();

  //
  // By now the hook record, the interface and the menu records point into
  // this image: an error status would make the DXE core unload it under
  // them. Without the watchdog-stop notification the driver still stays.
  //
  EFI_STATUS  Status = ArmWatchdogStop ();
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "BootPolicyDxe: no watchdog stop at boot start: %r\n", Status));
  }

  return EFI_SUCCESS;
}

} // namespace BootPolicy
