/** @file
  Test application: plays the platform boot manager's part around the boot
  option refresh and the boot attempt.

  1. Takes out of BootOrder the automatic options the firmware's own boot
     manager made at this boot (optional data exactly the automatic-option
     tag, no trailer of this system): the platform these drivers serve
     makes none, and the refresh would otherwise drop them anew at every
     boot ("QZ-FIRMWARE-OPTION" lines; not recorded). The command line
     word "as-found" skips this step, to see the store as that boot
     manager left it.
  2. Calls the hook record's remote request dispatch, which
     refreshes the boot options when a remote boot is requested while the
     full boot request marker is installed, recording the variable writes
     ("QZ-WRITE refresh ..." and "QZ-WRITES refresh ...").
  3. Lists the BootOrder options ("QZ-OPTION" lines).
  4. Boots the first USB option of this system with BootLoadOption,
     recording the writes again ("attempt" window), and prints the result
     and whether BootCurrent is left ("QZ-ATTEMPT").
**/
#include "VariableWriteRecorder.h"

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/PlatformBootManagerHook.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootAttemptProbe {
namespace {

/// Optional data of automatically created options (the firmware's own boot
/// manager uses the same tag).
inline constexpr EFI_GUID  kAutoCreatedOptionTag =
{ 0x8108AC4E, 0x9F11, 0x4D59, { 0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2 } };

/// BootOrder as a new buffer (caller frees), or NULL with *Count 0.
UINT16 *
ReadBootOrder (
  OUT UINTN  *Count
  )
{
  UINTN  Size   = 0;
  auto   *Order = static_cast<UINT16 *>(BootOption::ReadWholeVariable (u"BootOrder"_s, &gEfiGlobalVariableGuid, &Size));

  *Count = (Order != nullptr) ? Size / sizeof (UINT16) : 0;
  return Order;
}

/// TRUE when the stored Boot#### ends with this system's trailer.
BOOLEAN
HasTrailer (
  IN UINT16  Number
  )
{
  CHAR16  Name[16];
  UnicodeSPrint (Name, sizeof (Name), u"Boot%04X"_s, Number);
  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Data{static_cast<UINT8 *>(BootOption::ReadWholeVariable (Name, &gEfiGlobalVariableGuid, &Size))};

  return Data && (Size >= sizeof (BootOption::OptionTrailer)) &&
         (ReadUnaligned32 (reinterpret_cast<CONST UINT32 *>(Data.Get () + Size - sizeof (UINT32))) == BootOption::kOptionTrailerSignature);
}

BOOLEAN
IsFirmwareAutomaticOption (
  IN CONST BootOption::LoadOption  &Option
  )
{
  return (Option.OptionalDataSize == sizeof (EFI_GUID)) && (Option.OptionalData != nullptr) &&
         CompareGuid (reinterpret_cast<CONST EFI_GUID *>(Option.OptionalData), &kAutoCreatedOptionTag) &&
         !HasTrailer (static_cast<UINT16>(Option.OptionNumber));
}

/// The probe's first part: the firmware boot manager's automatic options leave BootOrder.
EFI_STATUS
SetAsideFirmwareOptions (
  VOID
  )
{
  UINTN                 Count = 0;
  Cxx::PoolPtr<UINT16>  Order{ReadBootOrder (&Count)};
  if (!Order) {
    return EFI_NOT_FOUND;
  }

  UINTN  Kept = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    BootOption::LoadOption  Option{};
    BOOLEAN                 Drop = FALSE;
    if (!EFI_ERROR (BootOption::ReadBootOptionByNumber (Order.Get ()[Index], &Option))) {
      Drop = IsFirmwareAutomaticOption (Option);
      if (Drop) {
        Print (u"QZ-FIRMWARE-OPTION Boot%04X [%s] leaves BootOrder\n"_s, Order.Get ()[Index], Option.Description);
      }

      BootOption::ReleaseLoadOption (&Option);
    }

    if (!Drop) {
      Order.Get ()[Kept++] = Order.Get ()[Index];
    }
  }

  if (Kept == Count) {
    return EFI_SUCCESS;
  }

  return gRT->SetVariable (
                const_cast<CHAR16 *>(u"BootOrder"_s),
                &gEfiGlobalVariableGuid,
                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                Kept * sizeof (UINT16),
                Order.Get ()
                );
}

/// The hook record's remote request dispatch, with the writes recorded.
EFI_STATUS
RunRemoteRequestDispatch (
  IN EFI_HANDLE  OwnImage
  )
{
  QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook   = nullptr;
  EFI_STATUS                     Status  = gBS->LocateProtocol (&gQzPlatformBootManagerHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hook));
  if (EFI_ERROR (Status) || (Hook == nullptr) || (Hook->RemoteRequestDispatch == nullptr)) {
    Print (u"QZ-DISPATCH no hook record callback: %r\n"_s, EFI_ERROR (Status) ? Status : EFI_NOT_READY);
    return EFI_ERROR (Status) ? Status : EFI_NOT_READY;
  }

  VOID  *Marker = nullptr;
  Print (
    u"QZ-MARKER %a\n"_s,
    EFI_ERROR (gBS->LocateProtocol (&gQzFullBootRequestMarkerGuid, nullptr, &Marker)) ? "absent" : "installed"
    );

  StartRecordingWrites ();
  Status = Hook->RemoteRequestDispatch ();
  StopRecordingWrites ();
  Print (u"QZ-DISPATCH %r\n"_s, Status);
  PrintRecordedWrites (u"refresh"_s, OwnImage);
  return Status;
}

/// Its third part: the BootOrder options; returns the number of the first USB
/// option carrying this system's trailer, or LOAD_OPTION_UNASSIGNED.
UINT64
ListBootOptions (
  VOID
  )
{
  UINT64                UsbOption = BootOption::LOAD_OPTION_UNASSIGNED;
  UINTN                 Count     = 0;
  Cxx::PoolPtr<UINT16>  Order{ReadBootOrder (&Count)};

  for (UINTN Index = 0; Order && (Index < Count); ++Index) {
    UINT16                  Number = Order.Get ()[Index];
    BootOption::LoadOption  Option{};
    if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
      Print (u"QZ-OPTION Boot%04X unreadable\n"_s, Number);
      continue;
    }

    BOOLEAN                                 Trailer = HasTrailer (Number);
    Cxx::PoolPtr<CHAR16>                    Path{ConvertDevicePathToText (Option.FilePath, FALSE, FALSE)};
    BOOLEAN                                 Tagged  = (Option.OptionalDataSize == sizeof (EFI_GUID)) && (Option.OptionalData != nullptr) &&
                                                      CompareGuid (reinterpret_cast<CONST EFI_GUID *>(Option.OptionalData), &kAutoCreatedOptionTag);
    Print (
      u"QZ-OPTION Boot%04X flags=%u trailer=%u attr=0x%X tag=%u [%s] %s\n"_s,
      Number,
      Trailer ? Option.VendorFlags : 0,
      Trailer ? 1 : 0,
      Option.Attributes,
      Tagged ? 1 : 0,
      Option.Description,
      Path ? Path.Get () : u"?"_s
      );
    if (Trailer && (UsbOption == BootOption::LOAD_OPTION_UNASSIGNED) && BootOption::IsUsbOption (&Option)) {
      UsbOption = Number;
    }

    BootOption::ReleaseLoadOption (&Option);
  }

  return UsbOption;
}

BOOLEAN
BootCurrentExists (
  VOID
  )
{
  UINT8  Probe[2];
  UINTN  Size = 0;

  EFI_STATUS  Status = gRT->GetVariable (const_cast<CHAR16 *>(u"BootCurrent"_s), &gEfiGlobalVariableGuid, nullptr, &Size, Probe);
  return Status != EFI_NOT_FOUND;
}

/// Its fourth part: the boot attempt of the USB option, with the writes recorded.
EFI_STATUS
BootUsbOption (
  IN UINT64      Number,
  IN EFI_HANDLE  OwnImage
  )
{
  if (Number == BootOption::LOAD_OPTION_UNASSIGNED) {
    Print (u"QZ-ATTEMPT no USB option of this system\n"_s);
    return EFI_NOT_FOUND;
  }

  BootOption::LoadOption  Option{};
  EFI_STATUS              Status = BootOption::ReadBootOptionByNumber (static_cast<UINT16>(Number), &Option);
  if (EFI_ERROR (Status)) {
    Print (u"QZ-ATTEMPT Boot%04X unreadable: %r\n"_s, static_cast<UINT16>(Number), Status);
    return Status;
  }

  Print (u"QZ-ATTEMPT-START Boot%04X [%s]\n"_s, static_cast<UINT16>(Number), Option.Description);
  StartRecordingWrites ();
  EFI_STATUS  Cleared = BootOption::BootLoadOption (&Option);
  StopRecordingWrites ();
  Print (
    u"QZ-ATTEMPT Boot%04X status=%r returned=%r bootcurrent=%a\n"_s,
    static_cast<UINT16>(Number),
    Option.Status,
    Cleared,
    BootCurrentExists () ? "present" : "absent"
    );
  PrintRecordedWrites (u"attempt"_s, OwnImage);

  if (Option.ExitData != nullptr) {
    FreePool (Option.ExitData);
    Option.ExitData = nullptr;
  }

  BootOption::ReleaseLoadOption (&Option);
  return EFI_SUCCESS;
}

/// TRUE when the shell's command line holds Word as a separate word.
BOOLEAN
CommandLineHas (
  IN EFI_HANDLE    ImageHandle,
  IN CONST CHAR16  *Word
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Image = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image))) ||
      (Image == nullptr) || (Image->LoadOptions == nullptr))
  {
    return FALSE;
  }

  CONST CHAR16  *Line      = static_cast<CONST CHAR16 *>(Image->LoadOptions);
  UINTN         Length     = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN         WordLength = StrLen (Word);
  for (UINTN Start = 0; Start < Length;) {
    UINTN  End = Start;
    while ((End < Length) && (Line[End] != u' ') && (Line[End] != 0)) {
      ++End;
    }

    if ((End - Start == WordLength) && (CompareMem (Line + Start, Word, WordLength * sizeof (CHAR16)) == 0)) {
      return TRUE;
    }

    Start = End + 1;
  }

  return FALSE;
}

} // namespace
} // namespace BootAttemptProbe

extern "C"
EFI_STATUS
EFIAPI
BootAttemptProbeMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace BootAttemptProbe;

  if (!CommandLineHas (ImageHandle, u"as-found"_s)) {
    EFI_STATUS  Status = SetAsideFirmwareOptions ();
    if (EFI_ERROR (Status)) {
      Print (u"QZ-FIRMWARE-OPTION BootOrder not rewritten: %r\n"_s, Status);
    }
  }

  RunRemoteRequestDispatch (ImageHandle);
  UINT64  UsbOption = ListBootOptions ();
  return BootUsbOption (UsbOption, ImageHandle);
}
