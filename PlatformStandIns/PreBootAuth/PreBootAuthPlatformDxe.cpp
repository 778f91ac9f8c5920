/** @file
  Stand-in for the platform services around pre-boot authentication: the
  file launch service, which starts an application from whichever file
  system holds it and returns the application's exit status as its answer,
  and the password service's member that hands out the authentication data.

  Scenario variable "PreBootAuthPlatformScenario" (tokens):
    no-file-start   no file launch service
    no-password     no password service
**/
#include "../Include/StandInScenario.h"
#include <Library/CxxSupportLib.h>
#include <Protocol/FileStart.h>
#include <Protocol/PasswordService.h>

extern "C" {
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace StandIn {
namespace {

/// What the password service hands out; the application prints it back.
constexpr CHAR8  kAuthenticationData[] = "QZ-PBA-DATA";

/// Loads Path from the file system on Handle; NULL when it is not there.
EFI_HANDLE
LoadFrom (
  IN EFI_HANDLE    Handle,
  IN CONST CHAR16  *Path
  )
{
  CHAR16  Rooted[128];
  UnicodeSPrint (Rooted, sizeof (Rooted), (Path[0] == u'\\') ? u"%s"_s : u"\\%s"_s, Path);
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  File{FileDevicePath (Handle, Rooted)};
  EFI_HANDLE                              Image = nullptr;
  if (!File || EFI_ERROR (gBS->LoadImage (FALSE, gImageHandle, File.Get (), nullptr, 0, &Image))) {
    return nullptr;
  }

  return Image;
}

UINTN
EFIAPI
LaunchFile (
  IN CONST CHAR16            *Path,
  IN VOID                    *Data,
  IN UINT32                  DataSize,
  IN QZ_FILE_START_PROTOCOL  *This
  )
{
  if (Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN       Count   = 0;
  EFI_HANDLE  *Buffer = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Buffer))) {
    return EFI_NOT_FOUND;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Handles{Buffer};
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_HANDLE  Image = LoadFrom (Handles.Get ()[Index], Path);
    if (Image == nullptr) {
      continue;
    }

    EFI_LOADED_IMAGE_PROTOCOL  *Loaded = nullptr;
    if (!EFI_ERROR (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
      Loaded->LoadOptions     = Data;
      Loaded->LoadOptionsSize = DataSize;
    }

    Print (u"[file-start] starting %s\n"_s, Path);
    EFI_STATUS  Answer = gBS->StartImage (Image, nullptr, nullptr);
    Print (u"[file-start] answer 0x%lX\n"_s, static_cast<UINT64>(Answer));
    return Answer;
  }

  return EFI_NOT_FOUND;
}

QZ_FILE_START_PROTOCOL  mFileStart = { LaunchFile };

EFI_STATUS
EFIAPI
GetPreBootAuthData (
  OUT VOID   **Data,
  OUT UINTN  *DataSize
  )
{
  if ((Data == nullptr) || (DataSize == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Data = AllocateCopyPool (sizeof (kAuthenticationData) - 1, kAuthenticationData);
  if (*Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  *DataSize = sizeof (kAuthenticationData) - 1;
  return EFI_SUCCESS;
}

QZ_PASSWORD_SERVICE_PROTOCOL  mPasswordService = { .GetPreBootAuthData = GetPreBootAuthData };

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
PreBootAuthPlatformStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace StandIn;

  Scenario  Platform;
  ReadScenario (u"PreBootAuthPlatformScenario"_s, Platform);
  EFI_HANDLE  Handle = nullptr;
  if (!HasToken (Platform, "no-file-start")) {
    gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzFileStartProtocolGuid, &mFileStart, nullptr);
  }

  if (!HasToken (Platform, "no-password")) {
    Handle = nullptr;
    gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzPasswordServiceProtocolGuid, &mPasswordService, nullptr);
  }

  return EFI_SUCCESS;
}
