/** @file
  Fixture of the boot attempt tests: the emulated platform with EDK II's
  disk, partition and FAT drivers, a USB stick and an internal disk made by
  make-boot-attempt-images.sh, the platform's boot settings all enabled,
  stored boot options 0000, 0001 and 0003 in BootOrder, and the outside
  interfaces' stand-ins.
**/
#pragma once

#include "BootDevices.h"
#include "BootAttemptStandIns.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

#include <string>
#include <vector>

namespace BootAttemptTest {

using Emu::Bytes;

inline constexpr const char16_t *kDiskPath  = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
inline constexpr const char16_t *kStickPath = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)";
inline constexpr const char16_t *kDiskFile  = u"\\EFI\\QZ\\LOADER.EFI";
inline constexpr const char16_t *kStickFile = u"\\EFI\\BOOT\\BOOTX64.EFI";

/// Status code values of a boot attempt.
inline constexpr UINT32 kReadyToBootCode   = 0x03051001;
inline constexpr UINT32 kImageFoundCode    = 0x03058000;
inline constexpr UINT32 kImageStartingCode = 0x03058001;
inline constexpr UINT32 kImageNotLoadedCode = 0x03051002;
inline constexpr UINT32 kImageFailedCode   = 0x03051003;
inline constexpr UINT32 kVariableWriteCode = 0x03058002;

/// The boot policy driver's file GUID: the module identity of this suite.
inline constexpr EFI_GUID kModuleGuid = { 0xD77C900D, 0xA1C7, 0x41C5, { 0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32 } };

Bytes ImageFile (const std::string &Name);

/// A platform boot-order record: numbers with their enable bytes.
Bytes PlatformOrder (const std::vector<std::pair<UINT16, UINT8>> &Entries, UINT8 ListEnabled = 1);

/// BootOrder as numbers (empty when missing).
std::vector<UINT16> BootOrder ();

/// Values of the status codes reported, in order.
std::vector<UINT32> StatusCodeValues ();

/// Empties the library's boot settings cache (the variables stay as they are).
void DropSettingsCache ();

/// While it lives, LoadImage is that of a firmware that refuses every image
/// for Secure Boot: it makes the handle (as UEFI has it for a security
/// violation) and answers EFI_SECURITY_VIOLATION; errors of the real
/// LoadImage come through as they are.
class RefusedImageLoads {
public:
  RefusedImageLoads ();
  ~RefusedImageLoads ();
  RefusedImageLoads (const RefusedImageLoads &) = delete;
  RefusedImageLoads &operator= (const RefusedImageLoads &) = delete;
};

/// Owner of a record made by the tests (released with ReleaseLoadOption,
/// ExitData freed).
struct Option {
  BootOption::LoadOption  Record{};
  Option () = default;
  Option (const Option &) = delete;
  ~Option ();
};

class BootAttempt : public Emu::PlatformTest {
protected:
  void SetUp () override;
  void TearDown () override;

  /// The internal disk and the USB stick, connected (partitions and file systems made).
  EFI_HANDLE DiskPartition ();
  EFI_HANDLE Stick ();

  /// Fills a record: number, attributes, description, path (a file on a
  /// file system handle, or a path text), optional data; the trailer as given.
  void Make (Option &Out, UINT64 Number, EFI_HANDLE FileSystem, const std::u16string &File,
             const Bytes &OptionalData = {}, UINT32 VendorFlags = 0, bool Trailer = true, UINT32 Attributes = LOAD_OPTION_ACTIVE);
  void MakeFromText (Option &Out, UINT64 Number, const std::u16string &PathText, UINT32 VendorFlags = 0,
                     bool Trailer = true, UINT32 Attributes = LOAD_OPTION_ACTIVE, const Bytes &OptionalData = {});

  /// Registers the image the internal disk or the stick holds; Main runs when it starts.
  void OnDiskImage (Emu::ImageMain Main);
  void OnStickImage (Emu::ImageMain Main);

  EFI_HANDLE  mDisk = nullptr;
  EFI_HANDLE  mStick = nullptr;
};

} // namespace BootAttemptTest
