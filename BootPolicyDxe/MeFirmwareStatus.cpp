/** @file
  ME firmware status messages: the status word of the ME host interface (or
  of the ME drivers' HOB while that function is hidden) decides which
  warnings the console shows, and a production-mode unlock request that the
  platform does not permit powers the machine off.
**/
#include "MeStatusAndDeviceHooks.h"

#include <Guid/MeAmtData.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/SecurityState.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <IndustryStandard/PciExpress21.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// The ME host interface (bus 0, device 0x16, function 0) in the PCI
/// Express configuration space: its device id and firmware status register.
constexpr UINTN  kHostInterfaceDeviceId = PCI_ECAM_ADDRESS (0, 0x16, 0, 0x02);
constexpr UINTN  kHostInterfaceStatus   = PCI_ECAM_ADDRESS (0, 0x16, 0, 0x40);

UINTN
HostInterfaceRegister (
  IN UINTN  Offset
  )
{
  return static_cast<UINTN>(FixedPcdGet64 (PcdQzPciExpressBaseAddress)) + Offset;
}

/// Bit 4 of the status word: the ME is not in its committed state.
constexpr UINT32  kNotCommitted = BIT4;

enum class OperationMode : UINT32 {
  SoftTemporaryDisable = 3,
  Unlock               = 4,
  HmrfpoEnable         = 5,
};

constexpr UINTN  kPowerOffDelayMicroseconds = 5000000;

/// The status word, or FALSE when there is no source: the host interface is
/// hidden and the ME drivers left no (long enough) status HOB.
BOOLEAN
ReadStatusWord (
  OUT UINT32  *Word
  )
{
  if (MmioRead16 (HostInterfaceRegister (kHostInterfaceDeviceId)) != 0xFFFF) {
    *Word = MmioRead32 (HostInterfaceRegister (kHostInterfaceStatus));
    return TRUE;
  }

  VOID  *Hob = GetFirstGuidHob (&gQzMeFirmwareStatusHobGuid);
  if ((Hob == nullptr) || (GET_GUID_HOB_DATA_SIZE (Hob) < sizeof (UINT32))) {
    return FALSE;
  }

  CopyMem (Word, GET_GUID_HOB_DATA (Hob), sizeof (UINT32));
  return TRUE;
}

VOID
Print (
  IN CONST CHAR16  *Text
  )
{
  gST->ConOut->OutputString (gST->ConOut, const_cast<CHAR16 *>(Text));
}

/// TRUE when the platform permits an ME unlock.
BOOLEAN
UnlockPermitted (
  VOID
  )
{
  QZ_SECURITY_STATE_PROTOCOL  *State = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzSecurityStateProtocolGuid, nullptr, reinterpret_cast<VOID **>(&State)))
      || (State == nullptr) || (State->GetSecurityState == nullptr))
  {
    return FALSE;
  }

  return State->GetSecurityState () != 0;
}

} // namespace

EFI_STATUS
ShowMeFirmwareStatus (
  VOID
  )
{
  UINT32  Word = 0;
  if (!ReadStatusWord (&Word) || (Word == 0)) {
    return EFI_NOT_FOUND;
  }

  UINT32         State     = Word & 0xF;
  UINT32         Error     = (Word >> 12) & 0xF;
  OperationMode  Mode      = static_cast<OperationMode>((Word >> 16) & 0xF);
  BOOLEAN        Committed = (Word & kNotCommitted) == 0;

  //
  // Unlock mode excuses the uncommitted state, and so does the state 4 /
  // error 2 / mode 2 combination.
  //
  if (!Committed && (Mode != OperationMode::Unlock)
      && !((State == 4) && (Error == 2) && (static_cast<UINT32>(Mode) == 2)))
  {
    Print (u"WARNING!! - Machine is not in committed state!\r"_s);
  }

  switch (Mode) {
    case OperationMode::SoftTemporaryDisable:
      Print (u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r"_s);
      break;

    case OperationMode::HmrfpoEnable:
      Print (u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r"_s);
      break;

    case OperationMode::Unlock:
      if (!UnlockPermitted ()) {
        Print (u"ME Unlock is forbidden in production mode.\r"_s);
        gBS->Stall (kPowerOffDelayMicroseconds);
        gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
        break;
      }

      Print (Committed
        ? u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r"_s
        : u"Asserted HDA_SDO.\r"_s);
      break;

    default:
      break;
  }

  return EFI_NOT_FOUND;
}

} // namespace BootPolicy
