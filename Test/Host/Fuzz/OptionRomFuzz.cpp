/** @file
  Legacy PCI option ROM images in the firmware volume. Input mapping: bytes
  0..3 are the vendor and device id of one PCI function (little-endian, as
  in its configuration space), the rest is the raw section of the first
  option ROM file. A compatibility module stand-in shadows what it is given
  as the CSM does: it copies the size the image's header states (byte 2,
  in 512-byte blocks).

  Checks: an image is shadowed only for that function, and only one that
  holds the size its header states; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>

#include "MeStatusAndDeviceHooks.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LegacyBios.h>
}

namespace {

Emu::Bytes  gRom;
EFI_HANDLE  gFunction;
size_t      gShadowed;

EFI_STATUS EFIAPI
ReadRawSection (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType,
                UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus)
{
  if (!CompareGuid (NameGuid, &gQzOptionRomImage0FileGuid) || (SectionType != EFI_SECTION_RAW) || (SectionInstance != 0)) {
    return EFI_NOT_FOUND;
  }

  *Buffer = AllocatePool (gRom.size ());
  if ((*Buffer != nullptr) && !gRom.empty ()) {
    CopyMem (*Buffer, gRom.data (), gRom.size ());
  }


  *BufferSize           = gRom.size ();
  *AuthenticationStatus = 0;
  return (*Buffer == nullptr) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
InstallPciRom (EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE Handle, VOID **Image, UINTN *Flags, UINT8 *, UINT8 *, VOID **, UINT32 *)
{
  Fuzz::Check (Handle == gFunction, "a ROM image shadowed for another handle");
  Fuzz::Check (Image != nullptr && *Image != nullptr, "a firmware ROM shadowed without its image");
  const auto  *Rom  = static_cast<const UINT8 *>(*Image);
  Emu::Bytes  Shadow (Rom, Rom + Rom[2] * 512u);
  gShadowed = Shadow.size ();
  FreePool (*Image);
  *Flags = 0;
  return EFI_SUCCESS;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  Emu::Bytes   Ids = In.Bytes (4);
  Ids.resize (4);
  gRom      = In.Rest ();
  gShadowed = 0;

  EFI_FIRMWARE_VOLUME2_PROTOCOL  Volume{};
  Volume.ReadSection = ReadRawSection;
  EFI_LEGACY_BIOS_PROTOCOL  LegacyBios{};
  LegacyBios.InstallPciRom = InstallPciRom;

  Fuzz::OnFreshPlatform ([&] {
    Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &Volume,
                          Emu::AddDevicePathHandle (u"Fv(11111111-2222-3333-4444-555555555555)"));
    auto  &Function = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x19,0x0)", 0x02, 0x00, 0);
    std::copy (Ids.begin (), Ids.end (), Function.Config.begin ());
    gFunction = Function.Handle;
    Emu::InstallProtocol (gEfiLegacyBiosProtocolGuid, &LegacyBios);
    BootPolicy::InstallFirmwareOptionRoms (TRUE);
    Fuzz::Check (gShadowed <= gRom.size (), "shadowed an image that does not hold the size its header states");
  });
  Emu::Devices::Reset ();
  return 0;
}
