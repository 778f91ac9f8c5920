/** @file
  Fixture of the boot option variable tests: the emulated platform plus
  small helpers to store and inspect order variables and load options.
**/
#pragma once

#include <EmulatedPlatform.h>

#include <Library/BootOptionLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "EfiBootReader.h"

namespace BootOptionTests {

using Emu::Bytes;
using BootOption::LoadOption;
using BootOption::LoadOptionType;

/// A record released when it goes out of scope.
struct ScopedOption {
  LoadOption  Record{};
  ScopedOption () = default;
  ScopedOption (const ScopedOption &) = delete;
  ScopedOption &operator= (const ScopedOption &) = delete;
  ~ScopedOption () { BootOption::ReleaseLoadOption (&Record); }
  LoadOption *operator-> () { return &Record; }
  LoadOption *Get () { return &Record; }
};

/// Little-endian bytes of 16-bit numbers (an order variable, BootNext).
Bytes Numbers (std::initializer_list<UINT16> Values);
/// The entries of a stored order variable (odd trailing byte ignored), or
/// nullopt when the variable is missing.
std::optional<std::vector<UINT16>> StoredOrder (const std::u16string &Name);
/// Bytes at Offset of Data read as little-endian 16/32-bit values.
UINT16 Le16 (const Bytes &Data, std::size_t Offset);
UINT32 Le32 (const Bytes &Data, std::size_t Offset);
/// Data's bytes followed by the trailer of VendorFlags.
Bytes WithTrailer (Bytes Data, UINT32 VendorFlags);

/// Prefix followed by four upper-case hex digits of Number.
std::u16string OptionName (const std::u16string &Prefix, UINT16 Number);

/// "Pci(0x1F,0x2)/\\a" made by libefivar: 20 bytes, end node included.
Bytes ShortFilePath ();

class BootOptionTest : public Emu::PlatformTest {
protected:
  /// Stores BootOrder/DriverOrder/BootNext (attributes 7 / 6).
  void PutOrder (const std::u16string &Name, std::initializer_list<UINT16> Values);
  void PutBootNext (UINT16 Number);
  /// Stores Boot#### made by libefiboot (no trailer unless in Optional).
  void PutBootOption (UINT16 Number, const std::string &Description, const Bytes &Path = ShortFilePath (),
                      const Bytes &Optional = {}, UINT32 Attributes = LOAD_OPTION_ACTIVE);
  /// A boot record made by InitLoadOption (fails the test on error).
  void MakeRecord (LoadOption *Record, UINT64 Number, const std::u16string &Description,
                   const Bytes &Path = ShortFilePath (), const Bytes &Optional = {},
                   LoadOptionType Type = LoadOptionType::Boot, UINT32 Attributes = LOAD_OPTION_ACTIVE);
};

} // namespace BootOptionTests
