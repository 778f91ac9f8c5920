/** @file
  The two lookup protocols the setup pages publish for other drivers: the
  HII handle of a form set, and the setup string index.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SetupStringIndex.h"

extern "C" {
#include <Protocol/SetupFormSetHandle.h>
#include <Protocol/SetupStringIndex.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

// Answers two kinds of lookup for other drivers: a form set GUID to its HII handle, and a setup
// string index to a package list and string id. The first searches the instances in gModule and
// returns null until they exist; the second goes through the index table and the HII database.
// InstallLookupProtocols publishes both.
EFI_HII_HANDLE
EFIAPI
GetFormSetHiiHandle (
  IN EFI_GUID  *FormSetGuid
  )
{
  EFI_HII_HANDLE  Handle = nullptr;

  if ((FormSetGuid == nullptr) || (gModule.Instances == nullptr)) {
    return nullptr;
  }

  for (UINTN Index = 0; Index < kFormSetCount; ++Index) {
    const SetupFormSetInstance  &Instance = gModule.Instances[Index];
    // The search does not stop at a match, so with equal GUIDs the last instance would win.
    if (CompareGuid (&Instance.FormSetGuid, FormSetGuid)) {
      Handle = Instance.HiiHandle;
    }
  }

  return Handle;
}

constinit QZ_SETUP_FORM_SET_HANDLE_PROTOCOL  gFormSetHandleProtocol = { GetFormSetHiiHandle };
constinit QZ_SETUP_STRING_INDEX_PROTOCOL     gStringIndexProtocol   = { LookupStringIndex };

} // namespace

EFI_STATUS
EFIAPI
LookupStringIndex (
  IN  UINT32          Index,
  OUT EFI_HII_HANDLE  *Handle,
  OUT EFI_STRING_ID   *StringId
  )
{
  // The maximum itself is accepted. A larger index is an invalid parameter, while one in range
  // without a row gives EFI_NOT_FOUND.
  if ((Handle == nullptr) || (StringId == nullptr) || (Index > QZ_SETUP_STRING_INDEX_MAX)) {
    return EFI_INVALID_PARAMETER;
  }

  const StringIndexRow  *Row = FindStringIndexRow (Index);

  if (Row == nullptr) {
    return EFI_NOT_FOUND;
  }

  *StringId = Row->StringId;

  // From here on a failure leaves *StringId already set but *Handle untouched, so callers should
  // use both only on success.
  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (Row->FormSetGuid);

  if (Handles == nullptr) {
    return EFI_NOT_FOUND;
  }

  // Must be read before the list, which HiiGetHiiHandles allocates, is freed.
  EFI_HII_HANDLE  First = Handles[0];

  FreePool (Handles);
  if (First == nullptr) {
    return EFI_NOT_FOUND;
  }

  *Handle = First;
  return EFI_SUCCESS;
}

EFI_STATUS
InstallLookupProtocols (
  VOID
  )
{
  // A null handle makes the boot service create a new one; it installs both protocols or neither.
  EFI_HANDLE  Handle = nullptr;

  return gBS->InstallMultipleProtocolInterfaces (
                &Handle,
                &gQzSetupFormSetHandleProtocolGuid,
                &gFormSetHandleProtocol,
                &gQzSetupStringIndexProtocolGuid,
                &gStringIndexProtocol,
                nullptr
                );
}

} // namespace SetupPages
