/** @file
  USB short-form paths (a USB class node 3/15 or USB WWID node 3/16 that
  stands for every USB device with matching descriptors) matched against
  the descriptors USB devices report. Input mapping, front to back:
    a byte        bits 0-1: the number of USB devices less one (1..4);
    each device   the 18-byte device descriptor, the 9-byte interface
                  descriptor, a byte whose bits 0-1 give the number of
                  language ids (0..3, each then a 16-bit id), then string
                  descriptors 1, 2 and 3 (each a 16-bit length and that
                  many raw bytes: bLength, type, UTF-16LE text, as the
                  device answers); device n sits at
                  PciRoot(0x0)/Pci(0x14,0x0)/USB(n,0x0);
    the rest      a device path as a stored option gives it (used only when
                  it is a well-formed path of its own size, as the load
                  option validation lets through). The prefix is the part
                  before its first USB class or WWID node, as the image
                  location takes it; the end node when it has none.

  Checks, besides no crash, leak or ASSERT, on the handles the search
  answers: each is a USB device whose path starts with the prefix, none
  twice; a class node is answered exactly by the devices whose vendor and
  product ids match (0xFFFF: any) and whose class, subclass and protocol
  (the interface's when the device class is 0) match (0xFF: any); a WWID
  node only by devices with its vendor id, product id and interface number
  and a serial number string (in a language the device lists) that ends
  with the node's serial number, and by every such device whose serial
  number string equals it.
**/
#include "FuzzPlatform.h"
#include "UsbShortFormRules.h"

#include <BootDevices.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Fuzz::Check;
using namespace UsbShortFormRules;

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input          In (Data, Size);
  size_t               Count = (In.Byte () & 3) + 1u;
  std::vector<Device>  Devices (Count);
  for (Device &Usb : Devices) {
    Usb.Descriptor = In.Struct<EFI_USB_DEVICE_DESCRIPTOR>();
    Usb.Interface  = In.Struct<EFI_USB_INTERFACE_DESCRIPTOR>();
    Usb.Strings.Languages.clear ();
    for (UINT8 Index = In.Byte () & 3; Index > 0; --Index) {
      Usb.Strings.Languages.push_back (In.U16 ());
    }

    for (UINT8 Index = 1; Index <= 3; ++Index) {
      Usb.Strings.Raw[Index] = In.Bytes (In.U16 ());
    }
  }

  Emu::Bytes  Path = In.Rest ();
  auto        AsPath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data ());
  if (Path.empty () || !IsDevicePathValid (AsPath, Path.size ()) || (GetDevicePathSize (AsPath) != Path.size ())) {
    return 0;
  }

  Fuzz::OnFreshPlatform ([&] {
    for (size_t Index = 0; Index < Devices.size (); ++Index) {
      Devices[Index].Handle = Emu::Devices::AddUsbDevice (u"PciRoot(0x0)/Pci(0x14,0x0)/USB(" + std::u16string (1, u'0' + Index) + u",0x0)",
                                                          Devices[Index].Descriptor, Devices[Index].Interface, Devices[Index].Strings).Handle;
    }

    const EFI_DEVICE_PATH_PROTOCOL  *Node = AsPath;
    while (!IsDevicePathEnd (Node) &&
           !((DevicePathType (Node) == MESSAGING_DEVICE_PATH) &&
             ((DevicePathSubType (Node) == MSG_USB_CLASS_DP) || (DevicePathSubType (Node) == MSG_USB_WWID_DP))))
    {
      Node = NextDevicePathNode (Node);
    }

    UINTN  Prefix = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) - Path.data ());
    UINTN  Found  = 0;
    EFI_HANDLE  *Handles = BootOption::FindUsbHandlesForShortForm (AsPath, Prefix, &Found);
    Check ((Handles == nullptr) == (Found == 0), "a handle list without handles, or handles without a list");

    std::vector<bool>  Answered (Devices.size (), false);
    for (UINTN Index = 0; Index < Found; ++Index) {
      auto  Usb = std::find_if (Devices.begin (), Devices.end (), [&] (const Device &D) { return D.Handle == Handles[Index]; });
      Check (Usb != Devices.end (), "a handle that is no USB device was answered");
      size_t  Which = static_cast<size_t>(Usb - Devices.begin ());
      Check (!Answered[Which], "a device was answered twice");
      Answered[Which] = true;
      EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (Usb->Handle);
      Check ((GetDevicePathSize (DevicePath) - END_DEVICE_PATH_LENGTH >= Prefix) && (std::memcmp (DevicePath, Path.data (), Prefix) == 0),
             "a device whose path does not start with the prefix was answered");
    }

    if (Handles != nullptr) {
      FreePool (Handles);
    }

    bool  IsClass = !IsDevicePathEnd (Node) && (DevicePathSubType (Node) == MSG_USB_CLASS_DP) &&
                    (DevicePathNodeLength (Node) >= sizeof (USB_CLASS_DEVICE_PATH));
    bool  IsWwid  = !IsDevicePathEnd (Node) && (DevicePathSubType (Node) == MSG_USB_WWID_DP) && (DevicePathNodeLength (Node) >= 10);
    for (size_t Index = 0; Index < Devices.size (); ++Index) {
      EFI_DEVICE_PATH_PROTOCOL  *DevicePath = DevicePathFromHandle (Devices[Index].Handle);
      bool  UnderPrefix = (GetDevicePathSize (DevicePath) - END_DEVICE_PATH_LENGTH >= Prefix) && (std::memcmp (DevicePath, Path.data (), Prefix) == 0);
      if (!IsClass && !IsWwid) {
        Check (!Answered[Index], "a device was answered for a path without a short-form node");
        continue;
      }

      if (IsClass) {
        Check (Answered[Index] == (UnderPrefix && ClassMatches (Node, Devices[Index])), "a class node answered other devices than those it describes");
        continue;
      }

      std::u16string  Serial  = NodeSerial (Node);
      auto            Serials = SerialStrings (Devices[Index]);
      bool            EndsWith = false, Equal = false;
      for (const std::u16string &Text : Serials) {
        EndsWith = EndsWith || ((Text.size () >= Serial.size ()) && (Text.compare (Text.size () - Serial.size (), Serial.size (), Serial) == 0));
        Equal    = Equal || (Text == Serial);
      }

      bool  Ids = UnderPrefix && WwidIdsMatch (Node, Devices[Index]);
      Check (!Answered[Index] || (Ids && EndsWith), "a WWID node answered a device whose ids or serial number differ");
      Check (Answered[Index] || !(Ids && Equal), "a WWID node did not answer a device of its ids and serial number");
    }
  });
  Emu::Devices::Reset ();
  return 0;
}
