/** @file
  Binding step: locates the remote-management request interface and obtains
  the ASF boot options record once.
**/
#include "RemoteRequests.h"
#include "RemoteBootRequests.h"
#include "ModuleState.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

VOID
LocateRequestInterface (
  VOID
  )
{
  VOID  *Interface = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzRemoteManagementRequestProtocolGuid, nullptr, &Interface))) {
    Interface = nullptr;
  }

  gModule.RequestInterface = static_cast<QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL *>(Interface);
}

} // namespace

VOID
RunBindingStep (
  VOID
  )
{
  if (gModule.RequestInterface == nullptr) {
    LocateRequestInterface ();
  }

  if (gModule.AsfRecord != nullptr) {
    return;
  }

  if (gModule.RequestInterface == nullptr) {
    LocateRequestInterface ();
    if (gModule.RequestInterface == nullptr) {
      return;
    }
  }

  QZ_ASF_BOOT_OPTIONS_PROTOCOL  *Asf = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzAsfBootOptionsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Asf))) ||
      (Asf == nullptr) || (Asf->GetBootOptions == nullptr))
  {
    return;
  }

  QZ_ASF_BOOT_OPTIONS  *Record = nullptr;
  if (EFI_ERROR (Asf->GetBootOptions (Asf, &Record)) || (Record == nullptr)) {
    gModule.AsfRecord = nullptr;
    return;
  }

  //
  // The record pointer stays set from here on, so the reconciliation runs at
  // most once per boot.
  //
  gModule.AsfRecord = Record;
  ReconcileSecureBoot ();
}

} // namespace BootPolicy
