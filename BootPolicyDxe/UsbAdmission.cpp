/** @file
  USB admission callback of the platform's USB stack: USB mass storage only
  while USB storage boot is enabled, and the ME's USB redirection device only
  while the ME asks for a storage redirection boot.
**/
#include "RemoteHotkeys.h"
#include "PlatformPcd.h"
#include "RemoteRequests.h"

#include <Guid/QzBootSettings.h>

extern "C" {
#include <Library/PcdLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {
namespace {

constexpr UINTN  kInterfaceClassByte  = 5;   ///< bInterfaceClass of the interface descriptor
constexpr UINT8  kMassStorageClass    = 8;
constexpr UINT8  kClass1RedirectionPort = 15;
constexpr UINT8  kClass2RedirectionPort = 11;

/// TRUE when QZ_BootOptions can be read and enables USB storage boot.
BOOLEAN
UsbStorageBootEnabled (
  VOID
  )
{
  BootOption::BootOptionsSetting  Setting = {};
  UINTN                           Size    = sizeof (Setting);

  if (EFI_ERROR (gRT->GetVariable (
                        const_cast<CHAR16 *>(BootOption::kBootOptionsVariableName),
                        &gQzPlatformVariableGuid,
                        nullptr,
                        &Size,
                        &Setting
                        )))
  {
    return FALSE;
  }

  return (BOOLEAN)(Setting.UsbStorageBoot != 0);
}

/// The port index of the ME's USB redirection device; FALSE when the
/// controller hub has none.
BOOLEAN
RedirectionPort (
  OUT UINT8  *Port
  )
{
  switch (GetPchClass ()) {
    case kPchClass1:
      *Port = kClass1RedirectionPort;
      return TRUE;
    case kPchClass2:
      *Port = kClass2RedirectionPort;
      return TRUE;
    default:
      return FALSE;
  }
}

} // namespace

BOOLEAN
EFIAPI
AdmitUsbInterface (
  IN VOID   *Device,
  IN UINT8  *Descriptor,
  IN VOID   *Controller,
  IN UINT8  Port
  )
{
  if ((Device == nullptr) || (Controller == nullptr)) {
    return TRUE;
  }

  if ((Descriptor != nullptr) && (Descriptor[kInterfaceClassByte] == kMassStorageClass) && !UsbStorageBootEnabled ()) {
    return FALSE;
  }

  UINT8  Redirection = 0;
  if (RedirectionPort (&Redirection) && (Port == Redirection)) {
    RunBindingStep ();
    if (!QueryRemoteRequest (QzRemoteRequestQuery::StorageRedirectionBoot)) {
      return FALSE;
    }

    SetPlatformPcdBool (FixedPcdGet32 (PcdQzUsbRedirectionTokenNumber), TRUE);
    return TRUE;
  }

  SetPlatformPcdBool (FixedPcdGet32 (PcdQzUsbRedirectionTokenNumber), FALSE);
  return TRUE;
}

} // namespace BootPolicy
