/** @file
  Configuration tables: InstallConfigurationTable, the HOB list (with room to
  add GUID HOBs during a test) and the DXE services table whose firmware
  volume services tests can script.
**/
#include "PlatformState.h"

extern "C" {
#include <Guid/HobList.h>
#include <Guid/DxeServices.h>
}

#include <cstring>

namespace Emu::Detail {

namespace {

// Builds the tables a UEFI program finds through the system table: the configuration table array,
// a HOB list and the DXE services table. InitConfigTables fills the HOB storage and the services
// table first and then publishes both through CoreInstallConfigurationTable, the same routine the
// boot service points to. The HOB list lives in one buffer of this fixed size, because the list
// holds absolute addresses into itself. AddGuidHob appends to it later by overwriting the end
// marker and writing a new one.
constexpr std::size_t kHobCapacity = 0x10000;

// The handoff HOB is the first entry of the list, so the start of the storage is also its address.
EFI_HOB_HANDOFF_INFO_TABLE *
Phit (State &St)
{
  return reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(St.HobStorage.data ());
}

// Writes the end marker at HobUsed but does not count it in HobUsed, so the next HOB added takes
// its place. The caller must update HobUsed first.
void
WriteEndHob (State &St)
{
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(St.HobStorage.data () + St.HobUsed);
  End->HobType   = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof (EFI_HOB_GENERIC_HEADER);
  End->Reserved  = 0;
  Phit (St)->EfiEndOfHobList = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(End);
}

// DXE services: firmware volume processing and dispatch can be scripted by
// tests; the GCD services are not emulated.
EFI_STATUS EFIAPI
DsProcessFirmwareVolume (CONST VOID *FirmwareVolumeHeader, UINTN Size, EFI_HANDLE *FirmwareVolumeHandle)
{
  // The hook is looked up on every call, so a test can set or replace it after the table has been
  // published.
  auto &Hook = S ().DxeHooks.ProcessFirmwareVolume;
  if (!Hook) {
    return EFI_UNSUPPORTED;
  }
  return Hook (FirmwareVolumeHeader, Size, FirmwareVolumeHandle);
}

EFI_STATUS EFIAPI
DsDispatch (VOID)
{
  // Without a hook the answer is EFI_NOT_FOUND, which is what the dispatcher returns when there
  // was nothing to dispatch.
  auto &Hook = S ().DxeHooks.Dispatch;
  if (!Hook) {
    return EFI_NOT_FOUND;
  }
  return Hook ();
}

// This and the other memory and I/O space services leave their output parameters untouched, so
// callers must look at the status before they use any result.
EFI_STATUS EFIAPI
DsAddMemorySpace (EFI_GCD_MEMORY_TYPE, EFI_PHYSICAL_ADDRESS, UINT64, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsAllocateMemorySpace (EFI_GCD_ALLOCATE_TYPE, EFI_GCD_MEMORY_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS *, EFI_HANDLE,
                       EFI_HANDLE)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsFreeMemorySpace (EFI_PHYSICAL_ADDRESS, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsRemoveMemorySpace (EFI_PHYSICAL_ADDRESS, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsGetMemorySpaceDescriptor (EFI_PHYSICAL_ADDRESS, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsSetMemorySpaceAttributes (EFI_PHYSICAL_ADDRESS, UINT64, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsSetMemorySpaceCapabilities (EFI_PHYSICAL_ADDRESS, UINT64, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsGetMemorySpaceMap (UINTN *, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsAddIoSpace (EFI_GCD_IO_TYPE, EFI_PHYSICAL_ADDRESS, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsAllocateIoSpace (EFI_GCD_ALLOCATE_TYPE, EFI_GCD_IO_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS *, EFI_HANDLE, EFI_HANDLE)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsFreeIoSpace (EFI_PHYSICAL_ADDRESS, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsRemoveIoSpace (EFI_PHYSICAL_ADDRESS, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsGetIoSpaceDescriptor (EFI_PHYSICAL_ADDRESS, EFI_GCD_IO_SPACE_DESCRIPTOR *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsGetIoSpaceMap (UINTN *, EFI_GCD_IO_SPACE_DESCRIPTOR **)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DsSchedule (EFI_HANDLE, CONST EFI_GUID *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DsTrust (EFI_HANDLE, CONST EFI_GUID *)
{
  return EFI_NOT_FOUND;
}

} // namespace

// Adds, replaces or removes an entry, depending on whether Table is null and whether the GUID is
// already present, so a GUID occurs at most once. Removing an absent GUID returns early: no CRC
// update and no event.
EFI_STATUS EFIAPI
CoreInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  State &St = S ();
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto &Tables = St.ConfigTables;
  auto  It     = std::find_if (Tables.begin (), Tables.end (),
                               [Guid] (const EFI_CONFIGURATION_TABLE &T) { return CompareGuid (&T.VendorGuid, Guid); });
  if (Table == nullptr) {
    if (It == Tables.end ()) {
      return EFI_NOT_FOUND;
    }
    Tables.erase (It);
  } else if (It != Tables.end ()) {
    It->VendorTable = Table;
  } else {
    // The GUID is copied into the entry, but the table is kept as a pointer and must outlive the
    // entry.
    Tables.push_back (EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  // The system table has its own count and pointer into the vector. Both are refreshed after every
  // change, because a growing vector can move its elements.
  St.SystemTable.NumberOfTableEntries = Tables.size ();
  St.SystemTable.ConfigurationTable   = Tables.empty () ? nullptr : Tables.data ();
  // The CRC covers the count and the pointer, so it comes after both assignments.
  UpdateTableCrc (&St.SystemTable.Hdr, sizeof (St.SystemTable));
  // The table's GUID doubles as an event group, so listeners are told about additions,
  // replacements and removals alike, once the system table is consistent.
  SignalEventGroup (*Guid);
  return EFI_SUCCESS;
}

void
InitConfigTables (State &St)
{
  St.BootServices.InstallConfigurationTable = CoreInstallConfigurationTable;
  // Up to 32 entries the array stays where it is, so a ConfigurationTable pointer that was read
  // earlier remains usable.
  St.ConfigTables.reserve (32);

  St.HobStorage.assign (kHobCapacity, 0);
  auto *Handoff = Phit (St);
  Handoff->Header.HobType   = EFI_HOB_TYPE_HANDOFF;
  Handoff->Header.HobLength = sizeof (EFI_HOB_HANDOFF_INFO_TABLE);
  Handoff->Version          = EFI_HOB_HANDOFF_TABLE_VERSION;
  Handoff->BootMode         = BOOT_WITH_FULL_CONFIGURATION;
  Handoff->EfiMemoryTop     = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(St.HobStorage.data () + kHobCapacity);
  Handoff->EfiMemoryBottom  = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(St.HobStorage.data ());
  Handoff->EfiFreeMemoryTop = Handoff->EfiMemoryTop;
  // Only the handoff HOB counts as used; the end marker written next lies behind it.
  St.HobUsed                = sizeof (EFI_HOB_HANDOFF_INFO_TABLE);
  WriteEndHob (St);
  // This has to follow WriteEndHob, which sets EfiEndOfHobList. Free memory begins right behind
  // the end marker.
  Handoff->EfiFreeMemoryBottom = Handoff->EfiEndOfHobList + sizeof (EFI_HOB_GENERIC_HEADER);

  auto &Ds = St.DxeServicesTable;
  Ds.Hdr.Signature                = DXE_SERVICES_SIGNATURE;
  Ds.Hdr.Revision                 = DXE_SERVICES_REVISION;
  Ds.Hdr.HeaderSize               = sizeof (EFI_DXE_SERVICES);
  Ds.AddMemorySpace               = DsAddMemorySpace;
  Ds.AllocateMemorySpace          = DsAllocateMemorySpace;
  Ds.FreeMemorySpace              = DsFreeMemorySpace;
  Ds.RemoveMemorySpace            = DsRemoveMemorySpace;
  Ds.GetMemorySpaceDescriptor     = DsGetMemorySpaceDescriptor;
  Ds.SetMemorySpaceAttributes     = DsSetMemorySpaceAttributes;
  Ds.GetMemorySpaceMap            = DsGetMemorySpaceMap;
  Ds.AddIoSpace                   = DsAddIoSpace;
  Ds.AllocateIoSpace              = DsAllocateIoSpace;
  Ds.FreeIoSpace                  = DsFreeIoSpace;
  Ds.RemoveIoSpace                = DsRemoveIoSpace;
  Ds.GetIoSpaceDescriptor         = DsGetIoSpaceDescriptor;
  Ds.GetIoSpaceMap                = DsGetIoSpaceMap;
  Ds.Dispatch                     = DsDispatch;
  Ds.Schedule                     = DsSchedule;
  Ds.Trust                        = DsTrust;
  Ds.ProcessFirmwareVolume        = DsProcessFirmwareVolume;
  Ds.SetMemorySpaceCapabilities   = DsSetMemorySpaceCapabilities;
  // The CRC is taken once all service pointers are in place; a later change to the table would
  // need a new one.
  UpdateTableCrc (&Ds.Hdr, sizeof (Ds));

  CoreInstallConfigurationTable (&gEfiHobListGuid, St.HobStorage.data ());
  CoreInstallConfigurationTable (&gEfiDxeServicesTableGuid, &St.DxeServicesTable);
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

void *
AddGuidHob (const EFI_GUID &Name, const Bytes &Data)
{
  State      &St     = S ();
  // HOB lengths are multiples of 8. With a 24-byte header and 5 bytes of data, 24 + 5 + 7 = 36 is
  // rounded down to 32, leaving 3 bytes of padding.
  std::size_t Length = (sizeof (EFI_HOB_GUID_TYPE) + Data.size () + 7) & ~std::size_t{7};
  // Room for the end marker is part of the check, since it must fit behind the new HOB.
  if (St.HobUsed + Length + sizeof (EFI_HOB_GENERIC_HEADER) > St.HobStorage.size ()) {
    ADD_FAILURE () << "HOB list full";
    return nullptr;
  }
  auto *Hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(St.HobStorage.data () + St.HobUsed);
  // Clears the old end marker, which lies here, and the padding behind the data.
  std::memset (Hob, 0, Length);
  Hob->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  // The cast loses nothing: the handoff HOB and the end marker also have to fit in the 64 KiB, so
  // Length stays below 0x10000.
  Hob->Header.HobLength = static_cast<UINT16>(Length);
  Hob->Name             = Name;
  if (!Data.empty ()) {
    std::memcpy (Hob + 1, Data.data (), Data.size ());
  }
  // The order matters: WriteEndHob uses the new HobUsed, and the free memory mark is derived from
  // the end address it sets.
  St.HobUsed += Length;
  WriteEndHob (St);
  Phit (St)->EfiFreeMemoryBottom = Phit (St)->EfiEndOfHobList + sizeof (EFI_HOB_GENERIC_HEADER);
  // Returns the address of the copied data, not of the HOB header. It stays valid while the
  // storage is not reassigned.
  return Hob + 1;
}

void *
HobList ()
{
  return S ().HobStorage.data ();
}

// Tests assign their hooks through this reference, and the next service call picks them up.
DxeServiceHooks &
DxeServices ()
{
  return S ().DxeHooks;
}

EFI_DXE_SERVICES *
DxeServicesTable ()
{
  return &S ().DxeServicesTable;
}

} // namespace Emu
