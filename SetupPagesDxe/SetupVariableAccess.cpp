/** @file
  Reading whole setup variables and writing the variables the driver owns.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DebugLib.h>
}

namespace SetupPages {

EFI_STATUS
ReadSetupVariable (
  IN  CONST CHAR16         *Name,
  IN  CONST EFI_GUID       &Guid,
  OUT UINT32               *Attributes OPTIONAL,
  OUT UINTN                &Size,
  OUT Cxx::PoolPtr<UINT8>  &Data
  )
{
  Size = 0;
  Data.Reset ();

  UINTN       StoredSize = 0;
  EFI_STATUS  Status     = gRT->GetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), nullptr, &StoredSize, nullptr);

  //
  // A variable with data always answers EFI_BUFFER_TOO_SMALL to a size of 0.
  //
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Cxx::PoolPtr<UINT8>  Buffer{ static_cast<UINT8 *>(AllocateZeroPool (StoredSize)) };

  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = gRT->GetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Attributes, &StoredSize, Buffer.Get ());
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Size = StoredSize;
  Data.Reset (Buffer.Release ());
  return EFI_SUCCESS;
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
  auto        *VariableName = const_cast<CHAR16 *>(Name);
  auto        *VendorGuid   = const_cast<EFI_GUID *>(&Guid);
  UINT32      Stored        = 0;
  UINTN       StoredSize    = 0;
  EFI_STATUS  Status        = gRT->GetVariable (VariableName, VendorGuid, &Stored, &StoredSize, nullptr);

  //
  // The operating system can create the same name first, non-volatile and
  // with runtime access; the variable service refuses to change attributes
  // in place, so such a copy is deleted before the write.
  //
  if ((Status == EFI_BUFFER_TOO_SMALL) && (Stored != Attributes)) {
    Status = gRT->SetVariable (VariableName, VendorGuid, 0, 0, nullptr);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_WARN, "SetupPagesDxe: %s with attributes %x not replaced: %r\n", Name, Stored, Status));
      return Status;
    }
  }

  Status = gRT->SetVariable (VariableName, VendorGuid, Attributes, Size, const_cast<VOID *>(Data));
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "SetupPagesDxe: %s not written: %r\n", Name, Status));
  }

  return Status;
}

} // namespace SetupPages
