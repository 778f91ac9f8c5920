/** @file
  Whether the device a boot option names is present: a handle whose device
  path is a leading part of the option's path carries the protocol asked for;
  and the block device an option boots from.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/LoadFile.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

enum class Presence {
  BlockIo,
  FileSystemOnly,   ///< a file system without block I/O on the same handle
  LoadFile
};

// Returns the first handle, in the order the firmware lists them, whose path is a leading part of
// OptionPath, or NULL. A disk and its partition can both qualify, and the longer match gets no
// preference.
EFI_HANDLE
FindOwningHandle (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *OptionPath,
  IN Presence                        Kind
  )
{
  EFI_GUID  *Protocol = &gEfiBlockIoProtocolGuid;
  if (Kind == Presence::FileSystemOnly) {
    Protocol = &gEfiSimpleFileSystemProtocolGuid;
  } else if (Kind == Presence::LoadFile) {
    Protocol = &gEfiLoadFileProtocolGuid;
  }

  UINTN       Count;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Protocol, nullptr, &Count, &Handles))) {
    return nullptr;
  }

  EFI_HANDLE  Found = nullptr;
  for (UINTN Index = 0; (Index < Count) && (Found == nullptr); ++Index) {
    VOID                      *BlockIo;
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    if ((Path == nullptr) || !PathStartsWith (OptionPath, Path)) {
      continue;
    }

    // The call only probes for block I/O; the pointer it yields is not used. A handle that has the
    // protocol is passed over and the search goes on.
    if ((Kind == Presence::FileSystemOnly) &&
        !EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, &BlockIo)))
    {
      continue;
    }

    Found = Handles[Index];
  }

  // Only the array is freed; the handle in Found stays valid without it.
  FreePool (Handles);
  return Found;
}

BOOLEAN
HasPath (
  IN CONST LoadOption  *Option
  )
{
  return (BOOLEAN)((Option != nullptr) && (Option->FilePath != nullptr));
}

} // namespace

BOOLEAN
FindBlockIoForOption (
  IN  CONST LoadOption       *Option,
  OUT EFI_BLOCK_IO_PROTOCOL  **BlockIo OPTIONAL
  )
{
  EFI_HANDLE  Handle = HasPath (Option) ? FindOwningHandle (Option->FilePath, Presence::BlockIo) : nullptr;
  if (Handle == nullptr) {
    return FALSE;
  }

  // A caller that only asks for presence passes NULL. On a FALSE return *BlockIo is left
  // unwritten.
  if (BlockIo != nullptr) {
    gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(BlockIo));
  }

  return TRUE;
}

// Also FALSE when the matching file system's handle carries block I/O, as a usual disk partition
// does; FindBlockIoForOption covers that case.
BOOLEAN
FindFileSystemForOption (
  IN CONST LoadOption  *Option
  )
{
  return (BOOLEAN)(HasPath (Option) && (FindOwningHandle (Option->FilePath, Presence::FileSystemOnly) != nullptr));
}

BOOLEAN
FindLoadFileForOption (
  IN CONST LoadOption  *Option
  )
{
  return (BOOLEAN)(HasPath (Option) && (FindOwningHandle (Option->FilePath, Presence::LoadFile) != nullptr));
}

// Unlike FindOwningHandle, this takes the closest match: LocateDevicePath picks the handle that
// shares the longest leading path. The path is tried as stored first, then as
// ExpandPartitionPathCopy returns it.
EFI_HANDLE
FindBlockIoHandleForOption (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr) || IsLegacyPath (Option->FilePath)) {
    return nullptr;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Copy{DuplicateDevicePath (Option->FilePath)};
  if (!Copy) {
    return nullptr;
  }

  EFI_HANDLE                Handle;
  // LocateDevicePath moves Remaining past the part it matched, so Copy keeps the start of the
  // buffer for the expansion and for freeing.
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = Copy.Get ();
  if (!EFI_ERROR (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return Handle;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Expanded{ExpandPartitionPathCopy (Copy.Get ())};
  if (!Expanded) {
    return nullptr;
  }

  Remaining = Expanded.Get ();
  if (!EFI_ERROR (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return Handle;
  }

  return nullptr;
}

} // namespace BootOption
