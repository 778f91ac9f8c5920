/** @file
  Whether this boot takes the fast boot path: no full boot requested, the
  fast boot flag set in extended CMOS, and the platform's boot path query
  not answering otherwise.
**/
#include "OptionVariableInternal.h"

#include <Protocol/BootPathQuery.h>

extern "C" {
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
extern EFI_GUID  gQzFullBootRequestMarkerGuid;
}

namespace BootOption {

namespace {

/// Extended CMOS byte holding the fast boot flag in bit 0 (set by the setup
/// pages from the Fast Boot setting).
constexpr UINT8  kFastBootCmosIndex = 0x6B;
constexpr UINT8  kFastBootCmosBit   = 0x01;

BOOLEAN
FullBootRequested (
  VOID
  )
{
  VOID  *Marker = nullptr;
  return (BOOLEAN)!EFI_ERROR (gBS->LocateProtocol (&gQzFullBootRequestMarkerGuid, nullptr, &Marker));
}

BOOLEAN
FastBootFlagSet (
  VOID
  )
{
  IoWrite8 (PcdGet16 (PcdQzExtCmosIndexPort), kFastBootCmosIndex);
  return (BOOLEAN)((IoRead8 (PcdGet16 (PcdQzExtCmosDataPort)) & kFastBootCmosBit) != 0);
}

/// FALSE only when the platform's query answers with a path other than fast.
BOOLEAN
BootPathAllowsFastBoot (
  VOID
  )
{
  QZ_BOOT_PATH_QUERY_PROTOCOL  *Query = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzBootPathQueryProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Query))) ||
      (Query == nullptr) || (Query->Query == nullptr))
  {
    return TRUE;
  }

  UINT32  Value = QZ_BOOT_PATH_QUERY_BOOT_PATH;
  if (EFI_ERROR (Query->Query (&Value))) {
    return TRUE;
  }

  return (BOOLEAN)(Value == QZ_BOOT_PATH_FAST);
}

} // namespace

BOOLEAN
FastBootActive (
  VOID
  )
{
  return (BOOLEAN)(!FullBootRequested () && FastBootFlagSet () && BootPathAllowsFastBoot ());
}

} // namespace BootOption
