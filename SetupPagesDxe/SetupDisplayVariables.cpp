/** @file
  The volatile condition variables of the setup forms: PlatformSupport,
  SetupMiscMemFlags, SetupMemFlags and SecurtiyMemFlags written at entry,
  the display switches cleared at entry, and the PlatformSupport refresh at
  end of DXE.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SetupVariableCatalogue.h"
#include <Library/BootOptionLib.h>

extern "C" {
#include <Protocol/SecurityState.h>
#include <Guid/SetupSmmMessages.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseMemoryLib.h>
}

#include <cstddef>

namespace SetupPages {
namespace {

using PlatformSupport = QZ_SETUP_STORE_PlatformSupport;

// Publishes platform facts as volatile variables that the setup forms use as conditions. At entry,
// WritePlatformSupport maps platform information bytes into the PlatformSupport layout, and the
// neighbouring functions write the memory flags and clear the display switches. At end of DXE,
// EndOfDxeHandler reads PlatformSupport back and refreshes two of its bytes. The mapping tables
// depend on the byte offsets, hence the layout assertions. Writes go through WriteFlags, whose
// callers ignore the status.
static_assert (offsetof (PlatformSupport, MePresent) == 7);
static_assert (offsetof (PlatformSupport, EcFirmware) == 16);
static_assert (offsetof (PlatformSupport, ClearPasswordJumperSupported) == 27);
static_assert (offsetof (PlatformSupport, UsbBootHidden) == 32);
static_assert (offsetof (PlatformSupport, CdRomBootPresent) == 37);
// The total size counts as well: it sets the length of gModule.PlatformSupportImage and the
// smallest stored size EndOfDxeHandler accepts.
static_assert (sizeof (PlatformSupport) == 39);

/// A byte of PlatformSupport taken from a byte of the platform information.
struct ByteSource {
  // Target is an offset in PlatformSupport, Source an index into the GetPlatformInfo buffer. The
  // two orders differ: source byte 8 lands at offset 7 (MePresent), source byte 30 at offset 37
  // (CdRomBootPresent).
  UINT8  Target;
  UINT8  Source;
};

// Narrows the offset to the UINT8 of ByteSource, which fits because the structure has 39 bytes.
// For array fields the tables add the element number to the result.
#define QZ_PS_(Field)  static_cast<UINT8>(offsetof (PlatformSupport, Field))

/// PlatformSupport bytes filled at entry from GetPlatformInfo.
constexpr ByteSource  kEntryBytes[] = {
  { QZ_PS_ (PrimaryBatteryPresent),       6 },
  { QZ_PS_ (SecondaryBatteryPresent),     7 },
  { QZ_PS_ (MePresent),                   8 },
  { QZ_PS_ (PlatformInfo0),               0 },
  { QZ_PS_ (PlatformInfo1),               1 },
  { QZ_PS_ (PlatformInfo2),               2 },
  { QZ_PS_ (PlatformInfo3),               3 },
  { QZ_PS_ (PlatformInfo4),               4 },
  { QZ_PS_ (PlatformInfo5),               5 },
  { QZ_PS_ (EcFirmware),                  9 },
  { QZ_PS_ (RaidSupported),               10 },
  { QZ_PS_ (SerialPortPresent) + 0,       11 },
  { QZ_PS_ (SerialPortPresent) + 1,       12 },
  { QZ_PS_ (SerialPortPresent) + 2,       13 },
  { QZ_PS_ (SerialPortPresent) + 3,       14 },
  { QZ_PS_ (ParallelPortPresent) + 0,     15 },
  { QZ_PS_ (ParallelPortPresent) + 1,     16 },
  { QZ_PS_ (TpmFormVisible),              17 },
  { QZ_PS_ (TpmChangeable),               18 },
  { QZ_PS_ (MacAddress2Present),          19 },
  { QZ_PS_ (PlatformInfo20) + 0,          20 },
  { QZ_PS_ (PlatformInfo20) + 1,          21 },
  { QZ_PS_ (PlatformInfo20) + 2,          22 },
  { QZ_PS_ (MacAddress1Present),          23 },
  { QZ_PS_ (PlatformInfo25) + 0,          25 },
  { QZ_PS_ (PlatformInfo25) + 1,          26 },
  { QZ_PS_ (PlatformInfo25) + 2,          27 },
  { QZ_PS_ (DustFilterPresent),           29 },
  { QZ_PS_ (CdRomBootPresent),            30 },
  { QZ_PS_ (PanelPresent),                31 },
};

/// PlatformSupport bytes refreshed at end of DXE.
constexpr ByteSource  kEndOfDxeBytes[] = {
  { QZ_PS_ (UsbBootHidden),    24 },
  { QZ_PS_ (CdRomBootPresent), 30 },
};

#undef QZ_PS_

/// Writes a volatile setup variable under the platform vendor GUID.
EFI_STATUS
WriteFlags (
  SetupVariableId  Id,
  UINTN            Size,
  const VOID       *Data
  )
{
  // Name and GUID come from the catalogue row, but the size is the caller's, so Data must hold at
  // least Size bytes.
  const SetupVariable  &Row = Catalogued (Id);

  //
  // Not retried: the forms then read the condition bytes as missing.
  //
  return WriteOwnVariable (Row.Name, Row.Guid, QZ_SETUP_VOLATILE_ATTRIBUTES, Size, Data);
}

// Takes the size from the structure type, so a caller passing a whole layout cannot give a length
// that disagrees with it.
template <typename Layout>
EFI_STATUS
WriteFlags (
  SetupVariableId  Id,
  const Layout     &Data
  )
{
  static_assert (sizeof (Layout) <= 0xFFFF);
  return WriteFlags (Id, sizeof (Data), &Data);
}

} // namespace

EFI_STATUS
GetPlatformInfo (
  OUT UINT8  (&Buffer)[QZ_PLATFORM_INFO_SIZE]
  )
{
  // The protocol is searched until found once, then reused. The reference parameter makes the
  // compiler reject a buffer of any other size.
  if (gModule.PlatformInfo == nullptr) {
    EFI_STATUS  Status = gBS->LocateProtocol (
                                &gQzPlatformInfoProtocolGuid,
                                nullptr,
                                reinterpret_cast<VOID **>(&gModule.PlatformInfo)
                                );
    if (EFI_ERROR (Status)) {
      // Keeps the cache null after a failure, so the next call searches again instead of using a
      // stale pointer.
      gModule.PlatformInfo = nullptr;
      return EFI_NOT_FOUND;
    }
  }

  return gModule.PlatformInfo->GetPlatformInfo (Buffer);
}

UINT8
GetSecurityState (
  VOID
  )
{
  QZ_SECURITY_STATE_PROTOCOL  *SecurityState = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzSecurityStateProtocolGuid, nullptr, reinterpret_cast<VOID **>(&SecurityState)))) {
    // Callers cannot tell this 0 from a state of 0 reported by the protocol.
    return 0;
  }

  return SecurityState->GetSecurityState ();
}

VOID
WritePlatformSupport (
  VOID
  )
{
  UINT8  Source[QZ_PLATFORM_INFO_SIZE] = {};

  // Starts from zero so that bytes without a table row, such as UsbBootHidden, and all bytes after
  // a failed query have a defined value.
  ZeroMem (gModule.PlatformSupportImage, sizeof (gModule.PlatformSupportImage));
  if (!EFI_ERROR (GetPlatformInfo (Source))) {
    for (const ByteSource &Byte : kEntryBytes) {
      gModule.PlatformSupportImage[Byte.Target] = Source[Byte.Source];
    }

    // This byte, at offset 27, has no row in the table; the answer is written straight into the
    // image. The query is skipped when the platform information is unavailable.
    SendPlatformQuery (
      QZ_PLATFORM_QUERY_PLATFORM_SUPPORT,
      &gModule.PlatformSupportImage[offsetof (PlatformSupport, ClearPasswordJumperSupported)]
      );
  }

  // Written even after a failure, so the forms find a complete variable of 39 bytes, then all
  // zero.
  WriteFlags (SetupVariableId::PlatformSupport, sizeof (gModule.PlatformSupportImage), gModule.PlatformSupportImage);
}

VOID
WriteEntryFlagVariables (
  VOID
  )
{
  // The empty braces value-initialize the structure, so the variable starts with every byte zero.
  WriteFlags (SetupVariableId::SetupMiscMemFlags, QZ_SETUP_STORE_SetupMiscMemFlags{});

  QZ_SETUP_STORE_SetupMemFlags  MemFlags{};
  const SetupVariable           &HddRow = Catalogued (SetupVariableId::HddOptions);
  UINTN                         HddSize = 0;
  Cxx::PoolPtr<UINT8>           Hdd{ static_cast<UINT8 *>(BootOption::ReadWholeVariable (HddRow.Name, &HddRow.Guid, &HddSize)) };

  if (Hdd) {
    constexpr UINT8  kRaidMode = 2;
    // Only the first byte of the HDD options matters: 2 gives RaidMode 1, any other value gives 0.
    // A missing variable also leaves 0.
    MemFlags.RaidMode = (Hdd.Get ()[0] == kRaidMode) ? 1 : 0;
  }

  WriteFlags (SetupVariableId::SetupMemFlags, MemFlags);

  QZ_SETUP_STORE_SecurtiyMemFlags  SecurityFlags{};

  // Sampled once at entry; a later change of the security state does not reach this variable.
  SecurityFlags.SecurityState = GetSecurityState ();
  WriteFlags (SetupVariableId::SecurtiyMemFlags, SecurityFlags);
}

VOID
ClearDisplayVariables (
  VOID
  )
{
  constexpr SetupVariableId  kDisplayVariables[] = {
    SetupVariableId::MudAndSysIdsDisplay,
    SetupVariableId::RestoreApplyDisplay,
    SetupVariableId::PwDisplay,
  };

  for (SetupVariableId Id : kDisplayVariables) {
    const SetupVariable  &Row  = Catalogued (Id);
    // Size 0 with a null buffer only probes: an existing variable with data answers
    // EFI_BUFFER_TOO_SMALL, a missing one EFI_NOT_FOUND, and both count as errors below.
    UINTN                Size  = 0;
    UINT32               Attributes;

    //
    // Any answer but success, including a variable that exists, leads to
    // the zero write: the switches always start cleared.
    //
    if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(Row.Name), const_cast<EFI_GUID *>(&Row.Guid), &Attributes, &Size, nullptr))) {
      UINT8  Zeros[sizeof (QZ_SETUP_STORE_RestoreApplyDisplay)] = {};
      WriteFlags (Id, Row.Size, Zeros);
    }
  }
}

VOID
EFIAPI
EndOfDxeHandler (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  // Works on the stored variable rather than the image in gModule, so changes made to it since
  // entry survive, except in the refreshed bytes.
  const SetupVariable  &Row = Catalogued (SetupVariableId::PlatformSupport);
  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Data{ static_cast<UINT8 *>(BootOption::ReadWholeVariable (Row.Name, &Row.Guid, &Size)) };

  // Without a stored variable nothing is created here.
  if (Data) {
    UINT8  Source[QZ_PLATFORM_INFO_SIZE] = {};

    //
    // A shorter stored variable is not extended past its end.
    //
    if ((Size >= kPlatformSupportSize) && !EFI_ERROR (GetPlatformInfo (Source))) {
      // UsbBootHidden (source 24, offset 32) gets its first platform value here; CdRomBootPresent
      // (source 30, offset 37) is read a second time.
      for (const ByteSource &Byte : kEndOfDxeBytes) {
        Data.Get ()[Byte.Target] = Source[Byte.Source];
      }

      // Writes exactly 39 bytes, so a longer stored variable is cut to the layout's size.
      WriteFlags (SetupVariableId::PlatformSupport, kPlatformSupportSize, Data.Get ());
    }
  }

  // Closed on every path, which makes the handler run once.
  gBS->CloseEvent (Event);
}

} // namespace SetupPages
