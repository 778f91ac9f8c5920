/** @file
  Test application: the legacy boot option refresh and the recovery boot on
  OVMF with SeaBIOS's Compatibility Support Module.

  1. SeaBIOS lists AHCI disks in its BBS table from entry 17 on, in port
     order, without port numbers; the platform these services serve has its
     CSM put the SATA port in IBV1 (bit 4 set) and the port multiplier port
     in IBV2. The probe labels those entries that way (port n at entry
     17 + n, no port multiplier: 0xFFFF, as OVMF's Sata() nodes have it).
  2. Runs the legacy refresh through the hook slot and lists the legacy
     options of BootOrder ("QZ-LEGACY-OPTION Boot#### index=N [description]").
  3. With the word "recover": the recovery search ("QZ-RECOVERY found=1"),
     the mailbox as the legacy side reads it, then the recovery boot, which
     does not return when the legacy boot starts ("QZ-RECOVERY returned"
     otherwise).
**/
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace LegacyProbe {
namespace {

constexpr UINT16  kFirstCsmAhciEntry = 17;
constexpr UINT8   kMassStorageClass  = 0x01;

VOID
LabelAhciEntries (
  VOID
  )
{
  EFI_LEGACY_BIOS_PROTOCOL  *LegacyBios = nullptr;
  UINT16                    HddCount = 0, BbsCount = 0;
  HDD_INFO                  *Hdd   = nullptr;
  BBS_TABLE                 *Table = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios))) ||
      EFI_ERROR (LegacyBios->GetBbsInfo (LegacyBios, &HddCount, &Hdd, &BbsCount, &Table)))
  {
    Print (u"QZ-LEGACY no Legacy BIOS protocol\n"_s);
    return;
  }

  Print (u"QZ-LEGACY bbs-count=%u\n"_s, (UINTN)BbsCount);
  for (UINT16 Index = kFirstCsmAhciEntry; Index < BbsCount; ++Index) {
    BBS_TABLE  &Entry = Table[Index];
    if ((Entry.BootPriority == BBS_IGNORE_ENTRY) || (Entry.Class != kMassStorageClass) || (Entry.DeviceType != BBS_HARDDISK)) {
      continue;
    }

    Entry.IBV1 = 0x10 | (UINT32)(Index - kFirstCsmAhciEntry);
    Entry.IBV2 = 0xFFFF;
    Print (u"QZ-LEGACY entry=%u port=%u %02x/%02x/%x\n"_s, (UINTN)Index, (UINTN)(Index - kFirstCsmAhciEntry),
      (UINTN)Entry.Bus, (UINTN)Entry.Device, (UINTN)Entry.Function);
  }
}

VOID
ListLegacyOptions (
  VOID
  )
{
  UINTN                   Count   = 0;
  BootOption::LoadOption  *Options = BootOption::CollectBootOptions (&Count);
  for (UINTN Index = 0; Index < Count; ++Index) {
    BootOption::LoadOption  &Option = Options[Index];
    if ((DevicePathType (Option.FilePath) != BBS_DEVICE_PATH) || (Option.OptionalDataSize < 2)) {
      continue;
    }

    Print (u"QZ-LEGACY-OPTION Boot%04x index=%u trailer=%u [%s]\n"_s, (UINTN)Option.OptionNumber,
      (UINTN)ReadUnaligned16 (reinterpret_cast<UINT16 *>(Option.OptionalData)),
      (UINTN)(Option.TrailerSignature == BootOption::kOptionTrailerSignature), Option.Description);
  }

  BootOption::ReleaseLoadOptionList (Options, Count);
}

/// The device Mbr_OS_Recovery_Handle names ("QZ-RECOVERY disk=<path>").
VOID
PrintRecoveryDisk (
  VOID
  )
{
  UINT64  Handle = 0;
  UINTN   Size   = sizeof (Handle);
  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"Mbr_OS_Recovery_Handle"_s), &gQzPlatformVariableGuid, nullptr,
                   &Size, &Handle)))
  {
    return;
  }

  EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle ((EFI_HANDLE)(UINTN)Handle);
  Cxx::PoolPtr<CHAR16>      Text{ (Path == nullptr) ? nullptr : ConvertDevicePathToText (Path, FALSE, FALSE) };
  Print (u"QZ-RECOVERY disk=%s\n"_s, Text ? Text.Get () : u"?"_s);
}

BOOLEAN
HasWord (
  IN CONST CHAR16  *Word
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Image = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image))) ||
      (Image->LoadOptions == nullptr))
  {
    return FALSE;
  }

  UINTN   Chars = Image->LoadOptionsSize / sizeof (CHAR16);
  Cxx::PoolPtr<CHAR16>  Text{ AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)) };
  if (!Text) {
    return FALSE;
  }

  CopyMem (Text.Get (), Image->LoadOptions, Chars * sizeof (CHAR16));
  return (BOOLEAN)(StrStr (Text.Get (), Word) != nullptr);
}

} // namespace
} // namespace LegacyProbe

extern "C" EFI_STATUS EFIAPI
LegacyProbeMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace LegacyProbe;
  BootOption::BindLegacyBootDeviceOrder ();
  LabelAhciEntries ();
  BootOption::RefreshThroughLegacyHook ();
  ListLegacyOptions ();
  if (HasWord (u"recover"_s)) {
    BOOLEAN  Found = BootOption::DetectSystemRecovery ();
    Print (u"QZ-RECOVERY found=%u mailbox=%02x %02x%02x%02x%02x\n"_s, (UINTN)Found, (UINTN)MmioRead8 (0xF807A),
      (UINTN)MmioRead8 (0xF807E), (UINTN)MmioRead8 (0xF807D), (UINTN)MmioRead8 (0xF807C), (UINTN)MmioRead8 (0xF807B));
    PrintRecoveryDisk ();
    EFI_STATUS  Status = BootOption::StartSystemRecovery ();
    Print (u"QZ-RECOVERY returned %r\n"_s, Status);
  }

  return EFI_SUCCESS;
}
