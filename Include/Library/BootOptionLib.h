/** @file
  Boot option services shared by BootPolicyDxe and LaunchMenuApp.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

//
// ---- Boot devices: image location, path expansion, device classification
//      and descriptions. (Section kept by the boot-device code; the load
//      option record above is used as is.)
//
extern "C" {
#include <Protocol/BlockIo.h>
#include <Protocol/UsbIo.h>
#include <Protocol/DevicePath.h>
}

namespace BootOption {

struct LoadOption;

// -- Image location and path expansion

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

/// Block I/O handle the option's path leads to (expanding a partition short form), or NULL.
EFI_HANDLE
FindBlockIoHandleForOption (
  IN CONST LoadOption  *Option
  );

/// TRUE when the first hard-drive node of DevicePath names the same
/// partition (signature type and signature) as the hard-drive node that
/// begins ShortForm.
BOOLEAN
MatchHardDriveNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  );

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

/// New multi-instance path without the instances that equal Single over the
/// shorter of the two lengths, or NULL when none remains.
EFI_DEVICE_PATH_PROTOCOL *
RemoveMatchingInstances (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  );

BOOLEAN
ContainsInstance (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Single
  );

// -- Device descriptions

/// A description builder: a new description of the device (caller frees) or NULL.
using DescriptionBuilder = CHAR16 *(*)(EFI_HANDLE Handle);

CHAR16 *UsbDescription (IN EFI_HANDLE Handle);
CHAR16 *DiskInfoDescription (IN EFI_HANDLE Handle);
CHAR16 *NvmeDescription (IN EFI_HANDLE Handle);
CHAR16 *SuppliedDescription (IN EFI_HANDLE Handle);
CHAR16 *GenericDescription (IN EFI_HANDLE Handle);

/// The builders in the order new boot options try them; the first answer wins.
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

// -- Kind of an option's device

BOOLEAN IsUsbOption (IN CONST LoadOption *Option);
BOOLEAN IsRemovableDeviceOption (IN CONST LoadOption *Option);
BOOLEAN IsNetworkOption (IN CONST LoadOption *Option);

// -- Presence of an option's device

BOOLEAN
FindBlockIoForOption (
  IN  CONST LoadOption       *Option,
  OUT EFI_BLOCK_IO_PROTOCOL  **BlockIo OPTIONAL
  );

BOOLEAN FindFileSystemForOption (IN CONST LoadOption *Option);
BOOLEAN FindLoadFileForOption (IN CONST LoadOption *Option);

// -- Encrypted disks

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

} // namespace BootOption
//
// ---- End of the boot-device section.
//

//
// ---- Legacy hook slots: the legacy boot device order binds its boot and
//      refresh operations here; the boot attempt and the boot option refresh
//      reach them through the slots. (Section kept by the boot policy code.)
//
namespace BootOption {

struct LoadOption;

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

/// Binds the legacy boot device order's operations into the slots (run by
/// the library initialization of each user of these services).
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

} // namespace BootOption
//
// ---- End of the legacy hook slots section.
//
