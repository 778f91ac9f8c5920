/** @file
  The UEFI boot option of a BBS table entry: a BBS node with the device's
  description, followed by the device path of its controller (the AHCI disk
  or NVMe namespace it names, or its PCI function, with a USB or IPv4 node
  for USB and network entries).
**/
#include "LegacyBootInternal.h"
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

/// Bytes of a BBS node before its string.
constexpr UINTN  kBbsNodeHeader = OFFSET_OF (BBS_BBS_DEVICE_PATH, String);

// Position of a PCI function without its segment: LocationOf reads the segment because GetLocation
// has to store it somewhere, then drops it, since the BBS entry is matched by bus, device and
// function only.
struct PciLocation {
  UINTN  Bus, Device, Function;
};

BOOLEAN
LocationOf (
  IN  EFI_PCI_IO_PROTOCOL  *PciIo,
  OUT PciLocation          *Location
  )
{
  UINTN  Segment = 0;
  return (BOOLEAN)!EFI_ERROR (PciIo->GetLocation (PciIo, &Segment, &Location->Bus, &Location->Device, &Location->Function));
}

BOOLEAN
IsAt (
  IN EFI_PCI_IO_PROTOCOL  *PciIo,
  IN UINTN                Bus,
  IN UINTN                Device,
  IN UINTN                Function
  )
{
  // Left uninitialized on purpose of the test below: the fields are compared only after LocationOf
  // succeeded and filled them.
  PciLocation  Location;
  return (BOOLEAN)(LocationOf (PciIo, &Location) && (Location.Bus == Bus) && (Location.Device == Device) &&
                   (Location.Function == Function));
}

/// Sets *Status (when asked for) to EFI_OUT_OF_RESOURCES when a search
/// could not be made for lack of memory, to EFI_SUCCESS otherwise.
VOID
SetSearchStatus (
  OUT EFI_STATUS  *Status OPTIONAL,
  IN  BOOLEAN     OutOfMemory
  )
{
  if (Status != nullptr) {
    *Status = OutOfMemory ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
}

/// The handles with a protocol (none is no failure); *OutOfMemory set when
/// they could not be listed.
EFI_STATUS
LocateHandles (
  IN  EFI_GUID    *Protocol,
  OUT UINTN       *Count,
  OUT EFI_HANDLE  **Handles,
  OUT BOOLEAN     *OutOfMemory
  )
{
  EFI_STATUS  Status = gBS->LocateHandleBuffer (ByProtocol, Protocol, nullptr, Count, Handles);
  *OutOfMemory = (BOOLEAN)(Status == EFI_OUT_OF_RESOURCES);
  return Status;
}

/// A copy of the path of the first disk whose Disk Info has the interface
/// GUID, that sits on the PCI function at Bus/Device/Function, and whose
/// path passes the node test.
template <typename NodeTest>
EFI_DEVICE_PATH_PROTOCOL *
FindDiskDevicePath (
  IN  CONST EFI_GUID  &Interface,
  IN  UINTN           Bus,
  IN  UINTN           Device,
  IN  UINTN           Function,
  IN  NodeTest        Matches,
  OUT EFI_STATUS      *Status OPTIONAL
  )
{
  UINTN       PciCount = 0, DiskCount = 0;
  EFI_HANDLE  *PciHandles = nullptr, *DiskHandles = nullptr;
  BOOLEAN     OutOfMemory = FALSE;
  SetSearchStatus (Status, FALSE);
  if (EFI_ERROR (LocateHandles (&gEfiPciIoProtocolGuid, &PciCount, &PciHandles, &OutOfMemory))) {
    SetSearchStatus (Status, OutOfMemory);
    return nullptr;
  }

  Cxx::PoolPtr<EFI_HANDLE>  PciOwner{ PciHandles };
  if (EFI_ERROR (LocateHandles (&gEfiDiskInfoProtocolGuid, &DiskCount, &DiskHandles, &OutOfMemory))) {
    SetSearchStatus (Status, OutOfMemory);
    return nullptr;
  }

  Cxx::PoolPtr<EFI_HANDLE>  DiskOwner{ DiskHandles };
  for (UINTN Pci = 0; Pci < PciCount; ++Pci) {
    EFI_PCI_IO_PROTOCOL  *PciIo = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (PciHandles[Pci], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
        !IsAt (PciIo, Bus, Device, Function))
    {
      continue;
    }

    for (UINTN Disk = 0; Disk < DiskCount; ++Disk) {
      EFI_DISK_INFO_PROTOCOL    *DiskInfo = nullptr;
      EFI_DEVICE_PATH_PROTOCOL  *Path     = DevicePathFromHandle (DiskHandles[Disk]);
      if ((Path != nullptr) &&
          !EFI_ERROR (gBS->HandleProtocol (DiskHandles[Disk], &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo))) &&
          CompareGuid (&DiskInfo->Interface, &Interface) && IsOnSameController (Path, PciIo) && Matches (Path))
      {
        EFI_DEVICE_PATH_PROTOCOL  *Copy = DuplicateDevicePath (Path);
        SetSearchStatus (Status, (BOOLEAN)(Copy == nullptr));
        return Copy;
      }
    }
  }

  return nullptr;
}

/// A new path: Path followed by one messaging node of the subtype, Length
/// bytes long, whose fields (after the header) are Fields or zero.
EFI_DEVICE_PATH_PROTOCOL *
AppendNode (
  IN EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN UINT8                     SubType,
  IN UINT16                    Length,
  IN CONST VOID                *Fields
  )
{
  // Length must not exceed these 32 bytes. The USB node needs 6 of them, a 4-byte header and two
  // fields; with Fields NULL the rest of the node stays zero.
  UINT8  Node[32] = {};
  SetDevicePathNodeLength (Node, Length);
  reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node)->Type    = MESSAGING_DEVICE_PATH;
  reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node)->SubType = SubType;
  if (Fields != nullptr) {
    CopyMem (Node + sizeof (EFI_DEVICE_PATH_PROTOCOL), Fields, Length - sizeof (EFI_DEVICE_PATH_PROTOCOL));
  }

  // Path itself is left as it is and stays with the caller; the result is a separate allocation,
  // or NULL when that fails.
  return AppendDevicePathNode (Path, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node));
}

/// The controller path of a BBS entry, or NULL; *Status is
/// EFI_OUT_OF_RESOURCES when memory ran out before the controller was found.
EFI_DEVICE_PATH_PROTOCOL *
ControllerPath (
  IN  CONST BBS_TABLE  &Entry,
  IN  UINT16           Index,
  OUT EFI_STATUS       *Status
  )
{
  UINT16  Port = 0;
  if (SataPortOf (Entry, &Port) && (Index <= kLastDiskIndex)) {
    return FindAhciDiskDevicePath (Entry.Bus, Entry.Device, Entry.Function, Port, (UINT16)Entry.IBV2, Status);
  }

  if (IsNvmeEntry (Entry) && (Index <= kLastDiskIndex)) {
    return FindNvmeDiskDevicePath (Entry.Bus, Entry.Device, Entry.Function, Entry.IBV2, Status);
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Pci{ FindPciDevicePath (Entry.Bus, Entry.Device, Entry.Function, Status) };
  if (!Pci) {
    return nullptr;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Path = nullptr;
  if ((Index >= kFirstUsbIndex) && (Index <= kLastUsbIndex)) {
    CONST UINT8  UsbFields[] = { 0xFF, 0xFF };   // parent port, interface
    Path = AppendNode (Pci.Get (), MSG_USB_DP, sizeof (USB_DEVICE_PATH), UsbFields);
  } else if ((Index >= kFirstNetworkIndex) && (Index <= kLastNetworkIndex) && (Entry.DeviceType == BBS_EMBED_NETWORK)) {
    Path = AppendNode (Pci.Get (), MSG_IPv4_DP, sizeof (IPv4_DEVICE_PATH), nullptr);
  } else {
    Path = Pci.Release ();
  }

  *Status = (Path == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  return Path;
}

} // namespace

// Port is written even when the result is FALSE and means something only on TRUE. For example,
// IBV1 = 0x13 has bit 4 set and gives port 0x13 & 0xFFEF = 3, while IBV1 = 0x03 also stores 3 but
// returns FALSE.
BOOLEAN
SataPortOf (
  IN  CONST BBS_TABLE  &Entry,
  OUT UINT16           *Port
  )
{
  *Port = (UINT16)(Entry.IBV1 & kIbv1SataPortMask);
  return (BOOLEAN)((Entry.IBV1 & kIbv1SataPortValid) != 0);
}

BOOLEAN
IsNvmeEntry (
  IN CONST BBS_TABLE  &Entry
  )
{
  return (BOOLEAN)((Entry.Class == kClassMassStorage) && (Entry.SubClass == kSubClassNvme));
}

// Priorities already handed out (0, 1, 2 and so on) count as usable just like the unprioritized
// 0xFFFE, so an entry stays usable after it was numbered. 0xFFFC, 0xFFFD and 0xFFFF are refused.
BOOLEAN
IsUsableBbsEntry (
  IN CONST BBS_TABLE  &Entry
  )
{
  return (BOOLEAN)((Entry.BootPriority < BBS_DO_NOT_BOOT_FROM) || (Entry.BootPriority == BBS_UNPRIORITIZED_ENTRY));
}

// The result points into Path, so it lives only as long as the path does. The length test
// guarantees the two fixed fields, not a string behind them.
BBS_BBS_DEVICE_PATH *
LegacyNodeOf (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  if ((Path == nullptr) || !IsLegacyPath (Path) || (DevicePathNodeLength (Path) < kBbsNodeHeader)) {
    return nullptr;
  }

  return reinterpret_cast<BBS_BBS_DEVICE_PATH *>(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
}

// MAX_UINT16 doubles as "no index": a BBS count is itself a UINT16, so the callers' test Index >=
// Count rejects this value for any table size.
UINT16
LegacyIndexOf (
  IN CONST LoadOption  &Option
  )
{
  if ((Option.OptionalData == nullptr) || (Option.OptionalDataSize < sizeof (UINT16))) {
    return MAX_UINT16;
  }

  return ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Option.OptionalData));
}

EFI_STATUS
GetBbsTable (
  OUT EFI_LEGACY_BIOS_PROTOCOL  **LegacyBios,
  OUT BBS_TABLE                 **Table,
  OUT UINT16                    *Count
  )
{
  EFI_STATUS  Status = gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(LegacyBios));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // GetBbsInfo reports the hard disks along with the BBS table; these two only receive that part
  // and are not used further.
  UINT16    HddCount = 0;
  HDD_INFO  *HddInfo = nullptr;
  *Table = nullptr;
  *Count = 0;
  Status = (*LegacyBios)->GetBbsInfo (*LegacyBios, &HddCount, &HddInfo, Count, Table);
  // A success without a table is still returned as success, but with Count 0, so that loops and
  // index checks bounded by Count never touch the NULL table.
  if (!EFI_ERROR (Status) && (*Table == nullptr)) {
    *Count = 0;
  }

  return Status;
}

// A NULL PciIo or a failed location query counts as "not the same controller".
BOOLEAN
IsOnSameController (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN EFI_PCI_IO_PROTOCOL             *PciIo
  )
{
  PciLocation  Location;
  return (BOOLEAN)((PciIo != nullptr) && LocationOf (PciIo, &Location) &&
                   IsAtPciLocation (DevicePath, Location.Bus, Location.Device, Location.Function));
}

BOOLEAN
FindSataNode (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  OUT CONST SATA_DEVICE_PATH          **Node OPTIONAL
  )
{
  // FindNode selects by type and subtype; NodeIs then also requires the size of the whole
  // structure, so that callers can read its fields after the cast. Node points into DevicePath and
  // must not outlive it.
  CONST EFI_DEVICE_PATH_PROTOCOL  *Found = FindNode (DevicePath, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  if ((Found == nullptr) || !NodeIs (Found, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof (SATA_DEVICE_PATH))) {
    return FALSE;
  }

  if (Node != nullptr) {
    *Node = reinterpret_cast<CONST SATA_DEVICE_PATH *>(Found);
  }

  return TRUE;
}

BOOLEAN
FindNvmeNode (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL    *DevicePath,
  OUT CONST NVME_NAMESPACE_DEVICE_PATH  **Node OPTIONAL
  )
{
  // Same two steps as for SATA: the node is accepted only when it is long enough to hold the
  // namespace fields.
  CONST EFI_DEVICE_PATH_PROTOCOL  *Found = FindNode (DevicePath, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP);
  if ((Found == nullptr) ||
      !NodeIs (Found, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, sizeof (NVME_NAMESPACE_DEVICE_PATH)))
  {
    return FALSE;
  }

  if (Node != nullptr) {
    *Node = reinterpret_cast<CONST NVME_NAMESPACE_DEVICE_PATH *>(Found);
  }

  return TRUE;
}

EFI_DEVICE_PATH_PROTOCOL *
FindAhciDiskDevicePath (
  IN  UINTN       Bus,
  IN  UINTN       Device,
  IN  UINTN       Function,
  IN  UINT16      Port,
  IN  UINT16      MultiplierPort,
  OUT EFI_STATUS  *Status OPTIONAL
  )
{
  return FindDiskDevicePath (gEfiDiskInfoAhciInterfaceGuid, Bus, Device, Function,
           [Port, MultiplierPort](CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
    CONST SATA_DEVICE_PATH  *Sata = nullptr;
    return FindSataNode (Path, &Sata) && (Sata->HBAPortNumber == Port) && (Sata->PortMultiplierPortNumber == MultiplierPort);
  }, Status);
}

EFI_DEVICE_PATH_PROTOCOL *
FindNvmeDiskDevicePath (
  IN  UINTN       Bus,
  IN  UINTN       Device,
  IN  UINTN       Function,
  IN  UINT32      NamespaceId,
  OUT EFI_STATUS  *Status OPTIONAL
  )
{
  return FindDiskDevicePath (gEfiDiskInfoNvmeInterfaceGuid, Bus, Device, Function,
           [NamespaceId](CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
    CONST NVME_NAMESPACE_DEVICE_PATH  *Nvme = nullptr;
    return FindNvmeNode (Path, &Nvme) && (Nvme->NamespaceId == NamespaceId);
  }, Status);
}

EFI_DEVICE_PATH_PROTOCOL *
FindPciDevicePath (
  IN  UINTN       Bus,
  IN  UINTN       Device,
  IN  UINTN       Function,
  OUT EFI_STATUS  *Status OPTIONAL
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Handles = nullptr;
  BOOLEAN     OutOfMemory = FALSE;
  SetSearchStatus (Status, FALSE);
  if (EFI_ERROR (LocateHandles (&gEfiPciIoProtocolGuid, &Count, &Handles, &OutOfMemory))) {
    SetSearchStatus (Status, OutOfMemory);
    return nullptr;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Owner{ Handles };
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_PCI_IO_PROTOCOL       *PciIo = nullptr;
    EFI_DEVICE_PATH_PROTOCOL  *Path  = DevicePathFromHandle (Handles[Index]);
    if ((Path != nullptr) &&
        !EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) &&
        IsAt (PciIo, Bus, Device, Function))
    {
      EFI_DEVICE_PATH_PROTOCOL  *Copy = DuplicateDevicePath (Path);
      SetSearchStatus (Status, (BOOLEAN)(Copy == nullptr));
      return Copy;
    }
  }

  return nullptr;
}

EFI_STATUS
BuildLegacyBootOption (
  OUT LoadOption       *Option,
  IN  CONST BBS_TABLE  *Entry,
  IN  UINT16           Index
  )
{
  if ((Option == nullptr) || (Entry == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  CHAR16  Description[kLegacyDescriptionSize / sizeof (CHAR16)];
  BuildLegacyDescription (Entry, sizeof (Description), Description);

  //
  // The BBS node: type, status flags, and the description as single bytes.
  //
  UINTN  Length = StrLen (Description);
  UINT8  Node[kBbsNodeHeader + ARRAY_SIZE (Description) + END_DEVICE_PATH_LENGTH] = {};
  BBS_BBS_DEVICE_PATH  *Bbs = reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Node);
  Bbs->Header.Type    = BBS_DEVICE_PATH;
  Bbs->Header.SubType = BBS_BBS_DP;
  SetDevicePathNodeLength (Node, kBbsNodeHeader + Length + 1);
  WriteUnaligned16 (&Bbs->DeviceType, Entry->DeviceType);
  WriteUnaligned16 (&Bbs->StatusFlag, ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(&Entry->StatusFlags)));
  for (UINTN Char = 0; Char < Length; ++Char) {
    Node[kBbsNodeHeader + Char] = (UINT8)Description[Char];
  }

  SetDevicePathEndNode (NextDevicePathNode (Node));

  EFI_STATUS                              Status = EFI_SUCCESS;
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Controller{ ControllerPath (*Entry, Index, &Status) };
  if (!Controller) {
    // No controller for the entry is no option; no memory to find it is a failure.
    return EFI_ERROR (Status) ? Status : EFI_INVALID_PARAMETER;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  FilePath{ AppendDevicePath (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node),
                                                      Controller.Get ()) };
  if (!FilePath) {
    return EFI_OUT_OF_RESOURCES;
  }

  OptionTrailer  Trailer = { (Entry->DeviceType == BBS_CDROM) ? kVendorFlagKindRemovable : kVendorFlagKindFixed,
                             kOptionTrailerSignature };
  return InitLoadOption (Option, LOAD_OPTION_UNASSIGNED, LoadOptionType::Boot, LOAD_OPTION_ACTIVE, Description,
           FilePath.Get (), &Index, sizeof (Index), &Trailer);
}

} // namespace BootOption
