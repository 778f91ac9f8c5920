/** @file
  Boot option services shared by BootPolicyDxe and LaunchMenuApp: load
  options and the boot-order variables, the platform's boot settings,
  image location and path expansion, device descriptions, kinds and
  presence, encrypted disks, the legacy hook slots and the boot attempt.
  Each section names the source files that define its declarations.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/UsbIo.h>
#include <Uefi/UefiInternalFormRepresentation.h>
}

#include <Guid/QzBootSettings.h>

namespace BootOption {

//
// Load options: the LoadOption record and the stored Boot####, Driver####
//   (LoadOptionVariable.cpp)
//

/// OptionNumber of a record that has not been given a #### number yet.
inline constexpr UINT64  LOAD_OPTION_UNASSIGNED = 0x10000;
/// Second word of the trailer ("ISZQ" in storage order).
inline constexpr UINT32  kOptionTrailerSignature = 0x515A5349;
/// Attributes of Boot####, Driver####, the order variables and the platform
/// boot settings: non-volatile, boot-service and runtime access.
inline constexpr UINT32  kLoadOptionVariableAttributes =
  EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Names of the order variables (under gEfiGlobalVariableGuid).
inline constexpr const CHAR16  *kBootOrderName   = u"BootOrder"_s;
inline constexpr const CHAR16  *kDriverOrderName = u"DriverOrder"_s;
inline constexpr const CHAR16  *kBootNextName    = u"BootNext"_s;

/// VendorFlags bits.
inline constexpr UINT32  kVendorFlagPlatformManaged   = 0x00000001;
inline constexpr UINT32  kVendorFlagNoReconcile       = 0x00000002;
inline constexpr UINT32  kVendorFlagAbsorbedTwin      = 0x00000004;
inline constexpr UINT32  kVendorFlagKindMask          = 0x000007F8;
inline constexpr UINT32  kVendorFlagKindRemovable     = 0x00000008;
inline constexpr UINT32  kVendorFlagKindFixed         = 0x00000010;
inline constexpr UINT32  kVendorFlagDoNotBoot         = 0x08000000;

/// Kind of a load option; values other than these are invalid.
enum class LoadOptionType : UINT32 {
  Boot   = 0,   ///< Boot####, BootOrder
  Driver = 1    ///< Driver####, DriverOrder
};

/// The eight bytes appended to the optional data of every load option this
/// system writes.
struct OptionTrailer {
  UINT32  VendorFlags;
  UINT32  Signature;    ///< kOptionTrailerSignature
};
static_assert (sizeof (OptionTrailer) == 8);

/// A boot or driver option in memory. Records own Description, FilePath and
/// OptionalData (release with ReleaseLoadOption / ReleaseLoadOptionList).
struct LoadOption {
  UINT64                    OptionNumber;       ///< 0x0000..0xFFFF or LOAD_OPTION_UNASSIGNED
  LoadOptionType            OptionType;
  UINT32                    Attributes;         ///< the stored Attributes word
  CHAR16                    *Description;
  EFI_DEVICE_PATH_PROTOCOL  *FilePath;
  UINT8                     *OptionalData;      ///< NULL exactly when OptionalDataSize is 0
  UINT32                    OptionalDataSize;   ///< without the trailer
  UINT32                    VendorFlags;        ///< trailer word 0
  UINT32                    TrailerSignature;   ///< trailer word 1, kOptionTrailerSignature
  BOOLEAN                   BootNextFlag;       ///< the number equals BootNext
  EFI_STATUS                Status;             ///< result of the last boot attempt
  CHAR16                    *ExitData;          ///< exit data of the started image
  UINTN                     ExitDataSize;
};
// VendorFlags and the signature form the trailer image, copied in one piece.
static_assert (offsetof (LoadOption, TrailerSignature) == offsetof (LoadOption, VendorFlags) + sizeof (UINT32));

/// Fills a record with copies of the parts given. TrailerImage, when given,
/// holds the 8 stored trailer bytes; the signature is set in every case.
EFI_STATUS
InitLoadOption (
  OUT LoadOption                      *Option,
  IN  UINT64                          OptionNumber,
  IN  LoadOptionType                  OptionType,
  IN  UINT32                          Attributes,
  IN  CONST CHAR16                    *Description,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *FilePath,
  IN  CONST VOID                      *OptionalData OPTIONAL,
  IN  UINT32                          OptionalDataSize,
  IN  CONST VOID                      *TrailerImage OPTIONAL
  );

/// Writes Boot#### or Driver#### of the record, trailer appended.
EFI_STATUS
WriteLoadOptionVariable (
  IN OUT LoadOption  *Option
  );

/// TRUE when Data holds a well-formed stored load option (bounds-checked).
BOOLEAN
ValidateLoadOptionData (
  IN CONST VOID  *Data,
  IN UINTN       Size
  );

/// Reads and parses a load option variable; number and type come from the
/// name ("Boot####" / "Driver####").
EFI_STATUS
ReadLoadOptionVariable (
  IN  CONST CHAR16    *VariableName,
  OUT LoadOption      *Option,
  IN  CONST EFI_GUID  *VendorGuid
  );

/// Reads Boot#### of the number under the global variable GUID.
EFI_STATUS
ReadBootOptionByNumber (
  IN  UINT16      OptionNumber,
  OUT LoadOption  *Option
  );

/// Frees the strings, path and data a record owns.
EFI_STATUS
ReleaseLoadOption (
  IN OUT LoadOption  *Option
  );

/// Releases each record, then the array.
EFI_STATUS
ReleaseLoadOptionList (
  IN LoadOption  *Options,
  IN UINTN       Count
  );

//
// Whole variables
//   (WholeVariable.cpp)
//

/// Reads a whole variable into a new pool buffer (caller frees). Returns
/// NULL with *Size 0 when the variable is missing or cannot be read; then
/// *Status, when asked for, tells why: EFI_NOT_FOUND for a missing (or
/// empty) variable, EFI_OUT_OF_RESOURCES when no buffer could be had, else
/// the firmware's failure. EFI_SUCCESS with the data.
VOID *
ReadWholeVariable (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  *VendorGuid,
  OUT UINTN           *Size,
  OUT EFI_STATUS      *Status OPTIONAL = nullptr
  );

//
// Order variables: BootOrder and DriverOrder
//   (OptionOrder.cpp)
//

/// Lowest option number that is not in the order, not (for BootOrder) the
/// BootNext value, and whose Boot#### (Driver####) does not exist.
/// EFI_OUT_OF_RESOURCES when all 65,536 are taken.
EFI_STATUS
FindFreeOptionNumber (
  IN  CONST CHAR16  *OrderName,
  OUT UINT16        *OptionNumber
  );

/// Appends a number to BootOrder or DriverOrder; EFI_ALREADY_STARTED when
/// it is listed already.
EFI_STATUS
AppendToOptionOrder (
  IN CONST CHAR16  *OrderName,
  IN UINT16        OptionNumber
  );

/// Gives the record a free number when it has none, appends the number to
/// its order and writes the option variable (undoing the order change when
/// that write fails).
EFI_STATUS
AddLoadOptionVariable (
  IN OUT LoadOption  *Option
  );

/// AddLoadOptionVariable for several records of one type at once, with the
/// order read once and written once: each record without a number takes
/// the lowest free one in turn, the order lists the new numbers at its end
/// in record order, then the option variables are written; numbers whose
/// option could not be written leave the order again (one more write). A
/// failure to write the order writes no option. EFI_SUCCESS when every
/// record was added, else the last failure.
EFI_STATUS
AddLoadOptionVariables (
  IN OUT LoadOption  **Options,
  IN     UINTN       Count
  );

/// Removes the first occurrence of a number from an order variable; for
/// BootOrder also drops the number from QZ_UefiBootOrder.
EFI_STATUS
RemoveFromOptionOrder (
  IN CONST CHAR16  *OrderName,
  IN UINT16        OptionNumber
  );

/// Removes a number from the order of its option type.
EFI_STATUS
RemoveOptionNumber (
  IN UINT64          OptionNumber,
  IN LoadOptionType  OptionType
  );

//
// Option lists: the options collected, a record found in a list, the
// Boot#### equal to a record
//   (BootOptionCollection.cpp)
//

/// Returned by FindLoadOptionInList when nothing matches.
inline constexpr UINTN  kNoLoadOptionIndex = MAX_UINTN;

/// Index of the first element equal to Key (type, description, file path,
/// optional data, and the attributes when asked), or kNoLoadOptionIndex.
UINTN
FindLoadOptionInList (
  IN CONST LoadOption  *Key,
  IN CONST LoadOption  *Options,
  IN UINTN             Count,
  IN BOOLEAN           CompareAttributes
  );

/// The BootNext option followed by the BootOrder options, as a new array
/// (release with ReleaseLoadOptionList), or NULL with *Count 0. Numbers in
/// BootOrder whose Boot#### is missing or malformed leave BootOrder.
/// *Status, when asked for, tells "nothing to collect" (EFI_SUCCESS with
/// NULL) from "could not collect" (EFI_OUT_OF_RESOURCES or the firmware's
/// read failure; then nothing was pruned).
LoadOption *
CollectBootOptions (
  OUT UINTN       *Count,
  OUT EFI_STATUS  *Status OPTIONAL = nullptr
  );

/// Number of the Boot#### equal to the record, or LOAD_OPTION_UNASSIGNED.
UINT64
FindMatchingBootNumber (
  IN CONST LoadOption  *Option
  );

//
// Platform boot settings cache
//   (BootSettingsCache.cpp)
//

/// The cached copies of the platform's boot settings. Each buffer holds at
/// least the size of its layout (bytes past the stored size read as 0), or
/// is NULL while its variable is missing; the *Size fields give the stored
/// sizes.
struct BootSettingsCache {
  BOOLEAN  Loaded;    ///< all three copies are held
  UINT8    *LegacyBootOrder;
  UINTN    LegacyBootOrderSize;
  UINT8    *UefiBootOrder;
  UINTN    UefiBootOrderSize;
  UINT8    *BootOptions;
  UINTN    BootOptionsSize;
};

/// Fills the cache of QZ_LegacyBootOrder, QZ_UefiBootOrder and
/// QZ_BootOptions (first emptied when Reload is set): each copy not held yet
/// is read. TRUE when all three copies are held; a missing variable leaves
/// the others held and is read again on the next call.
BOOLEAN
LoadBootSettingsCache (
  IN BOOLEAN  Reload
  );

/// The cache as it stands (call LoadBootSettingsCache first).
CONST BootSettingsCache &
CachedBootSettings (
  VOID
  );

/// The three copies, typed; each NULL while its variable is missing (call
/// LoadBootSettingsCache first).
CONST PlatformBootOrder *CachedLegacyBootOrder (VOID);
CONST PlatformBootOrder *CachedUefiBootOrder (VOID);
CONST BootOptionsSetting *CachedBootOptions (VOID);

//
// Fast boot
//   (FastBoot.cpp)
//

/// TRUE when this boot takes the fast boot path.
BOOLEAN
FastBootActive (
  VOID
  );

//
// Image location and path expansion: partition, USB and firmware volume
// short forms, the default boot file
//   (BootImageLocate.cpp, HardDrivePath.cpp, UsbShortForm.cpp, FvFilePath.cpp,
//   DefaultBootFile.cpp)
//

/// Expands a boot path to the full path of a loadable file and reads it.
/// The in/out path is owned: it may be replaced, and is freed and set to
/// NULL when nothing is found. Returns the file (caller frees) or NULL.
VOID *
LocateBootImage (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath,
  OUT    UINTN                     *FileSize
  );

/// Replaces a path beginning with a hard-drive node by the full partition
/// path (through the HDDP cache, else a scan of all block devices), or by
/// NULL when no disk holds the partition. The path given is freed.
VOID
ExpandPartitionPath (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath
  );

/// Expanded copy of a path beginning with a hard-drive node, or NULL.
EFI_DEVICE_PATH_PROTOCOL *
ExpandPartitionPathCopy (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  );

/// TRUE when the first hard-drive node of DevicePath names the same
/// partition as the first hard-drive node of ShortForm: same MBR type and
/// signature type, and the same GPT partition signature, or for an MBR disk
/// the same disk signature and partition number.
BOOLEAN
MatchHardDriveNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  );

/// USB I/O handles whose path begins with the first PrefixLength bytes of
/// ShortForm and whose device matches the USB class or WWID node that
/// follows them. Returns a new array (caller frees) or NULL with *Count 0.
EFI_HANDLE *
FindUsbHandlesForShortForm (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm,
  IN  UINTN                           PrefixLength,
  OUT UINTN                           *Count
  );

BOOLEAN
MatchUsbClass (
  IN EFI_USB_IO_PROTOCOL             *UsbIo,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  );

BOOLEAN
MatchUsbWwid (
  IN EFI_USB_IO_PROTOCOL             *UsbIo,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  );

/// Connects every USB host controller with the short form as remaining path.
EFI_STATUS
ConnectUsbHostsForShortForm (
  IN EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  );

/// Resolves a memory-mapped firmware volume file path; the path becomes
/// NULL when the volume that owns it lacks the file.
VOID
ExpandFvFilePath (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath
  );

/// First file system below DevicePath whose default boot file is an x64 or
/// EBC application image, or NULL.
EFI_HANDLE
FindDefaultBootFileSystem (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  );

/// Checks the headers of the default boot file of a file system. DosHeader
/// receives the 64-byte DOS header, PeHeaders the 264 bytes at its PE
/// header offset. EFI_LOAD_ERROR for anything that is not a PE image.
EFI_STATUS
CheckDefaultBootFile (
  IN  EFI_HANDLE  FileSystem,
  OUT UINT8       DosHeader[64],
  OUT UINT8       PeHeaders[264]
  );

//
// Connecting controllers
//   (ConnectDevicePath.cpp)
//

/// Connects the controllers along a device path, handle by handle.
EFI_STATUS
ConnectDevicePath (
  IN  EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT EFI_HANDLE                *LastHandle OPTIONAL
  );

/// Connects every handle recursively, then runs the DXE dispatcher once.
EFI_STATUS
ConnectAllControllers (
  VOID
  );

//
// Device path instances and nodes
//   (DevicePathInstances.cpp, DevicePathNodeMatch.cpp)
//

/// TRUE when Path is a device path EDK II's instance walk can take apart:
/// valid for IsDevicePathValid within MaxSize bytes (0: no limit) and with
/// every end node, the ends of its instances too, exactly 4 bytes long
/// (IsDevicePathValid checks only the last one).
BOOLEAN
IsMultiInstancePathValid (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN UINTN                           MaxSize
  );

/// New multi-instance path without the instances that equal Single over the
/// shorter of the two lengths, or NULL when none remains.
EFI_DEVICE_PATH_PROTOCOL *
RemoveMatchingInstances (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  );

/// RemoveMatchingInstances with its outcome told apart: EFI_SUCCESS with
/// *Left the instances that remain (NULL when none does),
/// EFI_INVALID_PARAMETER when Multi fails IsMultiInstancePathValid, or
/// EFI_OUT_OF_RESOURCES; *Left is NULL on failure (never a shortened list).
EFI_STATUS
FilterInstances (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Single,
  OUT EFI_DEVICE_PATH_PROTOCOL        **Left
  );

BOOLEAN
ContainsInstance (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  );

/// TRUE when every node of Inner equals, byte for byte, a node of Outer not
/// already matched by an earlier node of Inner (node order does not matter).
/// FALSE when Inner has more nodes than Outer, or when Outer has more than
/// 64 nodes and the marks of the matched nodes cannot be allocated.
BOOLEAN
NodesContained (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Inner,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Outer
  );

/// NodesContained that tells a failed allocation of the marks
/// (EFI_OUT_OF_RESOURCES, *Contained FALSE) from an answer.
EFI_STATUS
CheckNodesContained (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Inner,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Outer,
  OUT BOOLEAN                         *Contained
  );

//
// Device descriptions
//   (DeviceDescription.cpp, GenericDescription.cpp)
//

/// A description builder. EFI_SUCCESS: *Description is a new description
/// of the device (caller frees), never an empty text. EFI_NOT_FOUND: the
/// device says nothing this builder reads (blank device strings included),
/// so that the next builder gets its turn. EFI_OUT_OF_RESOURCES: memory ran
/// out on the way, here or in a service the builder called; the device
/// may well have said something, so no later builder may answer for it.
/// *Description is NULL unless EFI_SUCCESS.
using DescriptionBuilder = EFI_STATUS (*)(EFI_HANDLE Handle, CHAR16 **Description);

EFI_STATUS UsbDescription (IN EFI_HANDLE Handle, OUT CHAR16 **Description);
EFI_STATUS DiskInfoDescription (IN EFI_HANDLE Handle, OUT CHAR16 **Description);
EFI_STATUS NvmeDescription (IN EFI_HANDLE Handle, OUT CHAR16 **Description);
EFI_STATUS SuppliedDescription (IN EFI_HANDLE Handle, OUT CHAR16 **Description);
/// Describes every device: EFI_SUCCESS or EFI_OUT_OF_RESOURCES.
EFI_STATUS GenericDescription (IN EFI_HANDLE Handle, OUT CHAR16 **Description);

/// The builders in the order new boot options try them; the first answer
/// wins, and memory running out in one ends the search without an answer.
inline constexpr DescriptionBuilder  DescriptionBuilders[] = {
  UsbDescription,
  DiskInfoDescription,
  NvmeDescription,
  SuppliedDescription,
  GenericDescription
};

/// Drops leading blanks and folds every run of blanks into one, in place.
VOID
TidyDescription (
  IN OUT CHAR16  *Description
  );

//
// Kind of an option's device
//   (OptionKind.cpp)
//

BOOLEAN IsUsbOption (IN CONST LoadOption *Option);
BOOLEAN IsRemovableDeviceOption (IN CONST LoadOption *Option);
BOOLEAN IsNetworkOption (IN CONST LoadOption *Option);

//
// Presence of an option's device
//   (OptionPresence.cpp)
//

BOOLEAN
FindBlockIoForOption (
  IN  CONST LoadOption       *Option,
  OUT EFI_BLOCK_IO_PROTOCOL  **BlockIo OPTIONAL
  );

BOOLEAN FindFileSystemForOption (IN CONST LoadOption *Option);
BOOLEAN FindLoadFileForOption (IN CONST LoadOption *Option);

/// TRUE in *Present when a block device, a file system without block I/O
/// or a load-file handle answers for Path (as the three Find...ForOption
/// above); EFI_OUT_OF_RESOURCES when the handles could not be listed.
EFI_STATUS
LocateDeviceForPath (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Path,
  OUT BOOLEAN                         *Present
  );

/// Block I/O handle the option's path leads to (expanding a partition short form), or NULL.
EFI_HANDLE
FindBlockIoHandleForOption (
  IN CONST LoadOption  *Option
  );

//
// Encrypted disks
//   (EncryptedDisk.cpp)
//

/// TRUE when the option boots from a fixed disk holding a BitLocker volume.
BOOLEAN OptionTargetsEncryptedDisk (IN CONST LoadOption *Option);

BOOLEAN DiskHasEncryptedVolume (IN EFI_BLOCK_IO_PROTOCOL *BlockIo);

/// TRUE when a 512-byte boot sector carries the BitLocker volume signature.
BOOLEAN IsEncryptedVolumeBootSector (IN CONST UINT8 *Sector);

BOOLEAN
OptionPathMatchesDisk (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DiskPath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *OptionPath
  );

//
// Legacy hook slots: the legacy boot and refresh operations that the boot
// attempt and the boot option refresh reach
//   (LegacyHookSlots.cpp)
//

/// Boots a legacy (BBS) option; returns only when the boot did not happen.
typedef EFI_STATUS (*LegacyBootHandler)(LoadOption *Option);
/// Brings the legacy boot options in step with the legacy devices.
typedef VOID (*LegacyRefreshHandler)(VOID);

/// Binds the two legacy operations; NULL leaves a slot empty.
VOID
BindLegacyHooks (
  IN LegacyBootHandler     Boot,
  IN LegacyRefreshHandler  Refresh
  );

/// Binds the legacy boot device order's operations (the legacy boot and
/// the legacy refresh) into the slots; run by the library initialization of
/// each user of these services. Without the Legacy BIOS protocol a legacy
/// option's boot answers EFI_UNSUPPORTED and the refresh does nothing.
VOID
BindLegacyBootDeviceOrder (
  VOID
  );

/// Boots a legacy option through its slot; EFI_UNSUPPORTED while it is empty.
EFI_STATUS
BootThroughLegacyHook (
  IN LoadOption  *Option
  );

/// Runs the legacy refresh through its slot; nothing while it is empty.
VOID
RefreshThroughLegacyHook (
  VOID
  );

//
// Recovery boot: the system restore function of the startup menu and of
// the pre-boot authentication step
//   (RecoveryBoot.cpp; the search in RecoveryPartitionSearch.cpp)
//

/// Boots the recovery environment found by DetectSystemRecovery (first a
/// cold reset for a locked self-encrypting drive). Returns when no recovery
/// boot took place: EFI_NOT_FOUND when no recovery partition is known,
/// EFI_LOAD_ERROR when the boots returned.
EFI_STATUS
StartSystemRecovery (
  VOID
  );

/// TRUE when a recovery partition is found (GPT file system with a recovery
/// loader, or MBR NTFS volume "QZ_RECOVERY"); carries out a recovery request
/// made before a cold reset.
BOOLEAN
DetectSystemRecovery (
  VOID
  );

//
// Boot attempt
//   (BootAttempt.cpp)
//

/// Boots an option (a network option after the platform prepared its
/// network); the outcome is in Option->Status. Returns the status of the
/// final screen clearing.
EFI_STATUS
BootLoadOption (
  IN OUT LoadOption  *Option
  );

/// The boot attempt proper: sets Option->Status, and for a UEFI image that
/// was started ExitData and ExitDataSize (the caller frees ExitData).
VOID
AttemptBoot (
  IN OUT LoadOption  *Option
  );

//
// Boot permission: the platform settings that let an option boot
//   (BootPermission.cpp)
//

/// TRUE when the platform's boot settings let the option boot.
BOOLEAN
IsBootPermitted (
  IN CONST LoadOption  *Option
  );

/// TRUE when the option's entry in QZ_UefiBootOrder (QZ_LegacyBootOrder for
/// a legacy option) is disabled.
BOOLEAN
IsOptionDisabledInList (
  IN CONST LoadOption  *Option
  );

//
// Secure Boot failure message
//   (SecureBootFailure.cpp)
//

/// Tells the user that the boot image did not authenticate, while Secure
/// Boot is active, and waits for Enter.
VOID
ShowSecureBootFailure (
  VOID
  );

//
// Memory type information
//   (MemoryTypeInformation.cpp)
//

/// Brings MemoryTypeInformation in step with this boot's memory use (and
/// resets the machine when the platform asks for it after a change).
VOID
UpdateMemoryTypeInformation (
  VOID
  );

//
// Variable writes that report their failure
//   (VariableStatusReport.cpp)
//

/// Extended data of the status code reporting a failed variable write,
/// followed by the variable name (NameSize bytes) and data (DataSize bytes).
struct VariableStatusRecord {
  EFI_GUID  VendorGuid;
  UINT64    NameSize;     ///< bytes, NUL included
  UINT64    DataSize;
  UINT64    Status;       ///< of the failed write
  UINT32    Attributes;
  UINT32    Reserved;     ///< alignment
};

/// Writes a variable; a failure is reported as a status code carrying a
/// VariableStatusRecord. Returns the write's status.
EFI_STATUS
SetVariableReportingFailure (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid,
  IN UINT32          Attributes,
  IN UINTN           Size,
  IN CONST VOID      *Data OPTIONAL
  );

//
// Boot-order filter and pre-boot authentication
//   (PreBootAuthenticationStep.cpp, PreBootAuthMessage.cpp, LaunchMenuBootOption.cpp)
//

/// The boot-order filter and pre-boot authentication step, run before a
/// local disk is booted.
VOID
PreBootAuthenticationStep (
  VOID
  );

/// Path of the pre-boot authentication application on a file system.
inline constexpr const CHAR16  *kPreBootAuthAppPath = u"EFI\\Winmagic\\wmsinit64.efi"_s;

/// Answers of the pre-boot authentication application.
inline constexpr UINTN  kPreBootAuthRecovery  = 0xFF01;   ///< start the system recovery
inline constexpr UINTN  kPreBootAuthBootMenu  = 0xFF02;   ///< start the startup menu's boot menu
inline constexpr UINTN  kPreBootAuthError     = 0xFF0F;   ///< the application reported an error

/// TRUE when a file system holds the pre-boot authentication application.
BOOLEAN
IsPreBootAuthAppPresent (
  VOID
  );

/// Shows the message for an answer (kPreBootAuthError or EFI_NOT_FOUND)
/// and waits for Enter.
VOID
ShowPreBootAuthMessage (
  IN UINTN  Answer
  );

/// Lines a pre-boot authentication message holds at most.
inline constexpr UINTN  kPreBootAuthMessageLines = 4;

/// Appends the string StringId of the package HiiHandle (platform
/// language, else en-US) to Lines. EFI_INVALID_PARAMETER without Lines or
/// Count, EFI_OUT_OF_RESOURCES when four lines are there, EFI_NOT_FOUND
/// when the string is missing.
EFI_STATUS
AddMessageLine (
  IN OUT CHAR16          **Lines,
  IN OUT UINTN           *Count,
  IN     EFI_HII_HANDLE  HiiHandle,
  IN     EFI_STRING_ID   StringId
  );

/// Boots the Boot#### that starts the startup menu's Boot Menu (action
/// 0x00F9 of LaunchMenuApp's firmware file); nothing when there is none.
VOID
BootLaunchMenuF9Option (
  VOID
  );

} // namespace BootOption
