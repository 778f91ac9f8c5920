/** @file
  Whole-variable reads and writes of the boot option services.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// Bytes of the stack buffer a variable is first read into: a load option,
/// an order of up to 128 options and every setting variable fit.
constexpr UINTN  kSmallVariableBytes = 256;

} // namespace

EFI_STATUS
ReadVariable (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  *VendorGuid,
  OUT VOID            **Buffer,
  OUT UINTN           *Size
  )
{
  *Buffer = nullptr;
  *Size   = 0;
  if ((Name == nullptr) || (VendorGuid == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // A variable that fits the stack buffer is read with one call; a larger
  // one answers with its size and is read again into a buffer of that size.
  UINT8       Small[kSmallVariableBytes];
  UINTN       DataSize = sizeof (Small);
  EFI_STATUS  Status   = gRT->GetVariable (
                                const_cast<CHAR16 *>(Name),
                                const_cast<EFI_GUID *>(VendorGuid),
                                nullptr,
                                &DataSize,
                                Small
                                );
  if (!EFI_ERROR (Status)) {
    if ((DataSize == 0) || (DataSize > sizeof (Small))) {
      return EFI_NOT_FOUND;
    }

    // The stack copy is wiped: the data may be a secret's.
    *Buffer = AllocateCopyPool (DataSize, Small);
    ZeroMem (Small, DataSize);
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    *Size = DataSize;
    return EFI_SUCCESS;
  }

  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }

  Cxx::PoolPtr<VOID>  Data{AllocatePool (DataSize)};
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = gRT->GetVariable (
                  const_cast<CHAR16 *>(Name),
                  const_cast<EFI_GUID *>(VendorGuid),
                  nullptr,
                  &DataSize,
                  Data.Get ()
                  );
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (DataSize == 0) {
    return EFI_NOT_FOUND;
  }

  *Buffer = Data.Release ();
  *Size   = DataSize;
  return EFI_SUCCESS;
}

// Gives the same buffer as ReadVariable, but as the return value, with the status optional. A null
// Size yields null and EFI_INVALID_PARAMETER even when the read itself succeeded.
VOID *
ReadWholeVariable (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  *VendorGuid,
  OUT UINTN           *Size,
  OUT EFI_STATUS      *Status OPTIONAL
  )
{
  VOID        *Buffer  = nullptr;
  UINTN       DataSize = 0;
  EFI_STATUS  Read     = ReadVariable (Name, VendorGuid, &Buffer, &DataSize);

  if (Status != nullptr) {
    *Status = (Size == nullptr) ? EFI_INVALID_PARAMETER : Read;
  }

  if (Size == nullptr) {
    // Without a size the data cannot be used.
    if (Buffer != nullptr) {
      FreePool (Buffer);
    }

    return nullptr;
  }

  *Size = DataSize;
  return Buffer;
}

// A Size of 0 deletes the variable, and Data is then ignored. The attributes are fixed, so callers
// cannot choose others.
EFI_STATUS
WriteVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid,
  IN UINTN           Size,
  IN CONST VOID      *Data
  )
{
  return gRT->SetVariable (
                const_cast<CHAR16 *>(Name),
                const_cast<EFI_GUID *>(VendorGuid),
                kLoadOptionVariableAttributes,
                Size,
                (Size == 0) ? nullptr : const_cast<VOID *>(Data)
                );
}

// Number 0x1A becomes Boot001A, or Driver001A for any type other than Boot. Name is a reference to
// the array, so sizeof gives its full size in bytes, as UnicodeSPrint expects.
VOID
FormatOptionName (
  OUT CHAR16          (&Name)[kOptionNameChars],
  IN  LoadOptionType  OptionType,
  IN  UINT16          OptionNumber
  )
{
  UnicodeSPrint (
    Name,
    sizeof (Name),
    (OptionType == LoadOptionType::Boot) ? u"Boot%04X"_s : u"Driver%04X"_s,
    static_cast<UINTN>(OptionNumber)
    );
}

} // namespace BootOption
