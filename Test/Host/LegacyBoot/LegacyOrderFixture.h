/** @file
  Fixture of the legacy boot device order tests: a platform with an AHCI
  controller (disks on ports 0..3), an NVMe controller, a USB controller and
  a network controller, and a BBS table laid out as the platform's CSM
  gives it: disks at 1..8 with their SATA ports in IBV1/IBV2, USB at 17..20
  (the USB CD at 18), network at 21..28, with manufacturer and description
  strings in real-mode memory.
**/
#pragma once

#include "RecoveryFixture.h"

namespace LegacyBootTest {

/// Real-mode addresses of the strings the table's entries point at.
inline constexpr UINT16  kStringSegment = 0xF100;

/// The path text of the AHCI disk on a port.
std::u16string AhciDiskPath (UINT16 Port);

/// A BBS node (DeviceType, StatusFlag, description bytes) followed by a path.
Bytes LegacyPath (UINT16 DeviceType, UINT16 StatusFlag, const std::string &Description, const std::u16string &PathText,
                  const Bytes &Extra = {});

class LegacyOrder : public Recovery {
protected:
  void SetUp () override;

  /// Puts a NUL-terminated string at a fresh real-mode address; the entry
  /// points its manufacturer (or description) string at it.
  void SetMfg (UINT16 Index, const std::string &Text);
  /// Offset (in kStringSegment) of a fresh copy of the string.
  UINT16 PutString (const std::string &Text);
  void SetDesc (UINT16 Index, const std::string &Text);
  /// The AHCI disk on a port (a handle with its path and AHCI Disk Info).
  EFI_HANDLE AddAhciDisk (UINT16 Port);

  Emu::Legacy::LegacyBios  *Bios = nullptr;
  UINT16                   NextString = 0;

  /// Boot#### numbers in BootOrder.
  std::vector<UINT16> BootOrder ();
  /// Description and BBS index of the stored Boot####.
  std::u16string Description (UINT16 Number);
  UINT16         BbsIndex (UINT16 Number);
};

} // namespace LegacyBootTest
