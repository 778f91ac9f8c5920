/** @file
  Booting one load option: the platform settings are checked, the option is
  given a Boot#### if it has none, BootNext and BootCurrent are kept,
  ready-to-boot is signalled (not for images inside a firmware volume) with
  the pre-boot authentication step for local disks, and the image is found,
  loaded and started under a watchdog; a legacy option goes to the legacy
  boot handler. Progress and failures are reported as status codes.
**/
#include "BootAttemptInternal.h"
#include "DevicePathNodes.h"
#include "OptionVariableInternal.h"

#include <Protocol/NetworkBootPrepare.h>

extern "C" {
#include <PiDxe.h>
#include <Guid/GlobalVariable.h>
#include <Protocol/BootLogo.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

constexpr const CHAR16  *kBootCurrentName = u"BootCurrent"_s;
/// BootCurrent is volatile: boot-service and runtime access.
constexpr UINT32  kBootCurrentAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
/// Seconds the started image has before the watchdog resets the machine.
constexpr UINTN  kBootWatchdogSeconds = 300;
/// The first system table revision with event groups.
constexpr UINT32  kEventGroupRevision = 0x00020000;
/// BBS device type of an embedded network device.
constexpr UINT16  kBbsEmbeddedNetwork = 6;
/// Attributes bits holding the category; 0 is the boot category.
constexpr UINT32  kCategoryMask = 0x00001F00;

constexpr UINTN  kBbsDeviceTypeEnd = OFFSET_OF (BBS_BBS_DEVICE_PATH, DeviceType) + sizeof (UINT16);

/// The Boot#### number of the option: the stored option equal to it, or a
/// new Boot#### under the lowest free number (BootOrder is left as it is).
/// An unlisted Boot#### equal to the option (one an earlier attempt made)
/// is used again, so that repeated boots do not fill the variable store.
EFI_STATUS
EnsureBootVariable (
  IN OUT LoadOption  *Option,
  OUT    UINT16      *BootNumber
  )
{
  UINT64  Number = FindMatchingBootNumber (Option);
  if (Number > MAX_UINT16) {
    Number = FindStoredBootNumber (Option);
  }

  if (Number <= MAX_UINT16) {
    *BootNumber = static_cast<UINT16>(Number);
    return EFI_SUCCESS;
  }

  UINT16      Free   = 0;
  EFI_STATUS  Status = FindFreeOptionNumber (kBootOrderName, &Free);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT64  OwnNumber = Option->OptionNumber;
  Option->OptionNumber = Free;
  Status               = WriteLoadOptionVariable (Option);
  Option->OptionNumber = OwnNumber;
  if (EFI_ERROR (Status)) {
    return Status;
  }

  *BootNumber = Free;
  return EFI_SUCCESS;
}

/// TRUE when a firmware volume handle owns a leading part of the path.
BOOLEAN
PathInFirmwareVolume (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *FilePath
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath);
  EFI_HANDLE                Handle     = nullptr;

  return (BOOLEAN)!EFI_ERROR (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle));
}

/// TRUE for a legacy option of an embedded network device (BBS type 6).
BOOLEAN
IsLegacyNetworkOption (
  IN CONST LoadOption  *Option
  )
{
  return (BOOLEAN)(IsLegacyPath (Option->FilePath) && (DevicePathNodeLength (Option->FilePath) >= kBbsDeviceTypeEnd) &&
                   (ReadUnaligned16 (&reinterpret_cast<CONST BBS_BBS_DEVICE_PATH *>(Option->FilePath)->DeviceType) ==
                    kBbsEmbeddedNetwork));
}

VOID
EFIAPI
IgnoreReadyToBoot (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
}

VOID
SignalReadyToBoot (
  VOID
  )
{
  if (gST->Hdr.Revision < kEventGroupRevision) {
    return;
  }

  EFI_EVENT  Event = nullptr;
  if (!EFI_ERROR (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreReadyToBoot, nullptr,
                     &gEfiEventReadyToBootGuid, &Event)))
  {
    gBS->SignalEvent (Event);
    gBS->CloseEvent (Event);
  }
}

/// Ready-to-boot and, for local disks, the pre-boot authentication step.
VOID
PrepareForBoot (
  IN CONST LoadOption  *Option
  )
{
  if (PathInFirmwareVolume (Option->FilePath)) {
    return;
  }

  ReportBootProgress (BootStatusCode::ReadyToBoot);
  if (!IsLegacyNetworkOption (Option) && !IsNetworkOption (Option) && !IsUsbOption (Option) &&
      !IsRemovableDeviceOption (Option))
  {
    PreBootAuthenticationStep ();
  }

  SignalReadyToBoot ();
}

/// Finds and loads the option's image. EFI_NOT_FOUND when there is none.
EFI_STATUS
LoadOptionImage (
  IN  CONST LoadOption  *Option,
  OUT EFI_HANDLE        *ImageHandle
  )
{
  *ImageHandle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL  *Path = DuplicateDevicePath (Option->FilePath);
  if (Path == nullptr) {
    ReportBootError (BootStatusCode::ImageNotLoaded);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN                FileSize = 0;
  Cxx::PoolPtr<VOID>   File{LocateBootImage (&Path, &FileSize)};
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  FullPath{Path};
  if (!File) {
    ReportBootError (BootStatusCode::ImageNotLoaded);
    return EFI_NOT_FOUND;
  }

  ReportBootProgress (BootStatusCode::ImageFound);
  EFI_STATUS  Status = gBS->LoadImage (TRUE, gImageHandle, FullPath.Get (), File.Get (), FileSize, ImageHandle);
  File.Reset ();
  FullPath.Reset ();
  if (EFI_ERROR (Status)) {
    if (Status == EFI_SECURITY_VIOLATION) {
      //
      // The firmware made an image handle for the image it refused to
      // start; nothing else will unload it.
      //
      if (*ImageHandle != nullptr) {
        gBS->UnloadImage (*ImageHandle);
        *ImageHandle = nullptr;
      }

      ShowSecureBootFailure ();
    }

    ReportBootError (BootStatusCode::ImageNotLoaded);
    *ImageHandle = nullptr;
    return Status;
  }

  return EFI_SUCCESS;
}

VOID
ClearBootLogo (
  VOID
  )
{
  EFI_BOOT_LOGO_PROTOCOL  *Logo = nullptr;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiBootLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Logo))) &&
      (Logo != nullptr) && (Logo->SetBootLogo != nullptr))
  {
    Logo->SetBootLogo (Logo, nullptr, 0, 0, 0, 0);
  }
}

/// Starts a loaded UEFI image with the option's data as its load options.
VOID
StartOptionImage (
  IN OUT LoadOption                *Option,
  IN     EFI_HANDLE                ImageHandle,
  IN     CONST EncryptedBootState  &EncryptedState
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage))) &&
      (LoadedImage != nullptr))
  {
    LoadedImage->LoadOptionsSize = Option->OptionalDataSize;
    LoadedImage->LoadOptions     = Option->OptionalData;
    LoadedImage->ParentHandle    = nullptr;
  }

  gBS->SetWatchdogTimer (kBootWatchdogSeconds, 0, 0, nullptr);
  ReportBootProgress (BootStatusCode::ImageStarting);
  Option->ExitDataSize = 0;
  Option->ExitData     = nullptr;
  EFI_STATUS  Status = gBS->StartImage (ImageHandle, &Option->ExitDataSize, &Option->ExitData);
  LeaveEncryptedBootState (EncryptedState);

  Option->Status = Status;
  if (EFI_ERROR (Status)) {
    ReportBootError (BootStatusCode::ImageFailed);
  }

  gBS->SetWatchdogTimer (0, 0, 0, nullptr);
  ClearBootLogo ();
  SetVariableReportingFailure (kBootCurrentName, &gEfiGlobalVariableGuid, kBootCurrentAttributes, 0, nullptr);
}

} // namespace

VOID
AttemptBoot (
  IN OUT LoadOption  *Option
  )
{
  if (Option == nullptr) {
    return;
  }

  if (Option->FilePath == nullptr) {
    Option->Status = EFI_INVALID_PARAMETER;
    return;
  }

  if (!IsBootPermitted (Option)) {
    Option->Status = EFI_UNSUPPORTED;
    return;
  }

  UINT16      BootNumber = 0;
  EFI_STATUS  Status     = EnsureBootVariable (Option, &BootNumber);
  if (EFI_ERROR (Status)) {
    Option->Status = Status;
    return;
  }

  if (Option->BootNextFlag) {
    SetVariableReportingFailure (kBootNextName, &gEfiGlobalVariableGuid, kLoadOptionVariableAttributes, 0, nullptr);
  }

  SetVariableReportingFailure (kBootCurrentName, &gEfiGlobalVariableGuid, kBootCurrentAttributes, sizeof (BootNumber),
    &BootNumber);

  PrepareForBoot (Option);

  BOOLEAN     Legacy      = IsLegacyPath (Option->FilePath);
  EFI_HANDLE  ImageHandle = nullptr;
  if (!Legacy) {
    Status = LoadOptionImage (Option, &ImageHandle);
    if (EFI_ERROR (Status)) {
      Option->Status = Status;
      return;
    }
  }

  if (((Option->Attributes & kCategoryMask) == 0) && GetPlatformBool (PlatformBool::UpdateMemoryTypeInformation)) {
    UpdateMemoryTypeInformation ();
  }

  EncryptedBootState  EncryptedState;
  EnterEncryptedBootState (Option, &EncryptedState);
  ConnectUsbHostsForEncryptedDisk (Option);

  if (Legacy) {
    //
    // The handler returns only when the legacy boot did not happen; the
    // encrypted-boot state is given back also when no handler is bound.
    //
    Option->Status = BootThroughLegacyHook (Option);
    LeaveEncryptedBootState (EncryptedState);
    return;
  }

  StartOptionImage (Option, ImageHandle, EncryptedState);
}

EFI_STATUS
BootLoadOption (
  IN OUT LoadOption  *Option
  )
{
  if (IsNetworkOption (Option)) {
    QZ_NETWORK_BOOT_PREPARE_PROTOCOL  *Prepare = nullptr;
    if (!EFI_ERROR (gBS->LocateProtocol (&gQzNetworkBootPrepareProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Prepare))) &&
        (Prepare != nullptr) && (Prepare->Prepare != nullptr))
    {
      Prepare->Prepare ();
    }

    if (gST->ConOut != nullptr) {
      gST->ConOut->ClearScreen (gST->ConOut);
    }
  }

  AttemptBoot (Option);

  if (gST->ConOut == nullptr) {
    return EFI_UNSUPPORTED;
  }

  return gST->ConOut->ClearScreen (gST->ConOut);
}

} // namespace BootOption
