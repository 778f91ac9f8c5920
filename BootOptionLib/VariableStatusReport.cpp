/** @file
  Variable writes of a boot attempt that report their failures: a failed
  write is reported as an error status code whose extended data is a
  VariableStatusRecord (the variable's GUID, name, attributes, data and the
  write's status).
**/
#include "BootAttemptInternal.h"

extern "C" {
#include <Guid/StatusCodeDataTypeVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

#include <cstddef>

namespace BootOption {

static_assert (sizeof (VariableStatusRecord) == 48);
static_assert (offsetof (VariableStatusRecord, NameSize) == 16);
static_assert (offsetof (VariableStatusRecord, Attributes) == 40);
// The same layout as EDK II's record of that data type.
static_assert (sizeof (VariableStatusRecord) == sizeof (EDKII_SET_VARIABLE_STATUS));

EFI_STATUS
SetVariableReportingFailure (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid,
  IN UINT32          Attributes,
  IN UINTN           Size,
  IN CONST VOID      *Data
  )
{
  if ((Name == nullptr) || (VendorGuid == nullptr) || ((Size != 0) && (Data == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_STATUS  Status = gRT->SetVariable (
                              const_cast<CHAR16 *>(Name),
                              const_cast<EFI_GUID *>(VendorGuid),
                              Attributes,
                              Size,
                              (Size == 0) ? nullptr : const_cast<VOID *>(Data)
                              );
  //
  // Deleting a variable that is not there leaves the store as asked.
  //
  if (!EFI_ERROR (Status) || ((Size == 0) && (Status == EFI_NOT_FOUND))) {
    return Status;
  }

  UINTN  NameSize   = StrSize (Name);
  UINTN  RecordSize = sizeof (VariableStatusRecord) + NameSize + Size;
  Cxx::PoolPtr<UINT8>  Record{AllocateZeroPool (RecordSize)};
  if (!Record) {
    //
    // The failure is still reported, without the details.
    //
    ReportStatusCodeEx (EFI_ERROR_CODE, static_cast<EFI_STATUS_CODE_VALUE>(BootStatusCode::VariableWriteFailed), 0,
      &gEfiCallerIdGuid, nullptr, nullptr, 0);
    return Status;
  }

  auto  *Header = reinterpret_cast<VariableStatusRecord *>(Record.Get ());
  CopyGuid (&Header->VendorGuid, VendorGuid);
  Header->NameSize   = NameSize;
  Header->DataSize   = Size;
  Header->Status     = static_cast<UINT64>(Status);
  Header->Attributes = Attributes;
  CopyMem (Record.Get () + sizeof (VariableStatusRecord), Name, NameSize);
  if (Size != 0) {
    CopyMem (Record.Get () + sizeof (VariableStatusRecord) + NameSize, Data, Size);
  }

  ReportStatusCodeEx (EFI_ERROR_CODE, static_cast<EFI_STATUS_CODE_VALUE>(BootStatusCode::VariableWriteFailed), 0,
    &gEfiCallerIdGuid, &gEdkiiStatusCodeDataTypeVariableGuid, Record.Get (), RecordSize);
  return Status;
}

} // namespace BootOption
