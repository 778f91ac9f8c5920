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
#include <Protocol/PciIo.h>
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

namespace BootOption {

//
// ---- Legacy boot device order
//

/// BBS table positions with a meaning of their own.
inline constexpr UINT16  kLastDiskIndex        = 16;   ///< 0..16: AHCI or NVMe disks
inline constexpr UINT16  kFirstReindexedDisk   = 1;    ///< 1..8: reindexed or deleted disks
inline constexpr UINT16  kLastReindexedDisk    = 8;
inline constexpr UINT16  kFirstUsbIndex        = 17;   ///< 17..20: USB devices
inline constexpr UINT16  kFirstUsbStorageIndex = 18;   ///< 18..20: gated by USB storage boot
inline constexpr UINT16  kLastUsbIndex         = 20;
inline constexpr UINT16  kUsbCdIndex           = 18;   ///< must hold a bootable CD image
inline constexpr UINT16  kFirstNetworkIndex    = 21;   ///< 21..28: network devices
inline constexpr UINT16  kLastNetworkIndex     = 28;

/// IBV1 bit 4: bits 0-3 and 5-15 are the SATA port of the device.
inline constexpr UINT32  kIbv1SataPortValid = 0x10;
inline constexpr UINT16  kIbv1SataPortMask  = 0xFFEF;

/// VendorFlags bits 11..26: the group of a grouped (platform-managed,
/// reconciled) legacy option.
inline constexpr UINT32  kLegacyGroupMask = 0x07FFF800;

/// Size of the description buffer of a legacy option (at most 60 characters).
inline constexpr UINTN  kLegacyDescriptionSize = 122;

/// Result of FindExistingLegacyOption when no stored option matches.
inline constexpr UINTN  kNoLegacyOption = MAX_UINTN;

/// Mode of CompareLegacyOptions.
enum class LegacyMatch : UINT8 {
  Moved = 0,   ///< same device under another BBS index
  Exact = 1
};

/// PCI class and subclass of an NVM Express controller.
inline constexpr UINT8  kClassMassStorage = 1;
inline constexpr UINT8  kSubClassNvme     = 8;

/// TRUE when the entry names the SATA port of its disk (IBV1 bit 4); Port
/// receives it (low 16 bits of IBV1 without bit 4).
BOOLEAN SataPortOf (IN CONST BBS_TABLE &Entry, OUT UINT16 *Port);

/// TRUE for the entry of an NVM Express controller.
BOOLEAN IsNvmeEntry (IN CONST BBS_TABLE &Entry);

/// TRUE for an entry the legacy BIOS may boot: a priority below 0xFFFC, or 0xFFFE.
BOOLEAN IsUsableBbsEntry (IN CONST BBS_TABLE &Entry);

/// The BBS node beginning Path when it holds its DeviceType and StatusFlag, else NULL.
BBS_BBS_DEVICE_PATH *LegacyNodeOf (IN CONST EFI_DEVICE_PATH_PROTOCOL *Path);

/// The option's BBS index (first word of its optional data), or MAX_UINT16
/// when it has none.
UINT16 LegacyIndexOf (IN CONST LoadOption &Option);

/// The Legacy BIOS protocol and its BBS table; an error when either is missing.
EFI_STATUS
GetBbsTable (
  OUT EFI_LEGACY_BIOS_PROTOCOL  **LegacyBios,
  OUT BBS_TABLE                 **Table,
  OUT UINT16                    *Count
  );

/// The entry's description from its real-mode strings (the type name when
/// it has none), into Buffer of BufferSize bytes.
VOID
BuildLegacyDescription (
  IN  CONST BBS_TABLE  *Entry,
  IN  UINTN            BufferSize,
  OUT CHAR16           *Buffer
  );

/// Fills Option with the legacy boot option of BBS entry Index.
/// EFI_INVALID_PARAMETER when no controller answers for the entry,
/// EFI_OUT_OF_RESOURCES when memory ran out before the option was made.
EFI_STATUS
BuildLegacyBootOption (
  OUT LoadOption       *Option,
  IN  CONST BBS_TABLE  *Entry,
  IN  UINT16           Index
  );

/// The device path of a controller's disk or of a PCI function, or NULL;
/// *Status (when given) is EFI_OUT_OF_RESOURCES when memory ran out before
/// it was found, EFI_SUCCESS otherwise.
EFI_DEVICE_PATH_PROTOCOL *FindAhciDiskDevicePath (IN UINTN Bus, IN UINTN Device, IN UINTN Function, IN UINT16 Port,
                                                  IN UINT16 MultiplierPort, OUT EFI_STATUS *Status OPTIONAL = nullptr);
EFI_DEVICE_PATH_PROTOCOL *FindNvmeDiskDevicePath (IN UINTN Bus, IN UINTN Device, IN UINTN Function, IN UINT32 NamespaceId,
                                                  OUT EFI_STATUS *Status OPTIONAL = nullptr);
EFI_DEVICE_PATH_PROTOCOL *FindPciDevicePath (IN UINTN Bus, IN UINTN Device, IN UINTN Function,
                                             OUT EFI_STATUS *Status OPTIONAL = nullptr);

BOOLEAN
IsOnSameController (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN EFI_PCI_IO_PROTOCOL             *PciIo
  );

BOOLEAN FindSataNode (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT CONST SATA_DEVICE_PATH **Node OPTIONAL);
BOOLEAN FindNvmeNode (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                      OUT CONST NVME_NAMESPACE_DEVICE_PATH **Node OPTIONAL);

BOOLEAN
CompareLegacyOptions (
  IN CONST LoadOption  *A,
  IN CONST LoadOption  *B,
  IN LegacyMatch       Mode
  );

/// Gives a stored option the description and path of the new option of the
/// same device (renamed); TRUE when it did.
BOOLEAN
UpdateRenamedLegacyOption (
  IN OUT LoadOption    *Stored,
  IN CONST LoadOption  *New
  );

/// Index of the stored option standing for New, or kNoLegacyOption.
UINTN
FindExistingLegacyOption (
  IN OUT LoadOption  *New,
  IN LoadOption      *Stored,
  IN UINTN           Count
  );

/// Reindexes (or deletes) the disk options of BootOrder after the table
/// New was built from; stops at the first moved option whose new index
/// could not be stored, and answers that failure (its option, left at its
/// old index, would otherwise be judged gone).
EFI_STATUS
ReconcileDiskLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  );

/// Deletes the options whose device is gone: the status of the BootOrder
/// write (EFI_SUCCESS without a BootOrder), or of the disk reconciliation
/// when that failed (nothing is then deleted).
EFI_STATUS
PruneStaleLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  );

/// Reindexes moved network options and brings back (or deletes) grouped
/// ones; the failure to store a moved option's new index stops it and is
/// answered, as for ReconcileDiskLegacyOptions.
EFI_STATUS
SyncGroupedLegacyOptions (
  IN CONST LoadOption  *New,
  IN UINTN             Count
  );

/// Deletes Boot#### and takes the number out of the BootOrder buffer given
/// (Size in bytes, in/out) and out of QZ_LegacyBootOrder.
EFI_STATUS
DeleteLegacyOption (
  IN     UINT16  OptionNumber,
  IN OUT UINT16  *BootOrder,
  IN OUT UINTN   *Size
  );

BOOLEAN IsLegacyEntryEnabled (IN UINT16 Index);

EFI_STATUS
PrepareLegacyBootPriorities (
  IN CONST LoadOption  *Option
  );

EFI_STATUS
PrioritizeLegacyGroup (
  IN CONST LoadOption  *Key,
  IN OUT LoadOption    *Options,
  IN OUT UINTN         *Count,
  IN OUT UINT16        *NextPriority,
  IN OUT BBS_TABLE     *Table,
  IN UINT16            BbsCount
  );

/// Releases Options[Index] and closes the gap.
EFI_STATUS
RemoveOptionFromList (
  IN OUT LoadOption  *Options,
  IN OUT UINTN       *Count,
  IN UINTN           Index
  );

/// Entry points bound into the legacy hook slots.
EFI_STATUS BootLegacyOption (IN LoadOption *Option);
VOID       RefreshLegacyBootOptions (VOID);

} // namespace BootOption
