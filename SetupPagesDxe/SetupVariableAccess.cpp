/** @file
  The attributes of stored variables, and writing the variables the driver
  owns.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DebugLib.h>
}

namespace SetupPages {

BOOLEAN
StoredAttributes (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  &Guid,
  OUT UINT32          &Attributes
  )
{
  UINTN  Size = 0;

  Attributes = 0;

  //
  // A variable with data answers EFI_BUFFER_TOO_SMALL to a size of 0, with
  // its attributes.
  //
  return gRT->GetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), &Attributes, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS
WriteOwnVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  &Guid,
  IN UINT32          Attributes,
  IN UINTN           Size,
  IN CONST VOID      *Data
  )
{
  auto    *VariableName = const_cast<CHAR16 *>(Name);
  auto    *VendorGuid   = const_cast<EFI_GUID *>(&Guid);
  UINT32  Stored        = 0;

  //
  // The operating system can create the same name first, non-volatile and
  // with runtime access; the variable service refuses to change attributes
  // in place, so such a copy is deleted before the write.
  //
  if (StoredAttributes (Name, Guid, Stored) && (Stored != Attributes)) {
    EFI_STATUS  Deleted = gRT->SetVariable (VariableName, VendorGuid, 0, 0, nullptr);
    if (EFI_ERROR (Deleted)) {
      DEBUG ((DEBUG_WARN, "SetupPagesDxe: %s with attributes %x not replaced: %r\n", Name, Stored, Deleted));
      return Deleted;
    }
  }

  EFI_STATUS  Status = gRT->SetVariable (VariableName, VendorGuid, Attributes, Size, const_cast<VOID *>(Data));
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "SetupPagesDxe: %s not written: %r\n", Name, Status));
  }

  return Status;
}

} // namespace SetupPages
