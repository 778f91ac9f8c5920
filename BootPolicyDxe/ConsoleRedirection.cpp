/** @file
  Serial-over-LAN console redirection: the ME's terminal path, the test for
  the redirection device, the redirection console announcement, and the
  console set-up run when the consoles are about to be connected.
**/
#include "MeStatusAndDeviceHooks.h"
#include "BootPolicyInterface.h"
#include "ModuleState.h"
#include "PlatformDevicePaths.h"

#include <Guid/QzBootSettings.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/BootPolicy.h>
#include <Protocol/MeAnnouncements.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/PciIo.h>
}

namespace BootPolicy {
namespace {

/// Size of MeOptions; byte 1 is the terminal type of serial-over-LAN.
constexpr UINTN  kMeOptionsSize         = 42;
constexpr UINTN  kMeOptionsTerminalType = 1;

/// The ME's redirection function: PCI device 0x16, function 3.
constexpr UINTN  kRedirectionDevice   = 0x16;
constexpr UINTN  kRedirectionFunction = 3;

/// The serial-over-LAN terminal: VT100+ when MeOptions asks for it, PC-ANSI
/// otherwise (and when MeOptions cannot be read).
CONST EFI_DEVICE_PATH_PROTOCOL *
RedirectionConsolePath (
  VOID
  )
{
  UINT8  MeOptions[kMeOptionsSize] = {};
  UINTN  Size                      = sizeof (MeOptions);

  if (!EFI_ERROR (gRT->GetVariable (
                         const_cast<CHAR16 *>(u"MeOptions"_s),
                         &gQzPlatformVariableGuid,
                         nullptr,
                         &Size,
                         MeOptions
                         )) && (Size > kMeOptionsTerminalType) && (MeOptions[kMeOptionsTerminalType] != 0))
  {
    return &kRedirectionVt100PlusPath.Root.Header;
  }

  return &kRedirectionPcAnsiPath.Root.Header;
}

/// TRUE when the handle's PCI function is the ME's redirection function.
BOOLEAN
IsRedirectionFunction (
  IN EFI_HANDLE  Handle
  )
{
  EFI_PCI_IO_PROTOCOL  *PciIo = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo)))) {
    return FALSE;
  }

  UINTN  Segment, Bus, Device, Function;
  if (EFI_ERROR (PciIo->GetLocation (PciIo, &Segment, &Bus, &Device, &Function))) {
    return FALSE;
  }

  return (Device == kRedirectionDevice) && (Function == kRedirectionFunction);
}

} // namespace

BOOLEAN
GetRedirectionInfo (
  IN     UINTN  Type,
  IN OUT VOID   *Data
  )
{
  if (Data == nullptr) {
    return FALSE;
  }

  if (Type == QZ_REMOTE_INFO_CONSOLE_PATH) {
    *static_cast<CONST EFI_DEVICE_PATH_PROTOCOL **>(Data) = RedirectionConsolePath ();
    return TRUE;
  }

  if (Type == QZ_REMOTE_INFO_IS_REDIRECTION_SIO) {
    UINTN  *Slot = static_cast<UINTN *>(Data);
    *Slot = IsRedirectionFunction (reinterpret_cast<EFI_HANDLE>(*Slot)) ? 1 : 0;
    return TRUE;
  }

  return FALSE;
}

VOID
AnnounceRedirectionConsole (
  VOID
  )
{
  EFI_HANDLE  Handle = nullptr;
  gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzRedirectionConsoleMarkerGuid, nullptr, nullptr);
}

VOID
EFIAPI
SetUpConsoleRedirection (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  QZ_BOOT_POLICY_PROTOCOL  *Policy = LocateBootPolicy ();

  if (Policy == nullptr) {
    return;
  }

  Policy->Initialize (gModule.ImageHandle, gModule.SystemTable);
  LockOrUnlockConsoleInput (Policy->IsConsoleLockRequested () ? EmptyConsoleInput : nullptr);

  CONST EFI_DEVICE_PATH_PROTOCOL  *Terminal = nullptr;
  Policy->GetRemoteInfo (QZ_REMOTE_INFO_CONSOLE_PATH, &Terminal);

  BOOLEAN  Redirect = Policy->IsSerialRedirectionRequested ();
  if (Redirect) {
    Policy->RemoteAction (QZ_REMOTE_ACTION_ANNOUNCE_REDIRECTION);
  }

  //
  // ConIn, ConOut and ErrOut, in that order.
  //
  for (UINTN Index = 0; Index < 3; ++Index) {
    UpdateConsoleVariable (Index, Redirect ? Terminal : nullptr, Redirect ? nullptr : Terminal);
  }
}

} // namespace BootPolicy
