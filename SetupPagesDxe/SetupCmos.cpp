/** @file
  Extended CMOS bank access with the checksum over bytes 0x10..0x5D.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
}

namespace SetupPages {
namespace {

constexpr UINT8  kChecksumFirst = 0x10;
constexpr UINT8  kChecksumLast  = 0x5D;
constexpr UINT8  kChecksumHigh  = 0x5E;
constexpr UINT8  kChecksumLow   = 0x5F;

VOID
RawCmosWrite (
  UINT8  Index,
  UINT8  Value
  )
{
  IoWrite8 (FixedPcdGet16 (PcdQzExtCmosIndexPort), Index);
  IoWrite8 (FixedPcdGet16 (PcdQzExtCmosDataPort), Value);
}

} // namespace

UINT8
SetupCmosRead (
  IN UINT8  Index
  )
{
  IoWrite8 (FixedPcdGet16 (PcdQzExtCmosIndexPort), Index);
  return IoRead8 (FixedPcdGet16 (PcdQzExtCmosDataPort));
}

VOID
SetupCmosWrite (
  IN UINT8  Index,
  IN UINT8  Value
  )
{
  RawCmosWrite (Index, Value);

  if ((Index < kChecksumFirst) || (Index > kChecksumLast)) {
    return;
  }

  UINT16  Sum = 0;

  for (UINTN Byte = kChecksumFirst; Byte <= kChecksumLast; ++Byte) {
    Sum = static_cast<UINT16>(Sum + SetupCmosRead (static_cast<UINT8>(Byte)));
  }

  RawCmosWrite (kChecksumHigh, static_cast<UINT8>(Sum >> 8));
  RawCmosWrite (kChecksumLow, static_cast<UINT8>(Sum & 0xFF));
}

} // namespace SetupPages
