/** @file
  The rules of USB short-form nodes, written out from the node layouts for
  the fuzz harnesses that check which USB devices a class (3/15) or WWID
  (3/16) node stands for.
**/
#pragma once

#include <BootDevices.h>

extern "C" {
#include <Library/DevicePathLib.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace UsbShortFormRules {

struct Device {
  EFI_USB_DEVICE_DESCRIPTOR     Descriptor;
  EFI_USB_INTERFACE_DESCRIPTOR  Interface;
  Emu::Devices::UsbStrings      Strings;
  EFI_HANDLE                    Handle = nullptr;
};

/// The serial number strings the device answers, one per listed language
/// (as the USB bus driver hands them out: up to the first NUL).
inline std::vector<std::u16string>
SerialStrings (const Device &Usb)
{
  std::vector<std::u16string>  Serials;
  auto                         Found = Usb.Strings.Raw.find (Usb.Descriptor.StrSerialNumber);
  if (Found == Usb.Strings.Raw.end ()) {
    return Serials;
  }

  const Emu::Bytes  &Raw = Found->second;
  if ((Raw.size () < 2) || (Raw[1] != USB_DESC_TYPE_STRING) || (Raw[0] < 2) || (Raw[0] > Raw.size ())) {
    return Serials;
  }

  std::u16string  Text ((Raw[0] - 2) / 2, u'\0');
  if (!Text.empty ()) {
    std::memcpy (Text.data (), Raw.data () + 2, Text.size () * 2);
  }

  Text = Text.c_str ();
  for (size_t Index = 0; Index < Usb.Strings.Languages.size (); ++Index) {
    Serials.push_back (Text);
  }

  return Serials;
}

inline bool
ClassMatches (const EFI_DEVICE_PATH_PROTOCOL *Node, const Device &Usb)
{
  USB_CLASS_DEVICE_PATH  Wanted;
  std::memcpy (&Wanted, Node, sizeof (Wanted));
  auto  Field = [] (UINT8 Want, UINT8 Have) { return (Want == 0xFF) || (Want == Have); };
  bool  FromInterface = Usb.Descriptor.DeviceClass == 0;
  UINT8 Class    = FromInterface ? Usb.Interface.InterfaceClass : Usb.Descriptor.DeviceClass;
  UINT8 SubClass = FromInterface ? Usb.Interface.InterfaceSubClass : Usb.Descriptor.DeviceSubClass;
  UINT8 Protocol = FromInterface ? Usb.Interface.InterfaceProtocol : Usb.Descriptor.DeviceProtocol;
  return ((Wanted.VendorId == 0xFFFF) || (Wanted.VendorId == Usb.Descriptor.IdVendor)) &&
         ((Wanted.ProductId == 0xFFFF) || (Wanted.ProductId == Usb.Descriptor.IdProduct)) &&
         Field (Wanted.DeviceClass, Class) && Field (Wanted.DeviceSubClass, SubClass) && Field (Wanted.DeviceProtocol, Protocol);
}

/// The node's serial number, without a terminating NUL.
inline std::u16string
NodeSerial (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  size_t          Chars = (DevicePathNodeLength (Node) - 10) / 2;
  std::u16string  Serial (Chars, u'\0');
  if (Chars != 0) {
    std::memcpy (Serial.data (), reinterpret_cast<const UINT8 *>(Node) + 10, Chars * 2);
  }

  if (!Serial.empty () && (Serial.back () == u'\0')) {
    Serial.pop_back ();
  }

  return Serial;
}

inline bool
WwidIdsMatch (const EFI_DEVICE_PATH_PROTOCOL *Node, const Device &Usb)
{
  USB_WWID_DEVICE_PATH  Wanted;
  std::memcpy (&Wanted, Node, sizeof (Wanted));
  return (Wanted.VendorId == Usb.Descriptor.IdVendor) && (Wanted.ProductId == Usb.Descriptor.IdProduct) &&
         (Wanted.InterfaceNumber == Usb.Interface.InterfaceNumber) && (Usb.Descriptor.StrSerialNumber != 0);
}

/// TRUE when a device answers for the node: a class node's fields, or a
/// WWID node's ids with a serial number string ending with its serial.
inline bool
NodeStandsFor (const EFI_DEVICE_PATH_PROTOCOL *Node, const Device &Usb)
{
  if (IsDevicePathEnd (Node) || (DevicePathType (Node) != MESSAGING_DEVICE_PATH)) {
    return false;
  }

  if (DevicePathSubType (Node) == MSG_USB_CLASS_DP) {
    return (DevicePathNodeLength (Node) >= sizeof (USB_CLASS_DEVICE_PATH)) && ClassMatches (Node, Usb);
  }

  if ((DevicePathSubType (Node) != MSG_USB_WWID_DP) || (DevicePathNodeLength (Node) < 10) || !WwidIdsMatch (Node, Usb)) {
    return false;
  }

  std::u16string  Serial = NodeSerial (Node);
  for (const std::u16string &Text : SerialStrings (Usb)) {
    if ((Text.size () >= Serial.size ()) && (Text.compare (Text.size () - Serial.size (), Serial.size (), Serial) == 0)) {
      return true;
    }
  }

  return false;
}

} // namespace UsbShortFormRules
