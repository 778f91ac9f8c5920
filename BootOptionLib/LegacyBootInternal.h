/** @file
  Legacy (BBS) devices, CD image detection and the recovery boot: the
  operations of the boot option services that work on the Compatibility
  Support Module's BBS table and the legacy BIOS region (internal to the
  library; its users reach them through BootOptionLib.h).
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/SimpleFileSystem.h>
}

#include <Library/BootOptionLib.h>

namespace BootOption {

static_assert (sizeof (BBS_TABLE) == 69);

//
// ---- CD image detection
//

/// Block I/O of the removable (or, with Usb, USB optical) device behind a
/// BBS table entry, or NULL.
EFI_BLOCK_IO_PROTOCOL *
FindCdBlockIo (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  );

/// TRUE when block 17 is an El Torito boot record volume descriptor; Lba
/// receives the block number of its boot catalog.
BOOLEAN
ReadBootCatalogLocation (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  OUT UINT32                 *Lba
  );

/// TRUE when the medium behind the entry carries an El Torito image whose
/// initial/default entry is bootable.
BOOLEAN
IsBootableCdImage (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  );

} // namespace BootOption

namespace BootOption {

//
// ---- Recovery boot
//

/// Volatile variables (boot-service access) naming the recovery devices for
/// this boot, under gQzPlatformVariableGuid: EFI_HANDLE values, 0 = none.
inline constexpr const CHAR16  *kGptRecoveryHandleName = u"Gpt_OS_Recovery_Handle"_s;
inline constexpr const CHAR16  *kMbrRecoveryHandleName = u"Mbr_OS_Recovery_Handle"_s;
inline constexpr UINT32        kRecoveryHandleAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
/// Present (non-volatile, boot-service access only) across the one cold
/// reset made for a locked drive.
inline constexpr const CHAR16  *kColdResetMarkerName = u"F11ColdReset"_s;
inline constexpr UINT32        kColdResetMarkerAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
/// Present (volatile, boot-service and runtime access) once an MBR recovery
/// boot was requested in this boot.
inline constexpr const CHAR16  *kMbrRequestName = u"F11RequestVar"_s;
inline constexpr UINT32        kMbrRequestAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// The recovery loaders on a GPT file system, in the order they are booted.
inline constexpr const CHAR16  *kGptRecoveryLoaderPath     = u"EFI\\QZ\\SystemRecovery\\bootmgfw.efi"_s;
inline constexpr const CHAR16  *kWindowsRecoveryLoaderPath = u"EFI\\Microsoft\\Boot\\bootmgfw.efi"_s;
/// Load options of the Windows boot manager when it boots the recovery.
inline constexpr const CHAR16  *kWindowsRecoveryOptions    = u" /RecoveryBCD"_s;

/// Operations on the recovery mailbox in the legacy BIOS region.
enum class MailboxOperation : UINT8 {
  Clear  = 0,   ///< no recovery partition: LBA 0xFFFFFFFF, flag 0
  SetLba = 1,   ///< the recovery partition's start LBA
  Arm    = 2    ///< request flag 1, when an LBA is set
};

inline constexpr UINT32  kMailboxNoLba = 0xFFFFFFFF;

/// The 64-bit value of a recovery handle variable, 0 when it is missing.
UINT64
ReadRecoveryHandle (
  IN CONST CHAR16  *Name
  );

/// TRUE when F11ColdReset is present as this system writes it (non-volatile,
/// boot-service access only: a variable the OS could have made has runtime
/// access and does not count).
BOOLEAN
ColdResetMarkerPresent (
  VOID
  );

/// Writes the mailbox through Legacy Region 2 (unlocked for the access and
/// locked again). Operation is a MailboxOperation value.
EFI_STATUS
SetRecoveryMailbox (
  IN UINT8   Operation,
  IN UINT32  Lba
  );

/// Where MFT record 3 ($Volume) of the NTFS volume whose boot sector is Boot
/// lies: its LBA and the record size. EFI_NOT_FOUND for numbers that lead
/// nowhere on the medium (or would overflow).
EFI_STATUS
LocateNtfsVolumeRecord (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  IN  CONST UINT8            *Boot,
  IN  UINT64                 Start,
  OUT UINT64                 *Lba,
  OUT UINTN                  *Size
  );

BOOLEAN IsGptPartitionHandle (IN EFI_HANDLE Handle);

/// Root directory of the volume on Handle (caller closes), or NULL.
EFI_FILE_PROTOCOL *OpenVolumeRoot (IN EFI_HANDLE Handle);

BOOLEAN FindGptRecoveryPartition (VOID);
BOOLEAN FindMbrRecoveryPartition (VOID);

/// Each boots its loader on the file system; EFI_LOAD_ERROR once the boot
/// attempt returned.
EFI_STATUS BootGptRecoveryLoader (IN EFI_HANDLE FileSystem);
EFI_STATUS BootWindowsRecoveryLoader (IN EFI_HANDLE FileSystem);

/// Boots the legacy options of the disk's BBS entry.
VOID BootMbrRecoveryDisk (IN EFI_HANDLE Disk);

/// Forces one cold reset when a self-encrypting drive has locking enabled.
VOID ResetForLockedDrive (VOID);

BOOLEAN
IsAtPciLocation (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN UINTN                           Bus,
  IN UINTN                           Device,
  IN UINTN                           Function
  );

} // namespace BootOption
