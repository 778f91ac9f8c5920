/** @file
  The kind of device a boot option refers to: USB, removable media, network.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

/// Range of the leading 16-bit value of a legacy option's data that marks a USB device.
constexpr UINT16  kLegacyUsbFirst = 18;
constexpr UINT16  kLegacyUsbLast  = 20;

// The mask keeps bits 3 to 10 of VendorFlags, and that whole field must equal 8: flags of 0x09
// match, since bit 0 is masked off, while 0x18 does not.
constexpr UINT32  kAutoCreatedKindMask  = 0x7F8;
constexpr UINT32  kRemovableMediaOption = 0x8;
constexpr UINT16  kBbsEmbeddedNetwork   = 6;

// A first node shorter than this ends before DeviceType does, so the field must not be read from
// it.
constexpr UINTN  kBbsDeviceTypeEnd = OFFSET_OF (BBS_BBS_DEVICE_PATH, DeviceType) + sizeof (UINT16);

/// The node before the end of the path, or NULL for an empty path.
CONST EFI_DEVICE_PATH_PROTOCOL *
LastNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  CONST EFI_DEVICE_PATH_PROTOCOL  *Last = nullptr;

  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    Last = Node;
  }

  return Last;
}

} // namespace

BOOLEAN
IsUsbOption (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr)) {
    return FALSE;
  }

  // A legacy path is judged by its optional data alone: a leading value of 18, 19 or 20 means USB,
  // and data shorter than two bytes means not USB.
  if (IsLegacyPath (Option->FilePath)) {
    if ((Option->OptionalData == nullptr) || (Option->OptionalDataSize < sizeof (UINT16))) {
      return FALSE;
    }

    UINT16  Leading = ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Option->OptionalData));
    return (BOOLEAN)((Leading >= kLegacyUsbFirst) && (Leading <= kLegacyUsbLast));
  }

  // A USB node anywhere in the path is enough, so a partition or file behind a USB device counts
  // too.
  return (BOOLEAN)((FindNode (Option->FilePath, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr) ||
                   (FindNode (Option->FilePath, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) != nullptr));
}

BOOLEAN
IsNetworkOption (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr)) {
    return FALSE;
  }

  // Only the last node decides: a path with another node after its IP node is no network option
  // here.
  CONST EFI_DEVICE_PATH_PROTOCOL  *Last = LastNode (Option->FilePath);
  return (BOOLEAN)((Last != nullptr) && (DevicePathType (Last) == MESSAGING_DEVICE_PATH) &&
                   ((DevicePathSubType (Last) == MSG_IPv4_DP) || (DevicePathSubType (Last) == MSG_IPv6_DP)));
}

BOOLEAN
IsRemovableDeviceOption (
  IN CONST LoadOption  *Option
  )
{
  if ((Option == nullptr) || (Option->FilePath == nullptr) ||
      ((Option->VendorFlags & kAutoCreatedKindMask) != kRemovableMediaOption) || IsUsbOption (Option))
  {
    return FALSE;
  }

  // The length test must stay ahead of the read. Embedded network devices are ruled out by BBS
  // type here because IsNetworkOption looks only for IP nodes.
  if (IsLegacyPath (Option->FilePath) && (DevicePathNodeLength (Option->FilePath) >= kBbsDeviceTypeEnd) &&
      (ReadUnaligned16 (&reinterpret_cast<CONST BBS_BBS_DEVICE_PATH *>(Option->FilePath)->DeviceType) == kBbsEmbeddedNetwork))
  {
    return FALSE;
  }

  return (BOOLEAN)!IsNetworkOption (Option);
}

} // namespace BootOption
