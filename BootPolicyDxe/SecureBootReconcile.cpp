/** @file
  Secure Boot around storage redirection boots: a remote console's disk image
  is not signed for this machine, so Secure Boot is turned off (with a reset)
  before such a boot, unless the console asks to keep it, and turned on again
  (with another reset) at the first later boot without that request.
**/
#include "RemoteBootRequests.h"
#include "RemoteRequests.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
extern EFI_GUID  gQzSecureBootEnableVariableGuid;
extern EFI_GUID  gQzRestoreBootSettingsVariableGuid;
}

namespace BootPolicy {
namespace {

constexpr const CHAR16  *kSecureBootEnableName   = u"SecureBootEnable"_s;
constexpr const CHAR16  *kRestoreBootSettingsName = u"RestoreBootSettings"_s;

constexpr UINT8  kSecureBootEnabled  = 1;
constexpr UINT8  kSecureBootDisabled = 0;
constexpr UINT8  kRestorePending     = 1;

/// RestoreBootSettings is written with boot-service access only, so the
/// operating system cannot write it; a copy it made with other attributes
/// does not count.
constexpr UINT32  kRestoreBootSettingsAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

struct OneByteVariable {
  BOOLEAN  Read;
  UINT8    Value;
  UINT32   Attributes;
};

OneByteVariable
ReadOneByte (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *Guid
  )
{
  OneByteVariable  Variable{};
  UINTN            Size = sizeof (Variable.Value);

  Variable.Read = (BOOLEAN)!EFI_ERROR (gRT->GetVariable (
                                              const_cast<CHAR16 *>(Name),
                                              const_cast<EFI_GUID *>(Guid),
                                              &Variable.Attributes,
                                              &Size,
                                              &Variable.Value
                                              ));
  return Variable;
}

EFI_STATUS
WriteOneByte (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *Guid,
  IN UINT32          Attributes,
  IN UINT8           Value
  )
{
  return gRT->SetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), Attributes, sizeof (Value), &Value);
}

/// The new setting takes effect at the next boot: reset, and wait should
/// the reset return.
VOID
ResetForSecureBootChange (
  VOID
  )
{
  gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
  CpuDeadLoop ();
}

} // namespace

VOID
ReconcileSecureBoot (
  VOID
  )
{
  BOOLEAN  KeepSecureBoot     = QueryRemoteRequest (QzRemoteRequestQuery::KeepSecureBootEnforced);
  BOOLEAN  StorageRedirection = QueryRemoteRequest (QzRemoteRequestQuery::StorageRedirectionBoot);

  OneByteVariable  Enable = ReadOneByte (kSecureBootEnableName, &gQzSecureBootEnableVariableGuid);
  if (!Enable.Read) {
    return;
  }

  OneByteVariable  Restore    = ReadOneByte (kRestoreBootSettingsName, &gQzRestoreBootSettingsVariableGuid);
  BOOLEAN          RestoreSet = (BOOLEAN)(Restore.Read && (Restore.Attributes == kRestoreBootSettingsAttributes) &&
                                          (Restore.Value == kRestorePending));

  if (RestoreSet && (Enable.Value == kSecureBootDisabled) && (!StorageRedirection || KeepSecureBoot)) {
    //
    // Secure Boot comes back on; the marker goes only once that is stored,
    // or every boot would reset again.
    //
    if (EFI_ERROR (WriteOneByte (kSecureBootEnableName, &gQzSecureBootEnableVariableGuid, Enable.Attributes, kSecureBootEnabled))) {
      return;
    }

    gRT->SetVariable (
           const_cast<CHAR16 *>(kRestoreBootSettingsName),
           &gQzRestoreBootSettingsVariableGuid,
           0,
           0,
           nullptr
           );
    ResetForSecureBootChange ();
    return;
  }

  if (StorageRedirection && (Enable.Value == kSecureBootEnabled) && !KeepSecureBoot) {
    if (EFI_ERROR (WriteOneByte (kSecureBootEnableName, &gQzSecureBootEnableVariableGuid, Enable.Attributes, kSecureBootDisabled))) {
      return;
    }

    //
    // Without the marker Secure Boot would stay off for good: put it back
    // and boot on without the change.
    //
    if (EFI_ERROR (WriteOneByte (kRestoreBootSettingsName, &gQzRestoreBootSettingsVariableGuid, kRestoreBootSettingsAttributes, kRestorePending))) {
      WriteOneByte (kSecureBootEnableName, &gQzSecureBootEnableVariableGuid, Enable.Attributes, kSecureBootEnabled);
      return;
    }

    ResetForSecureBootChange ();
  }
}

} // namespace BootPolicy
