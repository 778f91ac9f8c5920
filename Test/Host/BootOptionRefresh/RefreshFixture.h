/** @file
  Fixture of the boot option refresh tests: the boot-device platform (EDK II
  disk, partition and FAT drivers over disk images), the full boot request
  marker, and a reader and writer of stored boot options written here from
  the load option layout, independent of the code under test.
**/
#pragma once

#include "BootDevicesFixture.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <Protocol/PlatformBootManagerHook.h>

#include <optional>
#include <string>
#include <vector>

extern "C" {
extern EFI_GUID  gQzFullBootRequestMarkerGuid;
extern EFI_GUID  gQzPlatformVariableGuid;
}

namespace RefreshTest {

using Emu::Bytes;

inline constexpr const char16_t *kStickPath = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)";
inline constexpr const char16_t *kDiskPath  = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";

/// The 16 bytes every automatic option carries as optional data.
Bytes AutoTag ();

/// A stored boot option as its bytes say.
struct StoredOption {
  UINT32                 Attributes = 0;
  std::u16string         Description;
  Bytes                  FilePath;
  Bytes                  OptionalData;   ///< without the trailer
  std::optional<UINT32>  VendorFlags;    ///< when the trailer signature is there
};

/// Bytes of a stored option (trailer appended when VendorFlags is given).
Bytes Encode (const StoredOption &Option);
std::optional<StoredOption> Decode (const Bytes &Data);

std::u16string BootName (UINT16 Number);
std::u16string ParkedName (UINT16 Number);

std::vector<UINT16>           BootOrder ();
void                          PutBootOrder (const std::vector<UINT16> &Numbers);
std::optional<StoredOption>   Boot (UINT16 Number);
void                          PutBoot (UINT16 Number, const StoredOption &Option);

/// Names of the variables written (SetVariable calls) since the last clear.
std::vector<std::u16string>   WrittenNames ();

/// A network load-file handle below a PCI function managed by a driver.
struct NetworkDevice {
  EFI_HANDLE  Pci       = nullptr;
  EFI_HANDLE  Driver    = nullptr;
  EFI_HANDLE  Network   = nullptr;
  CHAR8       *Languages = nullptr;   ///< the driver's SupportedLanguages
};

/// How the network driver names its controllers.
enum class NetworkNaming { None, ComponentName2, ComponentName };

/// A GetControllerName call the network driver answered.
struct NameCall {
  EFI_HANDLE  Controller;
  EFI_HANDLE  Child;
  CHAR8       *Language;
};
const std::vector<NameCall> &NameCalls ();

class Refresh : public BootDevicesTest::BootDevices {
protected:
  void SetUp () override;

  void InstallMarker ();
  /// The USB stick (removable, FAT on the whole medium).
  Emu::Devices::BlockDevice &Stick ();
  /// The internal SATA disk (fixed, GPT with two FAT partitions).
  Emu::Devices::BlockDevice &InternalDisk ();
  /// A handle at the path with a file system (that opens no volume) and
  /// no block I/O.
  EFI_HANDLE AddNonBlockFileSystem (const char16_t *Path);
  /// Publishes a hook record whose reserved description list holds Names.
  void PublishReservedDescriptions (const std::vector<std::u16string> &Names);
  /// An IPv4 load-file handle at PciRoot(0x0)/Pci(0x19,0x0)/MAC/IPv4 whose
  /// driver opened the PCI function by driver and for the child; the
  /// driver names the controller "Gigabit Network Connection" through the
  /// Component Name protocol given (none: the driver gives no name).
  NetworkDevice AddNetworkDevice (NetworkNaming Naming);
  /// QZ_BootOptions with byte 0 set to NetworkBoot, the rest enabled.
  void PutNetworkBoot (UINT8 NetworkBoot);

private:
  QZ_PLATFORM_BOOT_MANAGER_HOOK    mHook{};
  QZ_HOOK_RESERVED_DESCRIPTIONS    mReserved{};
  std::vector<std::u16string>      mNames;
  std::vector<CHAR16 *>            mNamePointers;
};

} // namespace RefreshTest
