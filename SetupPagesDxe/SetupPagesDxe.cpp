/** @file
  Setup pages driver entry: publishes the four form sets with one
  configuration access instance each, the stand-alone string package list
  and the lookup protocols, writes the volatile condition variables and
  arms the system information fill and the end-of-DXE refresh.

  The library constructors linked into this image record the image handle and
  the service tables (UefiBootServicesTableLib, UefiRuntimeServicesTableLib),
  obtain the DXE services table (DxeServicesTableLib), the HOB list (HobLib)
  and the HII protocols (UefiHiiServicesLib) before this entry runs.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Protocol/DevicePath.h>
#include <Protocol/SystemInfoTrigger.h>
#include <Guid/EventGroup.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/DebugLib.h>
}

//
// Form packages made by VfrCompile from forms/*.vfr, and the string package
// made from strings/SetupPagesDxeStrings.uni.
//
extern "C" UINT8  SetupPagesDxeStrings[];
extern "C" UINT8  UefiDriversFormSetBin[];
extern "C" UINT8  AdvancedFormSetBin[];
extern "C" UINT8  SecurityFormSetBin[];
extern "C" UINT8  MainFormSetBin[];

namespace SetupPages {
namespace {

struct FormSetRow {
  const EFI_GUID  *Guid;
  UINT8           *Forms;
};

/// The form sets in registration order.
constexpr FormSetRow  kFormSets[kFormSetCount] = {
  { &gQzUefiDriversFormSetGuid, UefiDriversFormSetBin },
  { &gQzAdvancedFormSetGuid,    AdvancedFormSetBin    },
  { &gQzSecurityFormSetGuid,    SecurityFormSetBin    },
  { &gQzMainFormSetGuid,        MainFormSetBin        },
};

#pragma pack(1)
struct FormSetDevicePath {
  VENDOR_DEVICE_PATH        Vendor;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
#pragma pack()

static_assert (sizeof (FormSetDevicePath) == 24, "vendor node and end node");

constexpr FormSetDevicePath  kDevicePathTemplate = {
  {
    { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0 } }
  },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } }
};

/// Installs the device path and configuration access of one form set and
/// registers its packages.
EFI_STATUS
PublishFormSet (
  SetupFormSetInstance  &Instance,
  const FormSetRow      &Row
  )
{
  auto  *Path = static_cast<FormSetDevicePath *>(AllocateCopyPool (sizeof (kDevicePathTemplate), &kDevicePathTemplate));

  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyGuid (&Path->Vendor.Guid, Row.Guid);

  Instance.Signature                  = kFormSetInstanceSignature;
  Instance.ConfigAccess.ExtractConfig = ExtractConfig;
  Instance.ConfigAccess.RouteConfig   = RouteConfig;
  Instance.ConfigAccess.Callback      = Callback;
  CopyGuid (&Instance.FormSetGuid, Row.Guid);

  EFI_STATUS  Status = gBS->InstallMultipleProtocolInterfaces (
                              &Instance.DriverHandle,
                              &gEfiDevicePathProtocolGuid,
                              Path,
                              &gEfiHiiConfigAccessProtocolGuid,
                              &Instance.ConfigAccess,
                              nullptr
                              );

  if (EFI_ERROR (Status)) {
    FreePool (Path);
    return Status;
  }

  Instance.HiiHandle = HiiAddPackages (Row.Guid, Instance.DriverHandle, SetupPagesDxeStrings, Row.Forms, nullptr);
  return (Instance.HiiHandle == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

/// TRUE once the entry published anything other drivers or the browser can
/// reach: a form set, the string package list or the lookup protocols.
BOOLEAN
AnythingPublished (
  EFI_STATUS  LookupStatus
  )
{
  if ((gModule.StringsHandle != nullptr) || !EFI_ERROR (LookupStatus)) {
    return TRUE;
  }

  for (UINTN Index = 0; (gModule.Instances != nullptr) && (Index < kFormSetCount); ++Index) {
    if (gModule.Instances[Index].DriverHandle != nullptr) {
      return TRUE;
    }
  }

  return FALSE;
}

/// Arms the system information fill and the end-of-DXE refresh.
EFI_STATUS
CreateSetupEvents (
  VOID
  )
{
  EFI_EVENT   TriggerEvent = nullptr;
  VOID        *Registration = nullptr;
  EFI_STATUS  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SystemInfoFill, gModule.Instances, &TriggerEvent);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->RegisterProtocolNotify (&gQzSystemInfoTriggerProtocolGuid, TriggerEvent, &Registration);
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (TriggerEvent);
    return Status;
  }

  EFI_EVENT  EndOfDxeEvent = nullptr;
  return gBS->CreateEventEx (
                EVT_NOTIFY_SIGNAL,
                TPL_CALLBACK,
                EndOfDxeHandler,
                nullptr,
                &gEfiEndOfDxeEventGroupGuid,
                &EndOfDxeEvent
                );
}

} // namespace

const SetupFormSetInstance *
FormSetInstanceOf (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This
  )
{
  for (UINTN Index = 0; (gModule.Instances != nullptr) && (This != nullptr) && (Index < kFormSetCount); ++Index) {
    if (This == &gModule.Instances[Index].ConfigAccess) {
      return &gModule.Instances[Index];
    }
  }

  return nullptr;
}

CONST EFI_HII_PACKAGE_HEADER *
FormPackageOf (
  IN CONST SetupFormSetInstance  &Instance
  )
{
  for (const FormSetRow &Row : kFormSets) {
    if (CompareGuid (Row.Guid, &Instance.FormSetGuid)) {
      //
      // VfrCompile puts the array's whole length, a UINT32, before the package.
      //
      return reinterpret_cast<CONST EFI_HII_PACKAGE_HEADER *>(Row.Forms + sizeof (UINT32));
    }
  }

  return nullptr;
}

/**
  Entry proper of the setup pages driver.
**/
EFI_STATUS
SetupPagesEntry (
  VOID
  )
{
  gModule.Instances = static_cast<SetupFormSetInstance *>(AllocateZeroPool (kFormSetCount * sizeof (SetupFormSetInstance)));

  EFI_STATUS  Status = (gModule.Instances == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;

  for (UINTN Index = 0; !EFI_ERROR (Status) && (Index < kFormSetCount); ++Index) {
    Status = PublishFormSet (gModule.Instances[Index], kFormSets[Index]);
  }

  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "SetupPagesDxe: form sets not all published: %r\n", Status));
  }

  //
  // Dialog texts come from the strings alone, also when a form set failed.
  //
  gModule.StringsHandle = HiiAddPackages (&gQzSetupStringsPackageListGuid, nullptr, SetupPagesDxeStrings, nullptr);
  EFI_STATUS  LookupStatus = InstallLookupProtocols ();
  if (EFI_ERROR (LookupStatus)) {
    DEBUG ((DEBUG_WARN, "SetupPagesDxe: lookup protocols not installed: %r\n", LookupStatus));
  }

  WritePlatformSupport ();
  WriteEntryFlagVariables ();
  ClearDisplayVariables ();

  if (!EFI_ERROR (Status)) {
    Status = CreateSetupEvents ();
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "SetupPagesDxe: system information and end-of-DXE events not armed: %r\n", Status));
    }
  }

  //
  // A failure would have the image unloaded while the browser and other
  // drivers hold pointers into it: once anything is published the driver
  // stays, with what it could publish.
  //
  return AnythingPublished (LookupStatus) ? EFI_SUCCESS : Status;
}

} // namespace SetupPages

extern "C" EFI_STATUS EFIAPI
SetupPagesDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return SetupPages::SetupPagesEntry ();
}
