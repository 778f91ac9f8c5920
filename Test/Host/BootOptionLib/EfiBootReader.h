/** @file
  Load options made and parsed by libefiboot, an implementation of the
  load option format that shares no code with the firmware. Plain byte
  vectors cross this interface; its source includes no EDK II header.
**/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace EfiBoot {

using Bytes = std::vector<std::uint8_t>;

struct ParsedLoadOption {
  bool           Valid = false;   ///< efi_loadopt_is_valid
  std::uint32_t  Attributes = 0;
  std::string    Description;     ///< UTF-8, as libefiboot renders it
  Bytes          FilePath;        ///< FilePathListLength bytes
  Bytes          OptionalData;    ///< everything after the file path list
};

/// Parses a stored load option with libefiboot's efi_loadopt_* functions.
ParsedLoadOption Parse (const Bytes &Stored);

/// Pci(Device,Function)/File(Name)/End, made with efidp_make_* nodes.
Bytes PciFilePath (std::uint8_t Device, std::uint8_t Function, const std::string &FileName);

/// A stored load option made by efi_loadopt_create (no trailer).
Bytes Create (std::uint32_t Attributes, const Bytes &FilePath, const std::string &Description,
              const Bytes &OptionalData);

} // namespace EfiBoot
