/** @file
  The emulated legacy side of a platform with a Compatibility Support
  Module, for host tests: the first MiB of memory as the legacy BIOS sees it
  (real-mode memory, with the shadowed BIOS region 0xC0000-0xFFFFF that
  Legacy Region 2 locks and unlocks: writes to a locked part are ignored, as
  PAM read-only mode ignores them), the Legacy BIOS protocol (GetBbsInfo,
  CheckPciRom, InstallPciRom, LegacyBoot recorded), and drives answering the
  Storage Security Command protocol from a fixture.

  Install () starts a fresh legacy platform for the running test.
**/
#pragma once

#include "EmulatedPlatform.h"

extern "C" {
#include <Protocol/LegacyBios.h>
}

#include <functional>
#include <string>
#include <vector>

namespace Emu::Legacy {

// -- Real-mode memory and the legacy BIOS region

/// Maps the first MiB (all zero, the BIOS region locked) for IoLib's MMIO
/// accesses. With Region2, Legacy Region 2 is installed too.
void  Install (bool Region2 = true);
/// Bytes of real-mode memory as the legacy side sees them (no lock applies).
Bytes Peek (UINT32 Address, std::size_t Length);
void  Poke (UINT32 Address, const Bytes &Data);
/// Writes ignored because their address was locked.
std::size_t RefusedWrites ();
/// TRUE when the byte at Address is writable now.
bool  Unlocked (UINT32 Address);

struct RegionCall {
  bool   Lock;     ///< Lock, else UnLock
  UINT32 Start;
  UINT32 Length;
};
/// Every Lock and UnLock call of Legacy Region 2.
const std::vector<RegionCall> &RegionCalls ();
/// The next UnLock fails with Status.
void  FailNextUnlock (EFI_STATUS Status);

// -- Legacy BIOS protocol

struct LegacyBootCall {
  Bytes  Path;       ///< the BBS device path given
  Bytes  Options;    ///< load options given
  /// BootPriority of each BBS entry when LegacyBoot was called.
  std::vector<UINT16> Priorities;
};

struct LegacyBios {
  std::vector<BBS_TABLE>         Table;
  /// BbsCount GetBbsInfo answers when smaller than the table (entries past
  /// it are memory the firmware must not write).
  std::size_t                    Count = SIZE_MAX;
  std::vector<HDD_INFO>          Hdd = std::vector<HDD_INFO> (8);
  EFI_STATUS                     BbsStatus  = EFI_SUCCESS;   ///< GetBbsInfo answer
  EFI_STATUS                     BootStatus = EFI_DEVICE_ERROR;   ///< LegacyBoot returns (it did not boot)
  /// PCI I/O handles CheckPciRom answers EFI_SUCCESS for.
  std::vector<EFI_HANDLE>        RomHandles;
  std::vector<EFI_HANDLE>        RomChecks;      ///< CheckPciRom calls
  std::vector<EFI_HANDLE>        RomInstalls;    ///< InstallPciRom calls
  std::vector<LegacyBootCall>    Boots;
};

/// Installs the Legacy BIOS protocol; the table is the one GetBbsInfo hands out (and the firmware writes).
LegacyBios &InstallLegacyBios (std::vector<BBS_TABLE> Table);

/// A table of Count entries, each BBS_IGNORE_ENTRY.
std::vector<BBS_TABLE> EmptyBbsTable (std::size_t Count = 32);

// -- Storage Security Command

/// Answer of a drive to one ReceiveData call: EFI_SUCCESS with the bytes, or a failure.
struct SecurityAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  Bytes      Data;
};

struct SecurityQuery {
  UINT32 MediaId;
  UINT64 Timeout;
  UINT8  Protocol;
  UINT16 ProtocolData;
  UINTN  Size;
};

struct SecurityDrive {
  EFI_HANDLE                  Handle = nullptr;
  SecurityAnswer              Answer;
  std::vector<SecurityQuery>  Queries;
};

/// Installs the Storage Security Command protocol on Handle.
SecurityDrive &AddSecurityDrive (EFI_HANDLE Handle, SecurityAnswer Answer);

/// A TCG Level 0 Discovery response of a drive with a locking feature
/// descriptor (version 1) whose flags byte is LockingFlags.
Bytes Level0Discovery (UINT8 LockingFlags, UINT8 Version = 1);

} // namespace Emu::Legacy
