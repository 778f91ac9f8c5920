/** @file
  The boot-order filter and pre-boot authentication step that a boot
  attempt runs before it boots a local disk: announces the mechanism, and
  when FilterBootOrder asks for it starts the authentication application on
  a disk and acts on its answer.
**/
#include "PreBootAuthInternal.h"

#include <Protocol/FileStart.h>
#include <Protocol/PasswordService.h>

extern "C" {
#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
extern EFI_GUID  gQzFilterBootOrderVariableGuid;
}

namespace BootOption {
namespace {

constexpr const CHAR16  *kFilterBootOrderSupportName = u"FilterBootOrderSupport"_s;
constexpr const CHAR16  *kFilterBootOrderName        = u"FilterBootOrder"_s;
constexpr UINT8         kFilterBootOrderSupported    = 1;

BOOLEAN
FilterBootOrderRequested (
  VOID
  )
{
  VOID   *Value = nullptr;
  UINTN  Size   = 0;

  if (EFI_ERROR (GetVariable2 (kFilterBootOrderName, &gQzFilterBootOrderVariableGuid, &Value, &Size))) {
    return FALSE;
  }

  if (Value != nullptr) {
    FreePool (Value);
  }

  return TRUE;
}

/// TRUE when the file system holds the application.
BOOLEAN
HoldsPreBootAuthApp (
  IN EFI_HANDLE  Handle
  )
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem = nullptr;
  EFI_FILE_PROTOCOL                *Root       = nullptr;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem))) ||
      (FileSystem == nullptr) || EFI_ERROR (FileSystem->OpenVolume (FileSystem, &Root)) || (Root == nullptr))
  {
    return FALSE;
  }

  EFI_FILE_PROTOCOL  *File    = nullptr;
  BOOLEAN            Present  = (BOOLEAN)!EFI_ERROR (Root->Open (Root, &File, const_cast<CHAR16 *>(kPreBootAuthAppPath), EFI_FILE_MODE_READ, 0));
  if (Present && (File != nullptr)) {
    File->Close (File);
  }

  Root->Close (Root);
  return Present;
}

/// The authentication data of the password service (a pool buffer the
/// caller wipes and frees), or NULL with *Size 0.
VOID *
GetAuthenticationData (
  OUT UINTN  *Size
  )
{
  VOID  *Data = nullptr;

  *Size = 0;
  auto  *Service = Locate<QZ_PASSWORD_SERVICE_PROTOCOL>(gQzPasswordServiceProtocolGuid);
  if ((Service == nullptr) || (Service->GetPreBootAuthData == nullptr) ||
      EFI_ERROR (Service->GetPreBootAuthData (&Data, Size)) || (Data == nullptr))
  {
    *Size = 0;
    return nullptr;
  }

  return Data;
}

/// Runs the application at TPL_APPLICATION, whatever the caller's level,
/// and comes back to that level; the application's answer.
UINTN
LaunchAtApplicationLevel (
  IN QZ_FILE_START_PROTOCOL  *FileStart,
  IN VOID                    *Data,
  IN UINTN                   DataSize
  )
{
  EFI_TPL  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (OldTpl);
  gBS->RestoreTPL (TPL_APPLICATION);

  UINTN  Answer = FileStart->LaunchFile (kPreBootAuthAppPath, Data, static_cast<UINT32>(MIN (DataSize, MAX_UINT32)), FileStart);

  gBS->RaiseTPL (OldTpl);
  return Answer;
}

/// TRUE while the boot an answer asks for is under way.
constinit BOOLEAN  mActingOnAnswer = FALSE;

VOID
ActOnAnswer (
  IN UINTN  Answer
  )
{
  switch (Answer) {
    case kPreBootAuthRecovery:
      // Returns when no recovery boot took place; the boot goes on then.
      if (DetectSystemRecovery ()) {
        StartSystemRecovery ();
      }

      break;
    case kPreBootAuthBootMenu:
      BootLaunchMenuF9Option ();
      break;
    case kPreBootAuthError:
      ShowPreBootAuthMessage (Answer);
      break;
    case static_cast<UINTN>(EFI_NOT_FOUND):
      if (GetPlatformBool (PlatformBool::PreBootAuthMissingMessage)) {
        ShowPreBootAuthMessage (Answer);
      }

      break;
    default:
      break;
  }
}

} // namespace

BOOLEAN
IsPreBootAuthAppPresent (
  VOID
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Buffer = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Buffer))) {
    return FALSE;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Handles{Buffer};
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (HoldsPreBootAuthApp (Handles.Get ()[Index])) {
      return TRUE;
    }
  }

  return FALSE;
}

VOID
PreBootAuthenticationStep (
  VOID
  )
{
  UINT8  Supported = kFilterBootOrderSupported;
  gRT->SetVariable (
         const_cast<CHAR16 *>(kFilterBootOrderSupportName),
         &gQzFilterBootOrderVariableGuid,
         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
         sizeof (Supported),
         &Supported
         );

  //
  // The boots an answer asks for (the recovery environment, the boot menu)
  // are boot attempts themselves: while an answer is carried out the
  // application does not run again, or an application that keeps asking
  // for recovery would start the recovery boot within itself without end.
  //
  if (mActingOnAnswer || !FilterBootOrderRequested () || !IsPreBootAuthAppPresent ()) {
    return;
  }

  auto  *FileStart = Locate<QZ_FILE_START_PROTOCOL>(gQzFileStartProtocolGuid);
  if ((FileStart == nullptr) || (FileStart->LaunchFile == nullptr)) {
    return;
  }

  UINTN  DataSize = 0;
  VOID   *Data    = GetAuthenticationData (&DataSize);

  BOOLEAN  WasRunning = GetPlatformBool (PlatformBool::PreBootAuthRunning);
  SetPlatformBool (PlatformBool::PreBootAuthRunning, TRUE);

  NotifyDialog (TRUE);
  UINTN  Answer = LaunchAtApplicationLevel (FileStart, Data, DataSize);
  NotifyDialog (FALSE);

  //
  // The authentication data is wiped and the platform's flag restored
  // before the answer is acted on: the boot an answer starts may never
  // come back.
  //
  SetPlatformBool (PlatformBool::PreBootAuthRunning, WasRunning);
  if (Data != nullptr) {
    ZeroMem (Data, DataSize);
    FreePool (Data);
  }

  mActingOnAnswer = TRUE;
  ActOnAnswer (Answer);
  mActingOnAnswer = FALSE;
}

} // namespace BootOption
