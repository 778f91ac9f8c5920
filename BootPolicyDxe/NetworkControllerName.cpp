/** @file
  The controller name a network driver gives the device behind a load-file
  handle, found through the open records of the protocol database.
**/
#include "BootOptionRefresh.h"

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/PciIo.h>
}

namespace BootPolicy {

namespace {

/// What the open records tell about a network handle.
struct NameSources {
  EFI_HANDLE  Parent     = nullptr;   ///< opened a protocol BY_CHILD_CONTROLLER for the handle
  EFI_HANDLE  Controller = nullptr;   ///< the PCI controller, as opened BY_DRIVER
  EFI_HANDLE  Driver     = nullptr;   ///< the agent that opened it
};

/// Looks at every open record of every protocol on one handle; fails only
/// when the records could not be listed (out of memory).
EFI_STATUS
ScanHandle (
  IN     EFI_HANDLE   Handle,
  IN     EFI_HANDLE   NetworkHandle,
  IN     EFI_HANDLE   PciHandle,
  IN OUT NameSources  &Sources
  )
{
  EFI_GUID  **Protocols    = nullptr;
  UINTN     ProtocolCount  = 0;
  EFI_STATUS  Status = gBS->ProtocolsPerHandle (Handle, &Protocols, &ProtocolCount);
  if (EFI_ERROR (Status)) {
    return (Status == EFI_OUT_OF_RESOURCES) ? Status : EFI_SUCCESS;
  }

  for (UINTN Protocol = 0; Protocol < ProtocolCount; ++Protocol) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY  *Entries    = nullptr;
    UINTN                                EntryCount = 0;
    Status = gBS->OpenProtocolInformation (Handle, Protocols[Protocol], &Entries, &EntryCount);
    if (Status == EFI_OUT_OF_RESOURCES) {
      break;
    }

    if (EFI_ERROR (Status)) {
      Status = EFI_SUCCESS;
      continue;
    }

    for (UINTN Entry = 0; Entry < EntryCount; ++Entry) {
      CONST EFI_OPEN_PROTOCOL_INFORMATION_ENTRY  &Open = Entries[Entry];
      if (((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0) && (Open.ControllerHandle == NetworkHandle)) {
        Sources.Parent = Handle;
      }

      if (((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) && (PciHandle != nullptr) &&
          (Open.ControllerHandle == PciHandle))
      {
        Sources.Controller = Open.ControllerHandle;
        Sources.Driver     = Open.AgentHandle;
      }
    }

    if (Entries != nullptr) {
      FreePool (Entries);
    }
  }

  FreePool (Protocols);
  return Status;
}

} // namespace

CHAR16 *
GetNetworkControllerName (
  IN  EFI_HANDLE  Handle,
  OUT EFI_STATUS  *Status
  )
{
  *Status = EFI_SUCCESS;
  EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (Handle);
  if (DevicePath == nullptr) {
    return nullptr;
  }

  EFI_HANDLE                PciHandle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = DevicePath;
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Remaining, &PciHandle))) {
    PciHandle = nullptr;
  }

  EFI_HANDLE  *Handles    = nullptr;
  UINTN       HandleCount = 0;
  *Status = gBS->LocateHandleBuffer (AllHandles, nullptr, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR (*Status)) {
    return nullptr;
  }

  NameSources  Sources;
  for (UINTN Index = 0; (Index < HandleCount) && !EFI_ERROR (*Status); ++Index) {
    *Status = ScanHandle (Handles[Index], Handle, PciHandle, Sources);
  }

  FreePool (Handles);
  if (EFI_ERROR (*Status) || (Sources.Parent == nullptr) || (Sources.Controller == nullptr) || (Sources.Driver == nullptr)) {
    return nullptr;
  }

  // Component Name 2 first, else the original Component Name.
  CHAR16                        *ControllerName = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL  *Name2          = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (Sources.Driver, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **>(&Name2))) &&
      (Name2 != nullptr))
  {
    return EFI_ERROR (Name2->GetControllerName (Name2, Sources.Controller, Sources.Parent, Name2->SupportedLanguages, &ControllerName))
           ? nullptr : ControllerName;
  }

  EFI_COMPONENT_NAME_PROTOCOL  *Name = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Sources.Driver, &gEfiComponentNameProtocolGuid, reinterpret_cast<VOID **>(&Name))) ||
      (Name == nullptr))
  {
    return nullptr;
  }

  return EFI_ERROR (Name->GetControllerName (Name, Sources.Controller, Sources.Parent, Name->SupportedLanguages, &ControllerName))
         ? nullptr : ControllerName;
}

} // namespace BootPolicy
