/** @file
  Emulated hardware behind IoLib: port and MMIO ranges mapped to devices,
  the access log, and the two CMOS banks (RTC at 0x70/0x71, extended at
  0x72/0x73).
**/
#include "PlatformState.h"

namespace Emu::Detail {

namespace {

IoDevice
CmosBank (UINT8 *Bytes, UINT8 *Index, UINT8 Mask)
{
  IoDevice Device;
  Device.Read = [Bytes, Index, Mask] (UINT64 Offset, unsigned) -> UINT64 {
    return Offset == 0 ? *Index : Bytes[*Index & Mask];
  };
  Device.Write = [Bytes, Index, Mask] (UINT64 Offset, unsigned, UINT64 Value) {
    if (Offset == 0) {
      // Bit 7 of the RTC index port is the NMI mask, not part of the index.
      *Index = static_cast<UINT8>(Value) & Mask;
    } else {
      Bytes[*Index & Mask] = static_cast<UINT8>(Value);
    }
  };
  return Device;
}

} // namespace

void
InitIoDevices (State &St)
{
  St.PortRanges.push_back (State::Range{0x70, 2, CmosBank (St.RtcCmos, &St.RtcCmosIndex, 0x7F)});
  St.PortRanges.push_back (State::Range{0x72, 2, CmosBank (St.ExtCmos, &St.ExtCmosIndex, 0xFF)});
}

/// Dispatches one access; unmapped ones read all ones.
UINT64
IoAccessDispatch (bool Mmio, bool Write, UINT64 Address, unsigned Width, UINT64 Value)
{
  if (!Active ()) {
    ADD_FAILURE () << "I/O access with no emulated platform";
    return ~UINT64{0};
  }
  State &St     = S ();
  auto  &Ranges = Mmio ? St.MmioRanges : St.PortRanges;
  UINT64 Result = Write ? Value : (Width >= 8 ? ~UINT64{0} : ((UINT64{1} << (Width * 8)) - 1));
  bool   Mapped = false;
  // Later mappings take precedence over earlier ones.
  for (auto It = Ranges.rbegin (); It != Ranges.rend (); ++It) {
    if (Address >= It->Base && Address - It->Base < It->Size) {
      Mapped = true;
      if (Write) {
        if (It->Device.Write) {
          It->Device.Write (Address - It->Base, Width, Value);
        }
      } else if (It->Device.Read) {
        Result = It->Device.Read (Address - It->Base, Width);
      }
      break;
    }
  }
  if (!Mapped && !St.AllowUnmapped) {
    ADD_FAILURE () << (Write ? "write to" : "read from") << " unmapped " << (Mmio ? "MMIO address 0x" : "port 0x")
                   << std::hex << Address << " (width " << std::dec << Width << ")";
  }
  St.IoLog.push_back (IoAccess{Mmio, Write, Address, Width, Result});
  return Result;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

void
MapPorts (UINT16 FirstPort, UINT16 Count, IoDevice Device)
{
  S ().PortRanges.push_back (State::Range{FirstPort, Count, std::move (Device)});
}

void
MapMmio (UINT64 Base, UINT64 Size, IoDevice Device)
{
  S ().MmioRanges.push_back (State::Range{Base, Size, std::move (Device)});
}

void
AllowUnmappedIo (bool Allow)
{
  S ().AllowUnmapped = Allow;
}

const std::vector<IoAccess> &
IoLog ()
{
  return S ().IoLog;
}

UINT8
CmosByte (UINT8 Index)
{
  return S ().ExtCmos[Index];
}

void
SetCmosByte (UINT8 Index, UINT8 Value)
{
  S ().ExtCmos[Index] = Value;
}

UINT8
RtcCmosByte (UINT8 Index)
{
  return S ().RtcCmos[Index & 0x7F];
}

void
SetRtcCmosByte (UINT8 Index, UINT8 Value)
{
  S ().RtcCmos[Index & 0x7F] = Value;
}

} // namespace Emu
