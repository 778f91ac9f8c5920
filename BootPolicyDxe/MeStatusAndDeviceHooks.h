/** @file
  Console redirection, ASF watchdog, ME firmware status messages and legacy
  option ROMs.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/DevicePath.h>
}

namespace BootPolicy {

// -- Console variables and the console input lock

/// ConIn, ConOut, ErrOut, ConInDev, ConOutDev, ErrOutDev.
inline constexpr UINTN  kConsoleVariableCount = 6;

/// Adds one instance to a console variable (at its end, once) and removes
/// another. The write's status; EFI_INVALID_PARAMETER for an index above 5,
/// EFI_UNSUPPORTED when both paths are the same (both absent included),
/// EFI_OUT_OF_RESOURCES when the new value cannot be built (nothing is
/// written then). A variable that already holds the result is not written.
EFI_STATUS
UpdateConsoleVariable (
  IN UINTN                           Index,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Add     OPTIONAL,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Remove  OPTIONAL
  );

/// Changes the ConIn path and size that a console lock stores.
typedef VOID (EFIAPI *ConsoleInputModifier)(
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **Path,
  IN OUT UINTN                     *Size
  );

/// With a modifier: locks console input (backs ConIn up and stores the
/// modified path) unless a lock is already applied. Without: ends an applied
/// lock by restoring ConIn from its backup.
VOID
LockOrUnlockConsoleInput (
  IN ConsoleInputModifier  Modifier OPTIONAL
  );

/// The lock's modifier: no console input at all.
VOID
EFIAPI
EmptyConsoleInput (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **Path,
  IN OUT UINTN                     *Size
  );

// -- Console redirection (serial-over-LAN)

/// GetRemoteInfo types 1 (console redirection path) and 3 (redirection device test).
BOOLEAN
GetRedirectionInfo (
  IN     UINTN  Type,
  IN OUT VOID   *Data
  );

/// Notify function armed by the console redirection callback.
VOID
EFIAPI
SetUpConsoleRedirection (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  );

/// Installs the redirection console marker on a new handle.
VOID
AnnounceRedirectionConsole (
  VOID
  );

// -- Remote actions and the ASF watchdog

/// RemoteAction: watchdog start/stop and the redirection console announcement.
BOOLEAN
CarryOutRemoteAction (
  IN UINTN  Type
  );

BOOLEAN
IsWatchdogActive (
  VOID
  );

/// Starts the OS watchdog (Os) or the BIOS watchdog.
EFI_STATUS
StartWatchdog (
  IN BOOLEAN  Os
  );

VOID
StopWatchdog (
  VOID
  );

// -- ME firmware status messages

/// Prints the messages of the ME firmware status word; always EFI_NOT_FOUND.
EFI_STATUS
ShowMeFirmwareStatus (
  VOID
  );

// -- Legacy option ROMs

VOID
InstallFirmwareOptionRoms (
  IN BOOLEAN  Enable
  );

VOID
InstallAddInCardRoms (
  IN BOOLEAN  Storage,
  IN BOOLEAN  Other
  );

} // namespace BootPolicy
