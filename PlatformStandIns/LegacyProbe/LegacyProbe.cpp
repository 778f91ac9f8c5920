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
  3. With the word "locked" first: a stand-in self-encrypting drive whose
     Storage Security Command answers a TCG Level 0 Discovery with locking
     supported and enabled.
  4. With the word "detect" or "recover": the recovery search
     ("QZ-RECOVERY found=1"), which carries out a request pending across a
     cold reset, and the mailbox as the legacy side reads it; with
     "recover" then the recovery boot, which does not return when a boot
     starts ("QZ-RECOVERY returned" otherwise). "QZ-MARKER present=0/1"
     tells whether F11ColdReset is there, before and after.
**/
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/StorageSecurityCommand.h>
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

/// The stand-in drive's answer: a 48-byte header, the TPer feature, the
/// locking feature (version 1) with locking supported and enabled.
EFI_STATUS
EFIAPI
AnswerLockedDrive (
  IN  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL  *This,
  IN  UINT32                                 MediaId,
  IN  UINT64                                 Timeout,
  IN  UINT8                                  SecurityProtocolId,
  IN  UINT16                                 SecurityProtocolSpecificData,
  IN  UINTN                                  PayloadBufferSize,
  OUT VOID                                   *PayloadBuffer,
  OUT UINTN                                  *PayloadTransferSize
  )
{
  if ((SecurityProtocolId != 1) || (SecurityProtocolSpecificData != 0x0100) || (PayloadBufferSize < 512)) {
    return EFI_UNSUPPORTED;
  }

  UINT8  *Answer = static_cast<UINT8 *>(PayloadBuffer);
  ZeroMem (Answer, 512);
  Answer[3]  = 76;                                          // length after this field
  Answer[7]  = 1;                                           // version
  Answer[49] = 0x01, Answer[50] = 0x10, Answer[51] = 0x0C;  // TPer feature
  Answer[65] = 0x02, Answer[66] = 0x10, Answer[67] = 0x0C;  // locking feature
  Answer[68] = 0x03;                                        // supported, enabled
  *PayloadTransferSize = 512;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
RefuseSend (
  IN EFI_STORAGE_SECURITY_COMMAND_PROTOCOL  *This,
  IN UINT32                                 MediaId,
  IN UINT64                                 Timeout,
  IN UINT8                                  SecurityProtocolId,
  IN UINT16                                 SecurityProtocolSpecificData,
  IN UINTN                                  PayloadBufferSize,
  IN VOID                                   *PayloadBuffer
  )
{
  return EFI_UNSUPPORTED;
}

constinit EFI_STORAGE_SECURITY_COMMAND_PROTOCOL  mLockedDrive = { AnswerLockedDrive, RefuseSend };

VOID
PrintMarker (
  VOID
  )
{
  UINT8  Value = 0;
  UINTN  Size  = sizeof (Value);
  Print (u"QZ-MARKER present=%u\n"_s, (UINTN)!EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"F11ColdReset"_s),
                                                           &gQzPlatformVariableGuid, nullptr, &Size, &Value)));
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
  if (HasWord (u"locked"_s)) {
    EFI_HANDLE  Drive = nullptr;
    gBS->InstallProtocolInterface (&Drive, &gEfiStorageSecurityCommandProtocolGuid, EFI_NATIVE_INTERFACE, &mLockedDrive);
  }

  if (HasWord (u"detect"_s) || HasWord (u"recover"_s)) {
    PrintMarker ();
    BOOLEAN  Found = BootOption::DetectSystemRecovery ();
    Print (u"QZ-RECOVERY found=%u mailbox=%02x %02x%02x%02x%02x\n"_s, (UINTN)Found, (UINTN)MmioRead8 (0xF807A),
      (UINTN)MmioRead8 (0xF807E), (UINTN)MmioRead8 (0xF807D), (UINTN)MmioRead8 (0xF807C), (UINTN)MmioRead8 (0xF807B));
    PrintRecoveryDisk ();
    PrintMarker ();
  }

  if (HasWord (u"recover"_s)) {
    EFI_STATUS  Status = BootOption::StartSystemRecovery ();
    Print (u"QZ-RECOVERY returned %r\n"_s, Status);
  }

  return EFI_SUCCESS;
}
