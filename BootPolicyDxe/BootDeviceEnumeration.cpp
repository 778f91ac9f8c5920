/** @file
  The boot devices present, as unnumbered boot option records: whole
  removable media, whole fixed media, file systems without block I/O, and
  network load-file handles while network boot is enabled.
**/
#include "BootOptionRefresh.h"

#include <Guid/QzBootSettings.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/BootDeviceAdmission.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
}

namespace BootPolicy {

using BootOption::LoadOption;

namespace {

/// Description of a file system that is not on a block device.
inline constexpr const CHAR16  *kNonBlockDescription = u"UEFI Non-Block Boot Device"_s;
/// Bytes of the buffer network descriptions are formatted into.
inline constexpr UINTN  kFormattedDescriptionBytes = 200;

/// The growing array of records, released on scope exit unless taken.
class RecordList {
public:
  RecordList () = default;
  RecordList (const RecordList &) = delete;
  RecordList &operator= (const RecordList &) = delete;

  ~RecordList ()
  {
    // Null after Take has handed the array over, so records given to a caller are not released a
    // second time here.
    if (mRecords != nullptr) {
      BootOption::ReleaseLoadOptionList (mRecords, mCount);
    }
  }

  /// Appends a record for the device; a failed allocation leaves it out
  /// and marks the list incomplete.
  VOID
  Append (
    IN CONST CHAR16              *Description,
    IN EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
    IN UINT32                    VendorFlags
    )
  {
    auto  *Grown = static_cast<LoadOption *>(
                     ReallocatePool (mCount * sizeof (LoadOption), (mCount + 1) * sizeof (LoadOption), mRecords)
                     );
    if (Grown == nullptr) {
      mComplete = FALSE;
      return;
    }

    mRecords = Grown;
    BootOption::OptionTrailer  Trailer = { VendorFlags, BootOption::kOptionTrailerSignature };
    EFI_STATUS                 Status  = BootOption::InitLoadOption (
                                                       &mRecords[mCount],
                                                       BootOption::LOAD_OPTION_UNASSIGNED,
                                                       BootOption::LoadOptionType::Boot,
                                                       LOAD_OPTION_ACTIVE,
                                                       Description,
                                                       DevicePath,
                                                       nullptr,
                                                       0,
                                                       &Trailer
                                                       );
    if (EFI_ERROR (Status)) {
      // InitLoadOption keeps nothing it could not complete: the device is left out.
      mComplete = FALSE;
      return;
    }

    ++mCount;
  }

  /// Marks the list incomplete: a device present was left out.
  VOID Missed () { mComplete = FALSE; }

  /// EFI_OUT_OF_RESOURCES when a device present was left out.
  EFI_STATUS Status () const { return mComplete ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES; }

  // Hands the array to the caller, who must then release it. The list is left empty, so its
  // destructor has nothing to free.
  LoadOption *
  Take (
    OUT UINTN  *Count
    )
  {
    *Count = mCount;
    if (mCount == 0) {
      // An array can exist with no records in it when the first InitLoadOption failed. It is freed
      // here because the caller gets NULL and could not release it.
      if (mRecords != nullptr) {
        FreePool (mRecords);
      }

      mRecords = nullptr;
      return nullptr;
    }

    LoadOption  *Records = mRecords;
    mRecords = nullptr;
    mCount   = 0;
    return Records;
  }

private:
  LoadOption  *mRecords  = nullptr;
  UINTN       mCount     = 0;
  BOOLEAN     mComplete  = TRUE;
};

/// Handles carrying a protocol, freed on scope exit.
class HandleBuffer {
public:
  /// No handle carrying the protocol is not a failure; a list that could
  /// not be made marks Records incomplete.
  HandleBuffer (CONST EFI_GUID *Protocol, RecordList &Records)
  {
    EFI_STATUS  Status = gBS->LocateHandleBuffer (ByProtocol, const_cast<EFI_GUID *>(Protocol), nullptr, &mCount, &mHandles);
    if (EFI_ERROR (Status)) {
      mHandles = nullptr;
      mCount   = 0;
      if (Status != EFI_NOT_FOUND) {
        Records.Missed ();
      }
    }
  }

  // Copying is barred because two objects would free the same handle array.
  HandleBuffer (const HandleBuffer &) = delete;
  HandleBuffer &operator= (const HandleBuffer &) = delete;

  ~HandleBuffer ()
  {
    if (mHandles != nullptr) {
      FreePool (mHandles);
    }
  }

  UINTN Count () const { return mCount; }
  // There is no range check: Index must be below Count, and mHandles is null when Count is 0.
  EFI_HANDLE operator[] (UINTN Index) const { return mHandles[Index]; }

private:
  EFI_HANDLE  *mHandles = nullptr;
  UINTN       mCount    = 0;
};

/// FALSE only when the platform's admission interface answers "leave out".
BOOLEAN
IsAdmitted (
  IN QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  *Admission,
  IN EFI_DEVICE_PATH_PROTOCOL           *DevicePath
  )
{
  // Admission is optional: without the interface or its function, each device is kept.
  if ((Admission == nullptr) || (Admission->Admit == nullptr)) {
    return TRUE;
  }

  BOOLEAN  Admitted = TRUE;
  // The error is tested before the answer is used, so a failing call keeps the device even if it
  // had already written FALSE.
  if (EFI_ERROR (Admission->Admit (DevicePath, &Admitted))) {
    return TRUE;
  }

  return Admitted ? TRUE : FALSE;
}

/// The first description the builders give the device, or NULL: memory
/// ran out (the last builder describes every device). A builder that ran
/// out of memory ends the search: a later one would name the device
/// differently, and its option would look like another device's.
CHAR16 *
DescribeDevice (
  IN EFI_HANDLE  Handle
  )
{
  for (BootOption::DescriptionBuilder Builder : BootOption::DescriptionBuilders) {
    CHAR16      *Description = nullptr;
    EFI_STATUS  Status       = Builder (Handle, &Description);
    if (Status != EFI_NOT_FOUND) {
      return EFI_ERROR (Status) ? nullptr : Description;
    }
  }

  return nullptr;
}

/// Whole block devices whose media removability is Removable.
VOID
EnumerateBlockDevices (
  IN     CONST HandleBuffer                 &BlockHandles,
  IN     BOOLEAN                            Removable,
  IN     QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  *Admission,
  IN OUT RecordList                         &Records
  )
{
  for (UINTN Index = 0; Index < BlockHandles.Count (); ++Index) {
    EFI_HANDLE             Handle  = BlockHandles[Index];
    EFI_BLOCK_IO_PROTOCOL  *BlockIo = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
        (BlockIo == nullptr) || (BlockIo->Media == nullptr))
    {
      continue;
    }

    if ((BlockIo->Media->LogicalPartition) || ((BlockIo->Media->RemovableMedia ? TRUE : FALSE) != Removable)) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (Handle);
    if (DevicePath == nullptr) {
      continue;
    }

    Cxx::PoolPtr<CHAR16>  Description{DescribeDevice (Handle)};
    if (!Description) {
      Records.Missed ();
      continue;
    }

    if (!IsAdmitted (Admission, DevicePath)) {
      continue;
    }

    Records.Append (Description.Get (), DevicePath, Removable ? BootOption::kVendorFlagKindRemovable : BootOption::kVendorFlagKindFixed);
  }
}

/// File systems that are not on a block device.
VOID
EnumerateNonBlockFileSystems (
  IN     QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  *Admission,
  IN OUT RecordList                         &Records
  )
{
  HandleBuffer  FileSystems (&gEfiSimpleFileSystemProtocolGuid, Records);

  for (UINTN Index = 0; Index < FileSystems.Count (); ++Index) {
    VOID  *BlockIo = nullptr;
    if (!EFI_ERROR (gBS->HandleProtocol (FileSystems[Index], &gEfiBlockIoProtocolGuid, &BlockIo))) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (FileSystems[Index]);
    if ((DevicePath == nullptr) || !IsAdmitted (Admission, DevicePath)) {
      continue;
    }

    Records.Append (kNonBlockDescription, DevicePath, 0);
  }
}

/// TRUE when QZ_BootOptions enables network boot (byte 0 exactly 1); a
/// setting that could not be read for lack of memory marks Records
/// incomplete (the network devices would be missing).
BOOLEAN
NetworkBootEnabled (
  IN OUT RecordList  &Records
  )
{
  UINTN                Size   = 0;
  EFI_STATUS           Status = EFI_SUCCESS;
  Cxx::PoolPtr<UINT8>  Setting{static_cast<UINT8 *>(
                                 BootOption::ReadWholeVariable (BootOption::kBootOptionsVariableName, &gQzPlatformVariableGuid, &Size, &Status)
                                 )};
  if (!Setting && (Status == EFI_OUT_OF_RESOURCES)) {
    Records.Missed ();
  }

  return (BOOLEAN)(Setting && (Size >= 1) && (Setting.Get ()[0] == 1));
}

/// Network load-file handles, named "<kind> - <controller name>".
VOID
EnumerateNetworkDevices (
  IN     QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  *Admission,
  IN OUT RecordList                         &Records
  )
{
  HandleBuffer  LoadFiles (&gEfiLoadFileProtocolGuid, Records);

  for (UINTN Index = 0; Index < LoadFiles.Count (); ++Index) {
    EFI_HANDLE                Handle     = LoadFiles[Index];
    EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (Handle);
    if ((DevicePath == nullptr) || !IsAdmitted (Admission, DevicePath)) {
      continue;
    }

    CHAR16  *KindText = nullptr;
    BootOption::GenericDescription (Handle, &KindText);
    Cxx::PoolPtr<CHAR16>  Kind{KindText};
    if (!Kind) {
      Records.Missed ();
      continue;
    }

    EFI_STATUS  NameStatus;
    CHAR16      *Name = GetNetworkControllerName (Handle, &NameStatus);
    if (EFI_ERROR (NameStatus)) {
      // Without its name the device would look like another one.
      Records.Missed ();
      continue;
    }

    CHAR16  Description[kFormattedDescriptionBytes / sizeof (CHAR16)];
    if (Name != nullptr) {
      UnicodeSPrint (Description, sizeof (Description), u"%s - %s"_s, Kind.Get (), Name);
    } else {
      UnicodeSPrint (Description, sizeof (Description), u"%s"_s, Kind.Get ());
    }

    Records.Append (Description, DevicePath, 0);
  }
}

} // namespace

LoadOption *
EnumerateBootDevices (
  OUT UINTN       *Count,
  OUT EFI_STATUS  *Status
  )
{
  if ((Count == nullptr) || (Status == nullptr)) {
    return nullptr;
  }

  *Count = 0;
  RecordList    Records;
  HandleBuffer  BlockHandles (&gEfiBlockIoProtocolGuid, Records);

  QZ_BOOT_DEVICE_ADMISSION_PROTOCOL  *Admission = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzBootDeviceAdmissionProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Admission)))) {
    Admission = nullptr;
  }

  EnumerateBlockDevices (BlockHandles, TRUE, Admission, Records);
  EnumerateBlockDevices (BlockHandles, FALSE, Admission, Records);
  EnumerateNonBlockFileSystems (Admission, Records);
  if (NetworkBootEnabled (Records)) {
    EnumerateNetworkDevices (Admission, Records);
  }

  *Status = Records.Status ();
  return Records.Take (Count);
}

} // namespace BootPolicy
