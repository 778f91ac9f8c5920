/** @file
  The recovery mailbox in the legacy BIOS region: the request flag and the
  start LBA of the recovery partition, for the legacy BIOS that boots it.
  The region is unlocked through Legacy Region 2 for each access and locked
  again at once.
**/
#include "LegacyBootInternal.h"

extern "C" {
#include <Protocol/LegacyRegion2.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {

namespace {

/// The part of the legacy BIOS region unlocked around an access, from the
/// region base PcdQzLegacyMailboxRegionBase; the flag byte and the LBA
/// (UINT32, little-endian, unaligned) inside it.
constexpr UINT32  kMailboxRegionLength = 0x85;
constexpr UINT32  kMailboxFlagOffset   = 0x7A;
constexpr UINT32  kMailboxLbaOffset    = 0x7B;

UINTN
MailboxAddress (
  IN UINT32  Offset
  )
{
  return (UINTN)PcdGet32 (PcdQzLegacyMailboxRegionBase) + Offset;
}

/// The LBA, byte by byte (its address is not aligned).
UINT32
ReadMailboxLba (
  VOID
  )
{
  UINT32  Lba = 0;
  for (UINT32 Index = 0; Index < sizeof (UINT32); ++Index) {
    Lba |= (UINT32)MmioRead8 (MailboxAddress (kMailboxLbaOffset + Index)) << (8 * Index);
  }

  return Lba;
}

VOID
WriteMailboxLba (
  IN UINT32  Lba
  )
{
  for (UINT32 Index = 0; Index < sizeof (UINT32); ++Index) {
    MmioWrite8 (MailboxAddress (kMailboxLbaOffset + Index), (UINT8)(Lba >> (8 * Index)));
  }
}

VOID
ClearMailbox (
  VOID
  )
{
  WriteMailboxLba (kMailboxNoLba);
  MmioWrite8 (MailboxAddress (kMailboxFlagOffset), 0);
}

} // namespace

EFI_STATUS
SetRecoveryMailbox (
  IN UINT8   Operation,
  IN UINT32  Lba
  )
{
  EFI_LEGACY_REGION2_PROTOCOL  *Region = nullptr;
  EFI_STATUS                   Status  = gBS->LocateProtocol (&gEfiLegacyRegion2ProtocolGuid, nullptr,
                                           reinterpret_cast<VOID **>(&Region));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT32  Start       = PcdGet32 (PcdQzLegacyMailboxRegionBase);
  UINT32  Granularity = 0;
  Status = Region->UnLock (Region, Start, kMailboxRegionLength, &Granularity);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_STATUS  Result = EFI_SUCCESS;
  switch (static_cast<MailboxOperation>(Operation)) {
    case MailboxOperation::Clear:
      ClearMailbox ();
      break;
    case MailboxOperation::SetLba:
      WriteMailboxLba (Lba);
      break;
    case MailboxOperation::Arm:
      if (ReadMailboxLba () != kMailboxNoLba) {
        MmioWrite8 (MailboxAddress (kMailboxFlagOffset), 1);
      }

      break;
    default:
      //
      // An unknown request clears the mailbox; the region is locked again
      // like after every other access.
      //
      ClearMailbox ();
      Result = EFI_INVALID_PARAMETER;
      break;
  }

  Status = Region->Lock (Region, Start, kMailboxRegionLength, &Granularity);
  return EFI_ERROR (Result) ? Result : Status;
}

} // namespace BootOption
