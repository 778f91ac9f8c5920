/** @file
  The description of a legacy (BBS) boot device: its manufacturer and
  description strings, single-byte strings at real-mode addresses the BBS
  table gives, or the name of its device type when it has none. The strings
  are read byte by byte inside the first MiB and never past 60 bytes.
**/
#include "LegacyBootInternal.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
}

namespace BootOption {

namespace {

/// End of the real-mode address space.
constexpr UINT32  kRealModeLimit = 0x100000;
/// Bytes taken from a string; the part made of them holds at most 59 characters.
constexpr UINTN   kStringBytes    = 60;
constexpr UINTN   kPartSize       = 120;
constexpr UINTN   kPartChars      = kPartSize / sizeof (CHAR16);

struct DeviceTypeName {
  UINT16        DeviceType;
  const CHAR16  *Name;
};

constexpr DeviceTypeName  kDeviceTypeNames[] = {
  { BBS_FLOPPY,        u"Floppy"_s },
  { BBS_HARDDISK,      u"Harddisk"_s },
  { BBS_CDROM,         u"CDROM"_s },
  { BBS_PCMCIA,        u"PCMCIAe"_s },
  { BBS_USB,           u"USB"_s },
  { BBS_EMBED_NETWORK, u"Network"_s },
  { BBS_BEV_DEVICE,    u"BEVe"_s },
};

const CHAR16 *
DeviceTypeNameOf (
  IN UINT16  DeviceType
  )
{
  for (const DeviceTypeName &Entry : kDeviceTypeNames) {
    if (Entry.DeviceType == DeviceType) {
      return Entry.Name;
    }
  }

  return u"Unknown"_s;
}

/// Copies Source into Destination of DestinationSize bytes, cut to fit.
/// (PrintLib's %s would do the same, but reads characters above 0x7FFF as
/// negative bytes.)
VOID
CopyCut (
  OUT CHAR16        *Destination,
  IN  UINTN         DestinationSize,
  IN  CONST CHAR16  *Source
  )
{
  UINTN  Room = DestinationSize / sizeof (CHAR16);
  UINTN  Length = 0;
  while ((Length + 1 < Room) && (Source[Length] != 0)) {
    Destination[Length] = Source[Length];
    ++Length;
  }

  Destination[Length] = 0;
}

/// Linear address of a segment:offset pair.
UINT32
LinearAddress (
  IN UINT16  Segment,
  IN UINT16  Offset
  )
{
  return (UINT32)Segment * 16 + Offset;
}

/// The string at Address, widened by sign extension (bytes 0x80-0xFF become
/// 0xFF80-0xFFFF), into Part (kPartSize bytes: at most 59 characters): at
/// most 60 bytes, ending at a NUL or at the end of real-mode memory.
VOID
ReadRealModeString (
  IN  UINT32  Address,
  OUT CHAR16  *Part
  )
{
  CHAR16  Wide[kStringBytes + 1];
  UINTN   Length = 0;
  while ((Length < kStringBytes) && (Address + Length < kRealModeLimit)) {
    UINT8  Byte = MmioRead8 (Address + Length);
    if (Byte == 0) {
      break;
    }

    Wide[Length++] = (CHAR16)(INT16)(INT8)Byte;
  }

  Wide[Length] = 0;
  CopyCut (Part, kPartSize, Wide);
}

} // namespace

VOID
BuildLegacyDescription (
  IN  CONST BBS_TABLE  *Entry,
  IN  UINTN            BufferSize,
  OUT CHAR16           *Buffer
  )
{
  if ((Entry == nullptr) || (Buffer == nullptr) || (BufferSize < sizeof (CHAR16))) {
    return;
  }

  CopyCut (Buffer, BufferSize, DeviceTypeNameOf (Entry->DeviceType));
  UINT32  Mfg  = LinearAddress (Entry->MfgStringSegment, Entry->MfgStringOffset);
  UINT32  Desc = LinearAddress (Entry->DescStringSegment, Entry->DescStringOffset);
  if ((Mfg == 0) && (Desc == 0)) {
    return;
  }

  //
  // Manufacturer, ": " and description: room for both parts and the
  // separator.
  //
  CHAR16  Result[2 * kPartChars + 2] = {};
  if (Mfg != 0) {
    ReadRealModeString (Mfg, Result);
  }

  if ((Desc != 0) && (Desc != Mfg)) {
    CHAR16  Part[kPartChars];
    ReadRealModeString (Desc, Part);
    StrCatS (Result, ARRAY_SIZE (Result), u": "_s);
    StrCatS (Result, ARRAY_SIZE (Result), Part);
  }

  CopyCut (Buffer, BufferSize, Result);
}

} // namespace BootOption
