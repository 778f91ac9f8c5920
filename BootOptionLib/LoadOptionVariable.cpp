/** @file
  Load option records: building them, writing and reading Boot#### and
  Driver#### in the stored format (EFI_LOAD_OPTION followed by the eight
  trailer bytes), and releasing them.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

namespace {

/// Attributes (4 bytes) and FilePathListLength (2 bytes) precede the description.
constexpr UINTN  kLoadOptionHeaderSize = sizeof (UINT32) + sizeof (UINT16);

/// Byte address of the trailer image inside a record.
UINT8 *
TrailerImageOf (
  IN LoadOption  *Option
  )
{
  // The trailer is copied to and from the record as one block of sizeof (OptionTrailer) bytes
  // starting at VendorFlags. The fields from there on must therefore keep the order and layout of
  // OptionTrailer.
  return reinterpret_cast<UINT8 *>(Option) + offsetof (LoadOption, VendorFlags);
}

/// Value of a hexadecimal digit of an option name; anything else is 0.
UINT16
NameDigit (
  IN CHAR16  Character
  )
{
  // Only upper-case letters count: 'C' gives 12, while 'c' gives 0.
  if ((Character >= u'0') && (Character <= u'9')) {
    return static_cast<UINT16>(Character - u'0');
  }

  if ((Character >= u'A') && (Character <= u'F')) {
    return static_cast<UINT16>(Character - u'A' + 10);
  }

  return 0;
}

/// Number and type an option variable's name stands for: "Boot" names give
/// a boot option numbered by characters 4..7, any other name a driver option
/// numbered by characters 6..9. Characters past the end of the name count as 0.
VOID
ParseOptionName (
  IN  CONST CHAR16    *Name,
  OUT LoadOptionType  *OptionType,
  OUT UINT16          *OptionNumber
  )
{
  UINTN  Length = StrLen (Name);
  UINTN  First  = 6;

  *OptionType = LoadOptionType::Driver;
  // Only the first character decides the type; the rest of the prefix is not checked.
  if (Name[0] == u'B') {
    *OptionType = LoadOptionType::Boot;
    First       = 4;
  }

  UINT16  Number = 0;
  for (UINTN Index = First; Index < First + 4; ++Index) {
    // Each digit shifts the earlier ones up by four bits: "Boot001A" gives 0x001A. A short name is
    // filled with zeros on the right, so "Boot12" gives 0x1200.
    Number = static_cast<UINT16>((Number << 4) | ((Index < Length) ? NameDigit (Name[Index]) : 0));
  }

  *OptionNumber = Number;
}

} // namespace

// Makes the record own copies of description, path and data, so the caller may free its sources
// afterwards. What Option held before is overwritten without being freed. On an error Option is
// left as it was.
EFI_STATUS
InitLoadOption (
  OUT LoadOption                      *Option,
  IN  UINT64                          OptionNumber,
  IN  LoadOptionType                  OptionType,
  IN  UINT32                          Attributes,
  IN  CONST CHAR16                    *Description,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *FilePath,
  IN  CONST VOID                      *OptionalData OPTIONAL,
  IN  UINT32                          OptionalDataSize,
  IN  CONST VOID                      *TrailerImage OPTIONAL
  )
{
  // Optional data needs both a pointer and a size, or neither; a pointer with size 0 is refused
  // too.
  if ((Option == nullptr) || (Description == nullptr) || (FilePath == nullptr) ||
      ((OptionalData == nullptr) != (OptionalDataSize == 0)))
  {
    return EFI_INVALID_PARAMETER;
  }

  UINTN  PathSize = GetDevicePathSize (FilePath);
  if (PathSize == 0) {
    return EFI_INVALID_PARAMETER;
  }

  // All allocations come before the first write to Option. If one fails, the PoolPtr objects free
  // the others on return.
  Cxx::PoolPtr<CHAR16>                    NewDescription{AllocateCopyPool (StrSize (Description), Description)};
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  NewPath{AllocateCopyPool (PathSize, FilePath)};
  Cxx::PoolPtr<UINT8>                     NewData;
  if (OptionalDataSize != 0) {
    NewData.Reset (static_cast<UINT8 *>(AllocateCopyPool (OptionalDataSize, OptionalData)));
  }

  if (!NewDescription || !NewPath || ((OptionalDataSize != 0) && !NewData)) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Without a trailer image the trailer fields stay zero, apart from the signature set at the end.
  ZeroMem (Option, sizeof (*Option));
  Option->OptionNumber     = OptionNumber;
  Option->OptionType       = OptionType;
  Option->Attributes       = Attributes;
  Option->Description      = NewDescription.Release ();
  Option->FilePath         = NewPath.Release ();
  Option->OptionalData     = NewData.Release ();
  Option->OptionalDataSize = OptionalDataSize;
  if (TrailerImage != nullptr) {
    CopyMem (TrailerImageOf (Option), TrailerImage, sizeof (OptionTrailer));
  }

  // Set after the image is copied, so the record carries the right signature whatever the image
  // held.
  Option->TrailerSignature = kOptionTrailerSignature;
  return EFI_SUCCESS;
}

EFI_STATUS
WriteLoadOptionVariable (
  IN OUT LoadOption  *Option
  )
{
  // OptionNumber is wider than the 16 bits of a variable name, and a number above 0xFFFF marks an
  // option without a variable. Such an option has to be given a number before it can be written.
  if ((Option == nullptr) || (Option->FilePath == nullptr) ||
      (static_cast<UINT32>(Option->OptionType) > static_cast<UINT32>(LoadOptionType::Driver)) ||
      (Option->OptionNumber > MAX_UINT16) ||
      ((Option->OptionalData == nullptr) && (Option->OptionalDataSize != 0)))
  {
    return EFI_INVALID_PARAMETER;
  }

  UINTN  PathSize = GetDevicePathSize (Option->FilePath);
  // The length goes into a 16-bit field, where 0x10000 would be stored as 0.
  if ((PathSize == 0) || (PathSize > MAX_UINT16)) {
    return EFI_INVALID_PARAMETER;
  }

  // A missing description is stored as a lone NUL, because the reader insists on finding one.
  CONST CHAR16  *Description     = (Option->Description != nullptr) ? Option->Description : u""_s;
  UINTN         DescriptionSize  = StrSize (Description);
  // With the description "USB" (8 bytes with its NUL), a path of 30 bytes and 2 bytes of data,
  // this is 6 + 8 + 30 + 2 + 8 = 54.
  UINTN         Size             = kLoadOptionHeaderSize + DescriptionSize + PathSize +
                                   Option->OptionalDataSize + sizeof (OptionTrailer);

  Cxx::PoolPtr<UINT8>  Image{AllocatePool (Size)};
  if (!Image) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8  *Cursor = Image.Get ();
  // The path length follows the attributes at offset 4 and the description starts at offset 6.
  // Nothing after that is padded, hence the byte cursor and the unaligned writes.
  WriteUnaligned32 (reinterpret_cast<UINT32 *>(Cursor), Option->Attributes);
  WriteUnaligned16 (reinterpret_cast<UINT16 *>(Cursor + sizeof (UINT32)), static_cast<UINT16>(PathSize));
  Cursor += kLoadOptionHeaderSize;
  CopyMem (Cursor, Description, DescriptionSize);
  Cursor += DescriptionSize;
  CopyMem (Cursor, Option->FilePath, PathSize);
  Cursor += PathSize;
  if (Option->OptionalDataSize != 0) {
    CopyMem (Cursor, Option->OptionalData, Option->OptionalDataSize);
    Cursor += Option->OptionalDataSize;
  }

  // Refreshed in the record itself before the copy: the reader recognizes the trailer by this
  // value in the last four bytes of the variable.
  Option->TrailerSignature = kOptionTrailerSignature;
  CopyMem (Cursor, TrailerImageOf (Option), sizeof (OptionTrailer));

  CHAR16  Name[kOptionNameChars];
  // The cast loses nothing, since larger numbers were refused above.
  FormatOptionName (Name, Option->OptionType, static_cast<UINT16>(Option->OptionNumber));
  return WriteVariable (Name, &gEfiGlobalVariableGuid, Size, Image.Get ());
}

// Checks everything ReadLoadOptionVariable later relies on without testing again: a terminated
// description, a path list inside the data and a well-formed path. The caller can then compute
// offsets from the content.
BOOLEAN
ValidateLoadOptionData (
  IN CONST VOID  *Data,
  IN UINTN       Size
  )
{
  if ((Data == nullptr) || (Size <= kLoadOptionHeaderSize)) {
    return FALSE;
  }

  CONST UINT8  *Bytes = static_cast<CONST UINT8 *>(Data);

  // The description's NUL lies within the bytes after the header.
  UINTN  DescriptionSize = 0;
  // Steps through whole characters from offset 6, and the bound leaves a last odd byte unread. For
  // "USB" the NUL is at offset 12, so the size is 12 + 2 - 6 = 8.
  for (UINTN Offset = kLoadOptionHeaderSize; Offset + sizeof (CHAR16) <= Size; Offset += sizeof (CHAR16)) {
    if (ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Bytes + Offset)) == 0) {
      DescriptionSize = Offset + sizeof (CHAR16) - kLoadOptionHeaderSize;
      break;
    }
  }

  // Zero can only mean that no NUL was found, since even an empty description takes 2 bytes.
  if (DescriptionSize == 0) {
    return FALSE;
  }

  UINTN  PathListLength = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Bytes + sizeof (UINT32)));
  UINTN  PathOffset     = kLoadOptionHeaderSize + DescriptionSize;
  // The list may end exactly at Size; then there is neither optional data nor a trailer.
  if ((PathListLength == 0) || (PathOffset + PathListLength > Size)) {
    return FALSE;
  }

  // Every node lies within the path list and the list holds an end of the
  // entire path.
  for (UINTN Walked = 0; Walked + sizeof (EFI_DEVICE_PATH_PROTOCOL) <= PathListLength;) {
    CONST UINT8  *Node      = Bytes + PathOffset + Walked;
    UINTN        NodeLength = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Node + 2));
    // A node is at least its own 4-byte header. Without this minimum, a length of 0 would keep the
    // walk on the same node forever.
    if ((NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) || (Walked + NodeLength > PathListLength)) {
      return FALSE;
    }

    // End nodes of another subtype, which only separate path instances, are stepped over like
    // other nodes.
    if ((Node[0] == END_DEVICE_PATH_TYPE) && (Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
      // Every later use of the path goes through EDK II's device path
      // library, which also wants an end node of 4 bytes and file path
      // texts that end in a NUL: a path it refuses is no path.
      return IsDevicePathValid (reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(Bytes + PathOffset), PathListLength);
    }

    Walked += NodeLength;
  }

  // The list ran out before an end of the entire path.
  return FALSE;
}

// On success Option owns new buffers and must be released with ReleaseLoadOption. On failure it is
// not written to. Number and type come from the variable's name, not from its data.
EFI_STATUS
ReadLoadOptionVariable (
  IN  CONST CHAR16    *VariableName,
  OUT LoadOption      *Option,
  IN  CONST EFI_GUID  *VendorGuid
  )
{
  if ((VariableName == nullptr) || (Option == nullptr) || (VendorGuid == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  VOID        *Buffer = nullptr;
  UINTN       Size    = 0;
  EFI_STATUS  Status  = ReadVariable (VariableName, VendorGuid, &Buffer, &Size);
  if (EFI_ERROR (Status)) {
    // Only a variable that is not there is "not found"; a failed read keeps its cause.
    return (Status == EFI_OUT_OF_RESOURCES) ? Status : EFI_NOT_FOUND;
  }

  // The raw data is freed on every return from here on. The pointers into it below are good only
  // until then, which suffices because InitLoadOption copies what it keeps.
  Cxx::PoolPtr<UINT8>  Data{Buffer};
  // Has to precede the parsing: StrSize needs the NUL, and the subtraction for OptionalSize would
  // wrap if the path list went past Size.
  if (!ValidateLoadOptionData (Data.Get (), Size)) {
    return EFI_INVALID_PARAMETER;
  }

  CONST UINT8   *Bytes          = Data.Get ();
  UINT32        Attributes      = ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Bytes));
  UINTN         PathListLength  = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Bytes + sizeof (UINT32)));
  CONST CHAR16  *Description    = reinterpret_cast<CONST CHAR16 *>(Bytes + kLoadOptionHeaderSize);
  UINTN         PathOffset      = kLoadOptionHeaderSize + StrSize (Description);
  UINTN         OptionalOffset  = PathOffset + PathListLength;
  UINTN         OptionalSize    = Size - OptionalOffset;
  CONST UINT8   *Trailer        = nullptr;

  // The trailer is recognized by its signature in the last four bytes. Of 10 bytes after the path,
  // 2 are then optional data and 8 the trailer; without the signature all 10 are optional data and
  // the trailer fields start as zero.
  if ((OptionalSize >= sizeof (OptionTrailer)) &&
      (ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Bytes + Size - sizeof (UINT32))) == kOptionTrailerSignature))
  {
    Trailer       = Bytes + Size - sizeof (OptionTrailer);
    OptionalSize -= sizeof (OptionTrailer);
  }

  // The record holds this size in 32 bits, so a larger one would be cut by the cast below.
  if (OptionalSize > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }

  LoadOptionType  OptionType;
  UINT16          OptionNumber;
  ParseOptionName (VariableName, &OptionType, &OptionNumber);

  // Empty optional data is passed as a null pointer, since InitLoadOption refuses a pointer with
  // size 0.
  return InitLoadOption (
           Option,
           OptionNumber,
           OptionType,
           Attributes,
           Description,
           reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(Bytes + PathOffset),
           (OptionalSize != 0) ? Bytes + OptionalOffset : nullptr,
           static_cast<UINT32>(OptionalSize),
           Trailer
           );
}

EFI_STATUS
ReadBootOptionByNumber (
  IN  UINT16      OptionNumber,
  OUT LoadOption  *Option
  )
{
  CHAR16  Name[kOptionNameChars];

  FormatOptionName (Name, LoadOptionType::Boot, OptionNumber);
  return ReadLoadOptionVariable (Name, Option, &gEfiGlobalVariableGuid);
}

// Frees the buffers the record owns but not the record itself, which may be a local variable or an
// array element.
EFI_STATUS
ReleaseLoadOption (
  IN OUT LoadOption  *Option
  )
{
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }

  if (Option->Description != nullptr) {
    FreePool (Option->Description);
  }

  if (Option->FilePath != nullptr) {
    FreePool (Option->FilePath);
  }

  if (Option->OptionalData != nullptr) {
    FreePool (Option->OptionalData);
  }

  // With the pointers cleared, a second release finds nothing to free.
  Option->Description      = nullptr;
  Option->FilePath         = nullptr;
  Option->OptionalData     = nullptr;
  Option->OptionalDataSize = 0;
  return EFI_SUCCESS;
}

// Options must be a pool allocation, because the array itself is freed after its elements. A null
// list only returns EFI_NOT_FOUND, so callers need not test for it first.
EFI_STATUS
ReleaseLoadOptionList (
  IN LoadOption  *Options,
  IN UINTN       Count
  )
{
  if (Options == nullptr) {
    return EFI_NOT_FOUND;
  }

  for (UINTN Index = 0; Index < Count; ++Index) {
    ReleaseLoadOption (&Options[Index]);
  }

  FreePool (Options);
  return EFI_SUCCESS;
}

} // namespace BootOption
