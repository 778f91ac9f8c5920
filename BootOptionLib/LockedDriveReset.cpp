/** @file
  The cold reset a recovery boot makes once when a self-encrypting drive has
  locking enabled (the drive is unlocked again by the platform on the way
  back), and the marker that carries the recovery request across it.
**/
#include "LegacyBootInternal.h"
#include "BootAttemptInternal.h"

extern "C" {
#include <Protocol/StorageSecurityCommand.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// The TCG Level 0 Discovery request: security protocol 1, ComID 0x0001 in
/// big-endian order.
constexpr UINT8   kTcgSecurityProtocol   = 1;
constexpr UINT16  kLevel0DiscoveryComId  = 0x0100;
constexpr UINT64  kDiscoveryTimeout      = 0x1000000;   ///< 100 ns units
constexpr UINTN   kDiscoverySize         = 512;

/// The second feature descriptor (after the 48-byte header and the 16-byte
/// TPer descriptor): its version nibble and its flags byte.
constexpr UINTN  kLockingVersionOffset = 66;
constexpr UINTN  kLockingFlagsOffset   = 68;
constexpr UINT8  kLockingVersion1      = 0x10;
constexpr UINT8  kLockingSupported     = 0x01;
constexpr UINT8  kLockingEnabled       = 0x02;

BOOLEAN
ShowsLockingEnabled (
  IN CONST UINT8  *Discovery
  )
{
  return (BOOLEAN)(((Discovery[kLockingVersionOffset] & 0xF0) == kLockingVersion1) &&
                   ((Discovery[kLockingFlagsOffset] & (kLockingSupported | kLockingEnabled)) ==
                    (kLockingSupported | kLockingEnabled)));
}

/// Asks every drive for its Level 0 Discovery; the last drive that answers
/// decides.
BOOLEAN
LockedDrivePresent (
  VOID
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Handles = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiStorageSecurityCommandProtocolGuid, nullptr, &Count, &Handles))) {
    return FALSE;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Owner{ Handles };
  Cxx::PoolPtr<UINT8>       Discovery{ AllocatePool (kDiscoverySize) };
  BOOLEAN                   Locked = FALSE;
  for (UINTN Index = 0; (Index < Count) && Discovery; ++Index) {
    EFI_STORAGE_SECURITY_COMMAND_PROTOCOL  *Security = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiStorageSecurityCommandProtocolGuid,
                     reinterpret_cast<VOID **>(&Security))))
    {
      continue;
    }

    ZeroMem (Discovery.Get (), kDiscoverySize);
    UINTN  Received = 0;
    if (!EFI_ERROR (Security->ReceiveData (Security, 0, kDiscoveryTimeout, kTcgSecurityProtocol, kLevel0DiscoveryComId,
                      kDiscoverySize, Discovery.Get (), &Received)))
    {
      Locked = ShowsLockingEnabled (Discovery.Get ());
    }
  }

  return Locked;
}

} // namespace

BOOLEAN
ColdResetMarkerPresent (
  VOID
  )
{
  UINT8       Value      = 0;
  UINTN       Size       = sizeof (Value);
  UINT32      Attributes = 0;
  EFI_STATUS  Status     = gRT->GetVariable (const_cast<CHAR16 *>(kColdResetMarkerName), &gQzPlatformVariableGuid,
                             &Attributes, &Size, &Value);
  return (BOOLEAN)(!EFI_ERROR (Status) && (Attributes == kColdResetMarkerAttributes));
}

VOID
ResetForLockedDrive (
  VOID
  )
{
  if (ColdResetMarkerPresent ()) {
    //
    // The reset has been made: the request goes on in this boot. The marker
    // goes also when the locked drive has gone meanwhile, or every later
    // search would start a recovery boot.
    //
    gRT->SetVariable (const_cast<CHAR16 *>(kColdResetMarkerName), &gQzPlatformVariableGuid, 0, 0, nullptr);
    return;
  }

  if (!LockedDrivePresent () || GetPlatformBool (PlatformBool::SkipLockedDriveReset)) {
    return;
  }

  //
  // Without the marker the request would be lost in the reset: no reset then.
  //
  UINT8  Marker = 0;
  if (EFI_ERROR (gRT->SetVariable (const_cast<CHAR16 *>(kColdResetMarkerName), &gQzPlatformVariableGuid,
                   kColdResetMarkerAttributes, sizeof (Marker), &Marker)))
  {
    return;
  }

  gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

} // namespace BootOption
