/** @file
  Helpers shared by the load option and order variable code of the boot
  option services (not part of the library's interface).
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Library/BootOptionLib.h>

namespace BootOption {

/// Room for "Driver####" and "Boot########" with the NUL.
inline constexpr UINTN  kOptionNameChars = 16;

/// Reads a whole variable into a new pool buffer. EFI_NOT_FOUND when it is
/// missing, EFI_OUT_OF_RESOURCES when the buffer cannot be had, else the
/// firmware's failure; *Buffer is NULL and *Size 0 on every failure.
EFI_STATUS
ReadVariable (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  *VendorGuid,
  OUT VOID            **Buffer,
  OUT UINTN           *Size
  );

/// Writes a variable of the boot option services (attributes 7); a size of
/// 0 deletes it (no data is passed then).
EFI_STATUS
WriteVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  *VendorGuid,
  IN UINTN           Size,
  IN CONST VOID      *Data
  );

/// "Boot####" or "Driver####" of the number (four upper-case hex digits).
VOID
FormatOptionName (
  OUT CHAR16          (&Name)[kOptionNameChars],
  IN  LoadOptionType  OptionType,
  IN  UINT16          OptionNumber
  );

/// Removes a number from QZ_UefiBootOrder (entry, enable byte and order
/// position). A record that is missing or malformed is left alone.
VOID
DropFromUefiBootOrder (
  IN UINT16  OptionNumber
  );

/// Number of a stored Boot#### equal to the record (description, file path,
/// optional data), whether BootOrder lists it or not, or
/// LOAD_OPTION_UNASSIGNED.
UINT64
FindStoredBootNumber (
  IN CONST LoadOption  *Option
  );

/// Removes a number from a platform boot-order record of that layout by name
/// (QZ_UefiBootOrder or QZ_LegacyBootOrder).
VOID
DropFromPlatformBootOrder (
  IN CONST CHAR16  *RecordName,
  IN UINT16        OptionNumber
  );

} // namespace BootOption
