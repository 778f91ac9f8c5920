/** @file
  Hard-drive short-form paths: a path that starts at a partition (hard-drive
  node) is completed with the path of the disk that holds the partition. The
  HDDP variable caches the partition paths found, newest first, so that a
  later boot connects only the cached disk instead of every controller.
**/
#include <Library/BootOptionLib.h>
#include <Guid/HddpVariable.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/BlockIo.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

constexpr UINTN  kHardDriveNodeLength = sizeof (HARDDRIVE_DEVICE_PATH);

/// The variable services take the name as a non-constant pointer; they do not write to it.
CHAR16 *
HddpName (
  VOID
  )
{
  return const_cast<CHAR16 *>(u"HDDP"_s);
}

/// Reads HDDP into *Cache (NULL when it is missing). A value that is not a
/// multi-instance device path of its own size is deleted and reads as
/// missing. Fails only when the value could not be read (out of memory):
/// the cache must then not be rewritten, or the instances not read would be
/// lost.
EFI_STATUS
ReadPartitionCache (
  OUT EFI_DEVICE_PATH_PROTOCOL  **Cache
  )
{
  *Cache = nullptr;

  UINTN       Size   = 0;
  EFI_STATUS  Status = EFI_NOT_FOUND;
  VOID        *Value = ReadWholeVariable (HddpName (), &gQzHddpVariableGuid, &Size, &Status);
  if (Value == nullptr) {
    return (Status == EFI_NOT_FOUND) ? EFI_SUCCESS : Status;
  }

  if (!IsMultiInstancePathValid (static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value), Size)) {
    FreePool (Value);
    gRT->SetVariable (HddpName (), &gQzHddpVariableGuid, 0, 0, nullptr);
    return EFI_SUCCESS;
  }

  *Cache = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value);
  return EFI_SUCCESS;
}

/// Turns the last instance of a multi-instance path into nothing (its
/// predecessor's end-of-instance node ends the whole path). FALSE when the
/// path has a single instance.
BOOLEAN
DropLastInstance (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  *Multi
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *LastInstanceEnd = nullptr;

  for (EFI_DEVICE_PATH_PROTOCOL *Node = Multi; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (IsDevicePathEndInstance (Node)) {
      LastInstanceEnd = Node;
    }
  }

  if (LastInstanceEnd == nullptr) {
    return FALSE;
  }

  SetDevicePathEndNode (LastInstanceEnd);
  return TRUE;
}

/// Writes HDDP (the oldest instances are dropped from Cache while the
/// variable service refuses the size).
EFI_STATUS
WritePartitionCache (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  *Cache
  )
{
  // The variable service refuses to change attributes in place: a value
  // left with other attributes (by another writer) is deleted first.
  UINT32  Attributes = 0;
  UINTN   StoredSize = 0;
  if ((gRT->GetVariable (HddpName (), &gQzHddpVariableGuid, &Attributes, &StoredSize, nullptr) == EFI_BUFFER_TOO_SMALL) &&
      (Attributes != QZ_HDDP_VARIABLE_ATTRIBUTES))
  {
    gRT->SetVariable (HddpName (), &gQzHddpVariableGuid, 0, 0, nullptr);
  }

  for ( ; ;) {
    EFI_STATUS  Status = gRT->SetVariable (
                                HddpName (),
                                &gQzHddpVariableGuid,
                                QZ_HDDP_VARIABLE_ATTRIBUTES,
                                GetDevicePathSize (Cache),
                                Cache
                                );
    // Data above the largest variable is refused as an invalid parameter.
    if ((Status != EFI_INVALID_PARAMETER) || !DropLastInstance (Cache)) {
      return Status;
    }
  }
}

/// Cuts a multi-instance path after its Max-th instance.
VOID
LimitInstances (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  *Multi,
  IN     UINTN                     Max
  )
{
  UINTN  Seen = 0;

  for (EFI_DEVICE_PATH_PROTOCOL *Node = Multi; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (IsDevicePathEndInstance (Node) && (++Seen == Max)) {
      SetDevicePathEndNode (Node);
      return;
    }
  }
}

/// Cache = Found followed by the old cache without Found's instances; NULL
/// when memory runs out (a shortened cache is never made).
EFI_DEVICE_PATH_PROTOCOL *
CacheWithFirst (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Found,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *OldCache OPTIONAL
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Left = nullptr;
  if ((OldCache != nullptr) && EFI_ERROR (FilterInstances (OldCache, Found, &Left))) {
    return nullptr;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Rest{Left};
  if (!Rest) {
    return DuplicateDevicePath (Found);
  }

  return AppendDevicePathInstance (Found, Rest.Get ());
}

/// Full path: Disk (ending in its hard-drive node) and the short form's nodes after its first node.
EFI_DEVICE_PATH_PROTOCOL *
CompletePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Disk,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  )
{
  return AppendDevicePath (Disk, NextDevicePathNode (ShortForm));
}

/// Cache search: the first cached partition that matches and connects.
EFI_DEVICE_PATH_PROTOCOL *
ExpandFromCache (
  IN EFI_DEVICE_PATH_PROTOCOL  *ShortForm,
  IN EFI_DEVICE_PATH_PROTOCOL  *Cache
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Cursor = Cache;
  BOOLEAN                   First   = TRUE;
  UINTN                     Size;

  while (Cursor != nullptr) {
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Instance{GetNextDevicePathInstance (&Cursor, &Size)};
    if (!Instance) {
      return nullptr;
    }

    BOOLEAN  WasFirst = First;
    First = FALSE;
    if (!MatchHardDriveNode (Instance.Get (), ShortForm) || EFI_ERROR (ConnectDevicePath (Instance.Get (), nullptr))) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL  *Full = CompletePath (Instance.Get (), ShortForm);
    if ((Full != nullptr) && !WasFirst) {
      Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  NewCache{CacheWithFirst (Instance.Get (), Cache)};
      if (NewCache) {
        WritePartitionCache (NewCache.Get ());
      }
    }

    return Full;
  }

  return nullptr;
}

/// Scan: connect everything and take the first block device holding the
/// partition; HDDP takes it as first instance unless CacheUnread (the old
/// value could not be read).
EFI_DEVICE_PATH_PROTOCOL *
ExpandByScan (
  IN EFI_DEVICE_PATH_PROTOCOL  *ShortForm,
  IN EFI_DEVICE_PATH_PROTOCOL  *Cache OPTIONAL,
  IN BOOLEAN                   CacheUnread
  )
{
  ConnectAllControllers ();

  UINTN       Count;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }

  Cxx::PoolPtr<EFI_HANDLE>  HandleBuffer{Handles};
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Disk = DevicePathFromHandle (Handles[Index]);
    if ((Disk == nullptr) || !MatchHardDriveNode (Disk, ShortForm)) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL  *Full = CompletePath (Disk, ShortForm);
    if (Full == nullptr) {
      return nullptr;
    }

    if (CacheUnread) {
      return Full;
    }

    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  NewCache{CacheWithFirst (Disk, Cache)};
    if (NewCache) {
      LimitInstances (NewCache.Get (), QZ_HDDP_MAX_INSTANCES);
      WritePartitionCache (NewCache.Get ());
    }

    return Full;
  }

  return nullptr;
}

} // namespace

BOOLEAN
MatchHardDriveNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  )
{
  if ((DevicePath == nullptr) || (ShortForm == nullptr)) {
    return FALSE;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *Found = FindNode (DevicePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  CONST EFI_DEVICE_PATH_PROTOCOL  *Short = FindNode (ShortForm, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  if ((Found == nullptr) || (Short == nullptr) ||
      (DevicePathNodeLength (Found) < kHardDriveNodeLength) || (DevicePathNodeLength (Short) < kHardDriveNodeLength))
  {
    return FALSE;
  }

  HARDDRIVE_DEVICE_PATH  Disk;
  HARDDRIVE_DEVICE_PATH  Wanted;
  CopyMem (&Disk, Found, kHardDriveNodeLength);
  CopyMem (&Wanted, Short, kHardDriveNodeLength);

  if ((Disk.MBRType != Wanted.MBRType) || (Disk.SignatureType != Wanted.SignatureType)) {
    return FALSE;
  }

  switch (Wanted.SignatureType) {
    case SIGNATURE_TYPE_MBR:
      // The MBR signature names the whole disk: the partition number tells
      // its partitions apart.
      return (BOOLEAN)((Disk.PartitionNumber == Wanted.PartitionNumber) &&
                       (CompareMem (Disk.Signature, Wanted.Signature, sizeof (UINT32)) == 0));
    case SIGNATURE_TYPE_GUID:
      return (BOOLEAN)(CompareMem (Disk.Signature, Wanted.Signature, sizeof (Disk.Signature)) == 0);
    default:
      return FALSE;
  }
}

VOID
ExpandPartitionPath (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath
  )
{
  if ((DevicePath == nullptr) || (*DevicePath == nullptr)) {
    return;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  ShortForm{*DevicePath};
  *DevicePath = nullptr;
  if (!NodeIs (ShortForm.Get (), MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, kHardDriveNodeLength)) {
    return;
  }

  EFI_DEVICE_PATH_PROTOCOL  *CachePath  = nullptr;
  BOOLEAN                   CacheUnread = EFI_ERROR (ReadPartitionCache (&CachePath)) ? TRUE : FALSE;

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Cache{CachePath};
  if (Cache) {
    *DevicePath = ExpandFromCache (ShortForm.Get (), Cache.Get ());
    if (*DevicePath != nullptr) {
      return;
    }
  }

  *DevicePath = ExpandByScan (ShortForm.Get (), Cache.Get (), CacheUnread);
}

EFI_DEVICE_PATH_PROTOCOL *
ExpandPartitionPathCopy (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  if ((DevicePath == nullptr) || !NodeIs (DevicePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, kHardDriveNodeLength)) {
    return nullptr;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Copy = DuplicateDevicePath (DevicePath);
  ExpandPartitionPath (&Copy);
  return Copy;
}

} // namespace BootOption
