/** @file
  Steps of a boot from an encrypted disk: the platform's encrypted-boot
  state is set while the image runs, and on a fast boot the USB host
  controllers are connected once so that the disk's unlock prompt has a
  keyboard.
**/
#include "BootAttemptInternal.h"

#include <Protocol/EncryptedBootState.h>

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Protocol/PciIo.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
// Wraps the run of an image in a platform state change and, separately, connects USB hosts.
// EnterEncryptedBootState notes in the caller's EncryptedBootState the value it found; the same
// record must go to LeaveEncryptedBootState afterwards, which writes that value back.
// ConnectUsbHostsForEncryptedDisk shares only the disk test with this pair and keeps its success
// in a platform flag.
extern EFI_GUID  gQzManufacturingVariableGuid;
}

namespace BootOption {

namespace {

constexpr const CHAR16  *kFactoryConfigFlagsName = u"FactoryConfigFlags"_s;
/// Byte of FactoryConfigFlags that enables the encrypted-boot state step.
constexpr UINTN  kEncryptedBootStateFlag = 19;

BOOLEAN
FactoryEnablesEncryptedBootState (
  VOID
  )
{
  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Flags{ReadWholeVariable (kFactoryConfigFlagsName, &gQzManufacturingVariableGuid, &Size)};

  // Byte 19 exists only from a size of 20 on; a missing or shorter variable reads as disabled.
  return (BOOLEAN)(Flags && (Size > kEncryptedBootStateFlag) && (Flags.Get ()[kEncryptedBootStateFlag] != 0));
}

QZ_ENCRYPTED_BOOT_STATE_PROTOCOL *
LocateEncryptedBootState (
  VOID
  )
{
  QZ_ENCRYPTED_BOOT_STATE_PROTOCOL  *State = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzEncryptedBootStateProtocolGuid, nullptr, reinterpret_cast<VOID **>(&State)))) {
    return nullptr;
  }

  return State;
}

} // namespace

VOID
EnterEncryptedBootState (
  IN  CONST LoadOption    *Option,
  OUT EncryptedBootState  *State
  )
{
  *State = EncryptedBootState{};
  if (!OptionTargetsEncryptedDisk (Option) || !FactoryEnablesEncryptedBootState () ||
      !GetPlatformBool (PlatformBool::EncryptedDiskState))
  {
    return;
  }

  // Active says that the conditions held, even if the platform offers no protocol; Held says that
  // Value can be given back.
  State->Active = TRUE;
  QZ_ENCRYPTED_BOOT_STATE_PROTOCOL  *Platform = LocateEncryptedBootState ();
  if ((Platform == nullptr) || (Platform->Get == nullptr) || (Platform->Set == nullptr)) {
    return;
  }

  if (EFI_ERROR (Platform->Get (&State->Value))) {
    //
    // Without the value it had, the state is left as it is: it could not be
    // given back.
    //
    return;
  }

  // Set before the new state is written and whatever that call returns, so the old value is
  // restored in either case.
  State->Held = TRUE;
  UINT32  Booting = QZ_ENCRYPTED_BOOT_STATE_BOOTING;
  Platform->Set (&Booting);
}

VOID
LeaveEncryptedBootState (
  IN CONST EncryptedBootState  &State
  )
{
  if (!State.Active || !State.Held) {
    return;
  }

  // Located anew, because the record carries the value but no protocol pointer.
  QZ_ENCRYPTED_BOOT_STATE_PROTOCOL  *Platform = LocateEncryptedBootState ();
  if ((Platform != nullptr) && (Platform->Set != nullptr)) {
    UINT32  Value = State.Value;
    Platform->Set (&Value);
  }
}

EFI_STATUS
ConnectAllUsbHostControllers (
  VOID
  )
{
  UINTN       Count   = 0;
  EFI_HANDLE  *Buffer = nullptr;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Buffer);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<EFI_HANDLE>  Handles{Buffer};
  // Keeps the last failure while the loop goes on, so one bad controller does not stop the others
  // from being connected. Finding no USB controller is a success.
  EFI_STATUS                Result = EFI_SUCCESS;

  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_PCI_IO_PROTOCOL  *PciIo = nullptr;
    Status = gBS->HandleProtocol (Handles.Get ()[Index], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo));
    if (EFI_ERROR (Status) || (PciIo == nullptr)) {
      Result = EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
      continue;
    }

    PCI_TYPE00  Config;
    // The three bytes run from interface to base class: an xHCI controller reads 30 03 0C. The
    // interface byte is not compared, so other USB host types pass too.
    Status = PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof (Config.Hdr.ClassCode),
                       Config.Hdr.ClassCode);
    if (EFI_ERROR (Status)) {
      Result = Status;
      continue;
    }

    if ((Config.Hdr.ClassCode[2] != PCI_CLASS_SERIAL) || (Config.Hdr.ClassCode[1] != PCI_CLASS_SERIAL_USB)) {
      continue;
    }

    // Connects recursively, so that devices below the controller, such as a keyboard, get their
    // drivers as well.
    Status = gBS->ConnectController (Handles.Get ()[Index], nullptr, nullptr, TRUE);
    if (EFI_ERROR (Status)) {
      Result = Status;
    }
  }

  return Result;
}

VOID
ConnectUsbHostsForEncryptedDisk (
  IN CONST LoadOption  *Option
  )
{
  if (!OptionTargetsEncryptedDisk (Option) || !FastBootActive () || GetPlatformBool (PlatformBool::UsbHostsConnected)) {
    return;
  }

  // After any failure the flag stays clear, and a later call tries all the controllers again.
  if (!EFI_ERROR (ConnectAllUsbHostControllers ())) {
    SetPlatformBool (PlatformBool::UsbHostsConnected, TRUE);
  }
}

} // namespace BootOption
