/** @file
  Whole-variable reads and writes of the boot option services.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

// Asks for the size first, then reads into a pool buffer of that size, which the caller frees with
// FreePool. Both outputs are reset before anything can fail, so an error leaves a null buffer and
// a size of 0.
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

  UINTN       DataSize = 0;
  EFI_STATUS  Status   = gRT->GetVariable (
                                const_cast<CHAR16 *>(Name),
                                const_cast<EFI_GUID *>(VendorGuid),
                                nullptr,
                                &DataSize,
                                nullptr
                                );
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // A variable with data always answers EFI_BUFFER_TOO_SMALL to a size of 0.
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Cxx::PoolPtr<VOID>  Data{AllocatePool (DataSize)};
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }

  // DataSize now holds the size reported by the first call. If the variable grew in between, this
  // call fails and its status is returned while the PoolPtr frees the buffer.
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

  // Success thus implies at least one byte of data.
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
