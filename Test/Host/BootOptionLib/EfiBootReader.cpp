/** @file
  libefiboot side of the independent load option reader and writer.
**/
#include "EfiBootReader.h"

extern "C" {
#include <efivar/efiboot.h>
}


namespace EfiBoot {

// Returns a result with Valid false and all else at its defaults when libefiboot rejects the data.
// Otherwise a part that libefiboot cannot supply is left empty.
ParsedLoadOption
Parse (const Bytes &Stored)
{
  ParsedLoadOption  Result;
  // libefiboot's parsers take a mutable buffer; give them a copy of exactly
  // the stored size so that any read past it shows under AddressSanitizer.
  Bytes             Copy (Stored);
  auto              *Option = reinterpret_cast<efi_load_option *>(Copy.data ());
  ssize_t           Size    = static_cast<ssize_t>(Copy.size ());

  // Checked before the other calls, which rely on the lengths stored inside the option.
  Result.Valid = efi_loadopt_is_valid (Option, Copy.size ()) != 0;
  if (!Result.Valid) {
    return Result;
  }

  Result.Attributes = efi_loadopt_attrs (Option);
  const unsigned char *Description = efi_loadopt_desc (Option, Size);
  if (Description != nullptr) {
    Result.Description = reinterpret_cast<const char *>(Description);
  }

  std::uint16_t  PathLength = efi_loadopt_pathlen (Option, Size);
  efidp          Path       = efi_loadopt_path (Option, Size);
  if (Path != nullptr) {
    const auto *PathBytes = reinterpret_cast<const std::uint8_t *>(Path);
    // The path lies inside Copy, which is gone after the return, so its bytes are copied out. The
    // same holds for the optional data below.
    Result.FilePath.assign (PathBytes, PathBytes + PathLength);
  }

  unsigned char  *Data    = nullptr;
  size_t         DataSize = 0;
  // A return of 0 means success here.
  if ((efi_loadopt_optional_data (Option, Copy.size (), &Data, &DataSize) == 0) && (Data != nullptr)) {
    Result.OptionalData.assign (Data, Data + DataSize);
  }

  return Result;
}

// Works in two passes: calls with a null buffer and size 0 give the size of each node, then the
// same calls fill one buffer of the summed size. An empty result means that sizing failed.
Bytes
PciFilePath (std::uint8_t Device, std::uint8_t Function, const std::string &FileName)
{
  // efidp_make_file takes a mutable string, so it gets a copy.
  std::string  Name (FileName);
  ssize_t      PciSize  = efidp_make_pci (nullptr, 0, Device, Function);
  ssize_t      FileSize = efidp_make_file (nullptr, 0, Name.data ());
  ssize_t      EndSize  = efidp_make_end_entire (nullptr, 0);
  if ((PciSize < 0) || (FileSize < 0) || (EndSize < 0)) {
    return {};
  }

  Bytes  Path (static_cast<size_t>(PciSize + FileSize + EndSize));
  efidp_make_pci (Path.data (), PciSize, Device, Function);
  // Each node starts where the previous one ends, so the offsets are sums of the sizes measured
  // above.
  efidp_make_file (Path.data () + PciSize, FileSize, Name.data ());
  efidp_make_end_entire (Path.data () + PciSize + FileSize, EndSize);
  return Path;
}

// Measures first and then writes, like PciFilePath. Failure gives an empty vector, which
// PutBootOption turns into a test failure.
Bytes
Create (std::uint32_t Attributes, const Bytes &FilePath, const std::string &Description,
        const Bytes &OptionalData)
{
  Bytes        PathCopy (FilePath);
  Bytes        DataCopy (OptionalData);
  std::string  Text (Description);
  auto         *Path = reinterpret_cast<efidp>(PathCopy.data ());
  auto         *Desc = reinterpret_cast<unsigned char *>(Text.data ());
  ssize_t      Size  = efi_loadopt_create (nullptr, 0, Attributes, Path, static_cast<ssize_t>(PathCopy.size ()), Desc,
                                           DataCopy.empty () ? nullptr : DataCopy.data (), DataCopy.size ());
  if (Size < 0) {
    return {};
  }

  Bytes  Stored (static_cast<size_t>(Size));
  // The second call must report exactly the measured size; anything else counts as a failure.
  if (efi_loadopt_create (Stored.data (), Size, Attributes, Path, static_cast<ssize_t>(PathCopy.size ()), Desc,
                          DataCopy.empty () ? nullptr : DataCopy.data (), DataCopy.size ()) != Size)
  {
    return {};
  }

  return Stored;
}

} // namespace EfiBoot
