/** @file
  Helpers of the boot attempt code of the boot option services (not part of
  the library's interface): the platform's PCD booleans, the boot status
  codes, and the encrypted-disk steps around an image start.
**/
#pragma once

extern "C" {
#include <PiDxe.h>
}

#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

/// The first interface of a protocol, or NULL when it is not installed.
template <typename Protocol>
Protocol *
Locate (
  IN EFI_GUID  &Guid
  )
{
  VOID  *Interface = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&Guid, nullptr, &Interface))) {
    return nullptr;
  }

  return static_cast<Protocol *>(Interface);
}

// -- The platform build's boolean PCDs, reached through the PCD protocols.
//    Token numbers come from PCDs of this package; 0 names no token, reads
//    as FALSE and is never passed to a PCD protocol.

enum class PlatformBool : UINT8 {
  UpdateMemoryTypeInformation,   ///< EDK II PCD protocol
  EncryptedDiskState,            ///< EDK II PCD protocol
  UsbHostsConnected,             ///< EDK II PCD protocol, also set
  ResetOnMemoryTypeChange,       ///< PI PCD protocol, token space gQzMemoryTypeResetTokenSpaceGuid
  PreBootAuthRunning,            ///< PI PCD protocol, token space gQzPreBootAuthTokenSpaceGuid, also set
  PreBootAuthMissingMessage,     ///< EDK II PCD protocol
  SkipLockedDriveReset           ///< EDK II PCD protocol (recovery boot)
};

/// The boolean, or FALSE when the token or the protocol is missing.
BOOLEAN
GetPlatformBool (
  IN PlatformBool  Which
  );

/// Sets a boolean; EFI_UNSUPPORTED without token or protocol, or for one
/// that is only read.
EFI_STATUS
SetPlatformBool (
  IN PlatformBool  Which,
  IN BOOLEAN       Value
  );

// -- Dialogs

/// Tells the platform's dialog notification that this module takes the
/// screen for a dialog (Starting) or gave it back.
VOID
NotifyDialog (
  IN BOOLEAN  Starting
  );

// -- Status codes of a boot attempt, reported with the module's own file
//    GUID as caller.

enum class BootStatusCode : EFI_STATUS_CODE_VALUE {
  ReadyToBoot        = 0x03051001,   ///< progress: ready-to-boot is about to be signalled
  ImageFound         = 0x03058000,   ///< progress: loading the image begins
  ImageStarting      = 0x03058001,   ///< progress: the image is about to be started
  ImageNotLoaded     = 0x03051002,   ///< minor error: no image, or loading failed
  ImageFailed        = 0x03051003,   ///< minor error: the started image returned an error
  VariableWriteFailed = 0x03058002   ///< error: a variable write failed (VariableStatusRecord)
};

VOID
ReportBootProgress (
  IN BootStatusCode  Code
  );

VOID
ReportBootError (
  IN BootStatusCode  Code
  );

// -- Memory type information.

/// Page count a memory type gets for the next boot from the count stored
/// (Previous) and the count this boot used (Current).
UINT32
NextMemoryTypePages (
  IN UINT32         Previous,
  IN UINT32         Current,
  IN EFI_BOOT_MODE  BootMode
  );

// -- Encrypted disks around the image start.

/// The encrypted-boot state held while the image runs.
struct EncryptedBootState {
  BOOLEAN  Active;      ///< the state step ran
  BOOLEAN  Held;        ///< Value was read from the platform's interface
  UINT32   Value;
};

/// Sets the platform's encrypted-boot state for an option on an encrypted
/// disk (when the platform asks for it) and holds the value it had.
VOID
EnterEncryptedBootState (
  IN  CONST LoadOption    *Option,
  OUT EncryptedBootState  *State
  );

/// Gives the held value back.
VOID
LeaveEncryptedBootState (
  IN CONST EncryptedBootState  &State
  );

/// Connects the USB host controllers once per boot for a fast boot from an
/// encrypted disk (keyboards for the disk's unlock prompt).
VOID
ConnectUsbHostsForEncryptedDisk (
  IN CONST LoadOption  *Option
  );

/// Connects every USB host controller (PCI class 0x0C, subclass 0x03)
/// recursively; success when every handle was handled without failure.
EFI_STATUS
ConnectAllUsbHostControllers (
  VOID
  );

} // namespace BootOption
