/** @file
  IoLib for the host: port I/O and MMIO primitives dispatched to the
  emulated devices. EDK II's own IoHighLevel.c and IoLibMmioBuffer.c build on
  these for the bit-field and buffer forms.
**/
#include "PlatformState.h"

extern "C" {
#include <Library/IoLib.h>
}

namespace Emu::Detail {
// Gives firmware code the usual port and MMIO access functions on the host, where no real hardware
// answers. Each exported function picks one of four templates for its direction and address space;
// the template checks alignment and passes the access, with its width in bytes, to
// IoAccessDispatch. The FIFO functions are loops over the single port accesses, so they get the
// same check and reach the devices one element at a time. No state is kept here.
UINT64 IoAccessDispatch (bool Mmio, bool Write, UINT64 Address, unsigned Width, UINT64 Value);
}

using Emu::Detail::IoAccessDispatch;

namespace {

// Width must be a power of two, since Width - 1 is used as a bit mask. For Width 4 and address
// 0x1002 the mask is 3 and the result 2, so the test fails; Width 1 gives mask 0 and accepts any
// address. The failure is recorded without stopping, so the access still goes to the device.
void
CheckAligned (UINT64 Address, unsigned Width)
{
  if ((Address & (Width - 1)) != 0) {
    ADD_FAILURE () << "unaligned " << Width << "-byte I/O access at 0x" << std::hex << Address;
  }
}

// The dispatcher works in 64 bits for each width; the cast cuts the result to the size of T, so
// higher bits from a device are dropped.
template <typename T>
T
PortRead (UINTN Port)
{
  CheckAligned (Port, sizeof (T));
  return static_cast<T>(IoAccessDispatch (false, false, Port, sizeof (T), 0));
}

// Returns the value passed in, as IoLib's write functions do, and ignores what the dispatcher
// returns.
template <typename T>
T
PortWrite (UINTN Port, T Value)
{
  CheckAligned (Port, sizeof (T));
  IoAccessDispatch (false, true, Port, sizeof (T), Value);
  return Value;
}

template <typename T>
T
MmioRead (UINTN Address)
{
  CheckAligned (Address, sizeof (T));
  return static_cast<T>(IoAccessDispatch (true, false, Address, sizeof (T), 0));
}

// Differs from PortWrite by the first flag, which keeps port 0x80 and memory address 0x80 apart.
template <typename T>
T
MmioWrite (UINTN Address, T Value)
{
  CheckAligned (Address, sizeof (T));
  IoAccessDispatch (true, true, Address, sizeof (T), Value);
  return Value;
}

} // namespace

extern "C" {

UINT8 EFIAPI IoRead8 (IN UINTN Port) { return PortRead<UINT8>(Port); }
UINT16 EFIAPI IoRead16 (IN UINTN Port) { return PortRead<UINT16>(Port); }
UINT32 EFIAPI IoRead32 (IN UINTN Port) { return PortRead<UINT32>(Port); }
UINT64 EFIAPI IoRead64 (IN UINTN Port) { return PortRead<UINT64>(Port); }
UINT8 EFIAPI IoWrite8 (IN UINTN Port, IN UINT8 Value) { return PortWrite<UINT8>(Port, Value); }
UINT16 EFIAPI IoWrite16 (IN UINTN Port, IN UINT16 Value) { return PortWrite<UINT16>(Port, Value); }
UINT32 EFIAPI IoWrite32 (IN UINTN Port, IN UINT32 Value) { return PortWrite<UINT32>(Port, Value); }
UINT64 EFIAPI IoWrite64 (IN UINTN Port, IN UINT64 Value) { return PortWrite<UINT64>(Port, Value); }

UINT8 EFIAPI MmioRead8 (IN UINTN Address) { return MmioRead<UINT8>(Address); }
UINT16 EFIAPI MmioRead16 (IN UINTN Address) { return MmioRead<UINT16>(Address); }
UINT32 EFIAPI MmioRead32 (IN UINTN Address) { return MmioRead<UINT32>(Address); }
UINT64 EFIAPI MmioRead64 (IN UINTN Address) { return MmioRead<UINT64>(Address); }
UINT8 EFIAPI MmioWrite8 (IN UINTN Address, IN UINT8 Value) { return MmioWrite<UINT8>(Address, Value); }
UINT16 EFIAPI MmioWrite16 (IN UINTN Address, IN UINT16 Value) { return MmioWrite<UINT16>(Address, Value); }
UINT32 EFIAPI MmioWrite32 (IN UINTN Address, IN UINT32 Value) { return MmioWrite<UINT32>(Address, Value); }
UINT64 EFIAPI MmioWrite64 (IN UINTN Address, IN UINT64 Value) { return MmioWrite<UINT64>(Address, Value); }

// The port stays the same while the buffer advances, as a device FIFO needs. Count 0 does not
// touch the port or the buffer.
VOID EFIAPI
IoReadFifo8 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    static_cast<UINT8 *>(Buffer)[I] = IoRead8 (Port);
  }
}

// Count is in elements, not bytes: 256 reads fill 512 bytes of Buffer.
VOID EFIAPI
IoReadFifo16 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    static_cast<UINT16 *>(Buffer)[I] = IoRead16 (Port);
  }
}

VOID EFIAPI
IoReadFifo32 (IN UINTN Port, IN UINTN Count, OUT VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    static_cast<UINT32 *>(Buffer)[I] = IoRead32 (Port);
  }
}

VOID EFIAPI
IoWriteFifo8 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    IoWrite8 (Port, static_cast<const UINT8 *>(Buffer)[I]);
  }
}

VOID EFIAPI
IoWriteFifo16 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    IoWrite16 (Port, static_cast<const UINT16 *>(Buffer)[I]);
  }
}

VOID EFIAPI
IoWriteFifo32 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer)
{
  for (UINTN I = 0; I < Count; ++I) {
    IoWrite32 (Port, static_cast<const UINT32 *>(Buffer)[I]);
  }
}

} // extern "C"
