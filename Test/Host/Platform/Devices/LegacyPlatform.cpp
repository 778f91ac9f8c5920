/** @file
  The emulated legacy side of the platform (see LegacyPlatform.h).
**/
#include "LegacyPlatform.h"

extern "C" {
#include <Protocol/LegacyRegion2.h>
#include <Protocol/StorageSecurityCommand.h>
#include <Library/DevicePathLib.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace Emu::Legacy {

namespace {

// Emulates the first MiB of memory as a byte array whose BIOS area takes writes only where its
// lock unit is open, and supplies protocol tables for region locking, a legacy BIOS and storage
// security drives. Protocol callbacks log what they were asked and give the answers a test has set
// up, so a test arranges state, runs the code and then reads the logs. Everything hangs off one
// gState: Install has to come first, because it builds that state, and calling it again discards
// the earlier memory, logs, BIOS and drives.
constexpr UINT32  kRealModeSize   = 0x100000;
constexpr UINT32  kBiosRegionBase = 0xC0000;

/// Lock units as q35's PAM registers have them: 16 KiB below 0xF0000, one
/// 64 KiB unit from there to the end of the first MiB.
std::size_t
LockUnit (UINT32 Address)
{
  // Units 0 to 11 cover 0xC0000 to 0xEFFFF and unit 12 the rest: 0xC4000 gives 1, 0xEC000 gives
  // 11. Address must not be below kBiosRegionBase, or the unsigned subtraction wraps and the index
  // leaves Locked.
  return (Address < 0xF0000) ? (Address - kBiosRegionBase) / 0x4000 : 12;
}

struct SecurityDriveState {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL  Interface{};   // first: the protocol pointer is the state's
  SecurityDrive                          Public;
};

struct LegacyBiosState {
  EFI_LEGACY_BIOS_PROTOCOL  Interface{};   // first
  LegacyBios                Public;
};

struct State {
  Bytes                                              Memory = Bytes (kRealModeSize, 0);
  // One flag per LockUnit result, 0 to 12; true means writes are dropped.
  bool                                               Locked[13];
  std::size_t                                        Refused = 0;
  std::vector<RegionCall>                            Calls;
  // One-shot error for RegionUnLock; EFI_SUCCESS means none is armed.
  EFI_STATUS                                         NextUnlockFailure = EFI_SUCCESS;
  EFI_LEGACY_REGION2_PROTOCOL                        Region{};
  std::unique_ptr<LegacyBiosState>                   Bios;
  std::vector<std::unique_ptr<SecurityDriveState>>   Drives;
};

std::unique_ptr<State>  gState;

State &
S ()
{
  // Reports the missing Install, then creates a state anyway so that the returned reference is
  // valid. That state is value-initialized, so its lock flags start out false, unlike after
  // Install.
  if (!gState) {
    ADD_FAILURE () << "Emu::Legacy::Install () was not called";
    gState = std::make_unique<State>();
  }

  return *gState;
}

void
SetLock (UINT32 Start, UINT32 Length, bool Lock)
{
  // Walks byte by byte, so touching one byte switches its whole unit: Start 0xC4000 with Length 1
  // changes 0xC4000 to 0xC7FFF. The 64-bit counter and sum keep Start + Length from wrapping.
  for (UINT64 Address = std::max (Start, kBiosRegionBase); Address < UINT64{Start} + Length && Address < kRealModeSize; ++Address) {
    S ().Locked[LockUnit (static_cast<UINT32>(Address))] = Lock;
  }
}

EFI_STATUS
CheckRange (UINT32 Start, UINT32 Length, UINT32 *Granularity)
{
  // Granularity is written only when the range is accepted, and it follows Start alone: a range
  // from 0xE0000 to the end of the MiB reports 0x4000 although it also covers the 64 KiB unit.
  if ((Granularity == nullptr) || (Start < kBiosRegionBase) || (UINT64{Start} + Length > kRealModeSize)) {
    return EFI_INVALID_PARAMETER;
  }

  *Granularity = (Start < 0xF0000) ? 0x4000 : 0x10000;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RegionLock (EFI_LEGACY_REGION2_PROTOCOL *, UINT32 Start, UINT32 Length, UINT32 *Granularity)
{
  // Logged before the range check, so rejected requests show up in RegionCalls too.
  S ().Calls.push_back ({ true, Start, Length });
  EFI_STATUS  Status = CheckRange (Start, Length, Granularity);
  if (!EFI_ERROR (Status)) {
    SetLock (Start, Length, true);
  }

  return Status;
}

EFI_STATUS EFIAPI
RegionUnLock (EFI_LEGACY_REGION2_PROTOCOL *, UINT32 Start, UINT32 Length, UINT32 *Granularity)
{
  S ().Calls.push_back ({ false, Start, Length });
  EFI_STATUS  Status = CheckRange (Start, Length, Granularity);
  // An armed failure replaces even the range check's result and is cleared as it is used, so the
  // next unlock behaves normally. The locks stay as they were, though Granularity may already be
  // filled in.
  if (EFI_ERROR (S ().NextUnlockFailure)) {
    Status = std::exchange (S ().NextUnlockFailure, EFI_SUCCESS);
  }

  if (!EFI_ERROR (Status)) {
    SetLock (Start, Length, false);
  }

  return Status;
}

EFI_STATUS EFIAPI
RegionUnsupported ()
{
  return EFI_UNSUPPORTED;
}

// -- Legacy BIOS

LegacyBios &
BiosOf (EFI_LEGACY_BIOS_PROTOCOL *This)
{
  // Works only for a table embedded in LegacyBiosState, where Interface sits at offset 0 and so
  // shares the state's address.
  return reinterpret_cast<LegacyBiosState *>(This)->Public;
}

EFI_STATUS EFIAPI
GetBbsInfo (EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount, BBS_TABLE **BbsTable)
{
  // Hands out pointers into the live vectors, not copies, so priorities the caller writes land in
  // Bios.Table, where LegacyBoot reads them. The reported count never exceeds the table: Count 5
  // with three entries gives 3. On a scripted error the outputs stay untouched.
  LegacyBios  &Bios = BiosOf (This);
  if (EFI_ERROR (Bios.BbsStatus)) {
    return Bios.BbsStatus;
  }

  *HddCount = static_cast<UINT16>(Bios.Hdd.size ());
  *HddInfo  = Bios.Hdd.data ();
  *BbsCount = static_cast<UINT16>(std::min (Bios.Count, Bios.Table.size ()));
  *BbsTable = Bios.Table.data ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CheckPciRom (EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **, UINTN *, UINTN *Flags)
{
  LegacyBios  &Bios = BiosOf (This);
  Bios.RomChecks.push_back (PciHandle);
  if (Flags != nullptr) {
    *Flags = 0;
  }

  // Only handles the test listed in RomHandles have a ROM; the query is logged either way.
  return std::count (Bios.RomHandles.begin (), Bios.RomHandles.end (), PciHandle) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
InstallPciRom (EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **, UINTN *, UINT8 *, UINT8 *, VOID **, UINT32 *)
{
  BiosOf (This).RomInstalls.push_back (PciHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
LegacyBoot (EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption, UINT32 LoadOptionsSize, VOID *LoadOptions)
{
  LegacyBios      &Bios = BiosOf (This);
  LegacyBootCall  Call;
  if (BootOption != nullptr) {
    // Path and options are copied as bytes, so the record doesn't depend on the caller's buffers
    // after the call.
    Call.Path = Emu::DevicePathBytes (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(BootOption));
  }

  if (LoadOptions != nullptr) {
    const UINT8  *Options = static_cast<const UINT8 *>(LoadOptions);
    Call.Options.assign (Options, Options + LoadOptionsSize);
  }

  // Snapshots the priorities as they stand at this boot, for the whole table, including entries
  // beyond the count GetBbsInfo reports.
  for (const BBS_TABLE &Entry : Bios.Table) {
    UINT16  Priority = Entry.BootPriority;   // a packed field
    Call.Priorities.push_back (Priority);
  }

  Bios.Boots.push_back (std::move (Call));
  return Bios.BootStatus;
}

// -- Storage Security Command

EFI_STATUS EFIAPI
ReceiveData (EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *This, UINT32 MediaId, UINT64 Timeout, UINT8 Protocol, UINT16 ProtocolData,
             UINTN Size, VOID *Buffer, UINTN *Transferred)
{
  SecurityDrive  &Drive = reinterpret_cast<SecurityDriveState *>(This)->Public;
  // The query is logged ahead of both error exits, so a test can see attempts that failed.
  Drive.Queries.push_back ({ MediaId, Timeout, Protocol, ProtocolData, Size });
  if (EFI_ERROR (Drive.Answer.Status)) {
    return Drive.Answer.Status;
  }

  if ((Buffer == nullptr) || (Transferred == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // A short buffer truncates the answer and still succeeds: a 512-byte answer read with Size 256
  // copies 256 bytes and reports 256.
  std::size_t  Copied = std::min<std::size_t>(Size, Drive.Answer.Data.size ());
  std::memcpy (Buffer, Drive.Answer.Data.data (), Copied);
  *Transferred = Copied;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
SendData (EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *, UINT32, UINT64, UINT8, UINT16, UINTN, VOID *)
{
  return EFI_UNSUPPORTED;
}

IoDevice
RealModeMemory ()
{
  IoDevice  Device;
  // Assembles the value little-endian; bytes past the first MiB read as zero. The callbacks go
  // through S () on each access instead of capturing a state, so they follow gState when Install
  // replaces it.
  Device.Read = [] (UINT64 Offset, unsigned Width) -> UINT64 {
    UINT64  Value = 0;
    for (unsigned Index = 0; Index < Width && Offset + Index < kRealModeSize; ++Index) {
      Value |= UINT64{S ().Memory[Offset + Index]} << (8 * Index);
    }

    return Value;
  };
  Device.Write = [] (UINT64 Offset, unsigned Width, UINT64 Value) {
    for (unsigned Index = 0; Index < Width && Offset + Index < kRealModeSize; ++Index) {
      UINT32  Address = static_cast<UINT32>(Offset + Index);
      // Locks are checked per byte, so a write can succeed in part: four bytes at 0xBFFFE with
      // unit 0 locked store two and add 2 to Refused.
      if (!Unlocked (Address)) {
        ++S ().Refused;
        continue;
      }

      S ().Memory[Address] = static_cast<UINT8>(Value >> (8 * Index));
    }
  };
  return Device;
}

} // namespace

void
Install (bool Region2)
{
  gState = std::make_unique<State>();
  // The BIOS area starts fully locked, so writes there are refused until a successful UnLock opens
  // their unit.
  std::fill (std::begin (gState->Locked), std::end (gState->Locked), true);
  Emu::MapMmio (0, kRealModeSize, RealModeMemory ());
  // Without Region2 the memory is still mapped and locked, but no protocol is installed to unlock
  // it.
  if (Region2) {
    gState->Region.Lock     = RegionLock;
    gState->Region.UnLock   = RegionUnLock;
    gState->Region.Decode   = reinterpret_cast<EFI_LEGACY_REGION2_DECODE>(RegionUnsupported);
    gState->Region.BootLock = reinterpret_cast<EFI_LEGACY_REGION2_BOOT_LOCK>(RegionUnsupported);
    gState->Region.GetInfo  = reinterpret_cast<EFI_LEGACY_REGION_GET_INFO>(RegionUnsupported);
    Emu::InstallProtocol (gEfiLegacyRegion2ProtocolGuid, &gState->Region);
  }
}

Bytes
Peek (UINT32 Address, std::size_t Length)
{
  // Reads the array directly; Address + Length must stay within kRealModeSize.
  return Bytes (S ().Memory.begin () + Address, S ().Memory.begin () + Address + Length);
}

void
Poke (UINT32 Address, const Bytes &Data)
{
  // Bypasses the locks and the Refused count, so a test can seed the BIOS area while it is locked.
  // The data must fit below kRealModeSize.
  std::copy (Data.begin (), Data.end (), S ().Memory.begin () + Address);
}

std::size_t
RefusedWrites ()
{
  return S ().Refused;
}

bool
Unlocked (UINT32 Address)
{
  // The first test also shields LockUnit from addresses below its base.
  return (Address < kBiosRegionBase) || !S ().Locked[LockUnit (Address)];
}

const std::vector<RegionCall> &
RegionCalls ()
{
  return S ().Calls;
}

void
FailNextUnlock (EFI_STATUS Status)
{
  // Passing EFI_SUCCESS disarms a pending failure.
  S ().NextUnlockFailure = Status;
}

LegacyBios &
InstallLegacyBios (std::vector<BBS_TABLE> Table)
{
  // Replaces any earlier BIOS state, so references returned by a previous call end here. Table
  // functions not assigned below stay null.
  S ().Bios = std::make_unique<LegacyBiosState>();
  LegacyBiosState  &Bios = *S ().Bios;
  Bios.Public.Table             = std::move (Table);
  Bios.Interface.GetBbsInfo     = GetBbsInfo;
  Bios.Interface.CheckPciRom    = CheckPciRom;
  Bios.Interface.InstallPciRom  = InstallPciRom;
  Bios.Interface.LegacyBoot     = LegacyBoot;
  Emu::InstallProtocol (gEfiLegacyBiosProtocolGuid, &Bios.Interface);
  return Bios.Public;
}

std::vector<BBS_TABLE>
EmptyBbsTable (std::size_t Count)
{
  std::vector<BBS_TABLE>  Table (Count);
  for (BBS_TABLE &Entry : Table) {
    std::memset (&Entry, 0, sizeof (Entry));
    // Zero is itself a valid priority, the first in boot order, so clearing the entry isn't enough
    // to mark it unused.
    Entry.BootPriority = BBS_IGNORE_ENTRY;
  }

  return Table;
}

SecurityDrive &
AddSecurityDrive (EFI_HANDLE Handle, SecurityAnswer Answer)
{
  // Each drive is allocated separately, so the installed interface and the returned reference keep
  // their addresses when the vector grows.
  auto  &Drive = S ().Drives.emplace_back (std::make_unique<SecurityDriveState>());
  Drive->Interface.ReceiveData = ReceiveData;
  Drive->Interface.SendData    = SendData;
  Drive->Public.Answer         = std::move (Answer);
  Drive->Public.Handle         = Emu::InstallProtocol (gEfiStorageSecurityCommandProtocolGuid, &Drive->Interface, Handle);
  return Drive->Public;
}

Bytes
Level0Discovery (UINT8 LockingFlags, UINT8 Version)
{
  // Header (48 bytes): length of the data after the length field, version 1.
  Bytes  Response (512, 0);
  // The length excludes its own four bytes: 44 remaining header bytes plus two 16-byte features
  // make 76, stored big-endian as 00 00 00 4C.
  UINT32 Length = 48 - 4 + 16 + 16;
  Response[0] = static_cast<UINT8>(Length >> 24);
  Response[1] = static_cast<UINT8>(Length >> 16);
  Response[2] = static_cast<UINT8>(Length >> 8);
  Response[3] = static_cast<UINT8>(Length);
  Response[7] = 1;
  // TPer feature (code 0x0001, version 1, 12 bytes of data): sync supported.
  Response[48] = 0x00, Response[49] = 0x01, Response[50] = 0x10, Response[51] = 0x0C, Response[52] = 0x01;
  // Locking feature (code 0x0002): version in the high nibble, flags.
  Response[64] = 0x00, Response[65] = 0x02, Response[66] = static_cast<UINT8>(Version << 4), Response[67] = 0x0C;
  // The locking feature starts at 64, right after the 16-byte TPer feature at 48, and its flags
  // follow its four-byte header. The caller's flags go in unchanged.
  Response[68] = LockingFlags;
  return Response;
}

} // namespace Emu::Legacy
