/** @file
  The platform controller hub class, from the device id of its LPC bridge
  (bus 0, device 0x1F, function 0) in PCI Express configuration space.
**/
#include "RemoteHotkeys.h"
#include "ModuleState.h"

extern "C" {
#include <IndustryStandard/PciExpress21.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
}

namespace BootPolicy {
namespace {

struct DeviceIdRange {
  UINT16  First;
  UINT16  Last;
  UINT8   Class;
};

/// Device ids of the controller hubs whose USB redirection port is known.
constexpr DeviceIdRange  kPchDeviceIds[] = {
  { 0xA141, 0xA14B, kPchClass1 },
  { 0xA14D, 0xA14E, kPchClass1 },
  { 0xA150, 0xA154, kPchClass1 },
  { 0xA156, 0xA156, kPchClass1 },
  { 0xA2C0, 0xA2C1, kPchClass1 },
  { 0xA2C3, 0xA2C9, kPchClass1 },
  { 0xA2CE, 0xA2D4, kPchClass1 },
  { 0x9D41, 0x9D43, kPchClass2 },
  { 0x9D46, 0x9D46, kPchClass2 },
  { 0x9D48, 0x9D48, kPchClass2 },
  { 0x9D4B, 0x9D4B, kPchClass2 },
  { 0x9D4E, 0x9D4E, kPchClass2 },
  { 0x9D50, 0x9D53, kPchClass2 },
  { 0x9D56, 0x9D56, kPchClass2 },
  { 0x9D58, 0x9D58, kPchClass2 },
};

constexpr UINTN  kLpcBridgeDeviceId = PCI_ECAM_ADDRESS (0, 0x1F, 0, 2);

UINT8
ClassOfDevice (
  IN UINT16  DeviceId
  )
{
  for (const DeviceIdRange &Range : kPchDeviceIds) {
    if ((DeviceId >= Range.First) && (DeviceId <= Range.Last)) {
      return Range.Class;
    }
  }

  return kPchClassOther;
}

} // namespace

UINT8
GetPchClass (
  VOID
  )
{
  if (gModule.PchClass != kPchClassOther) {
    return gModule.PchClass;
  }

  UINTN  Address = static_cast<UINTN>(FixedPcdGet64 (PcdQzPciExpressBaseAddress)) + kLpcBridgeDeviceId;
  gModule.PchClass = ClassOfDevice (MmioRead16 (Address));
  return gModule.PchClass;
}

} // namespace BootPolicy
