/** @file
  USB short-form paths: a USB class node (3/15) or USB WWID node (3/16)
  stands for every USB device with matching descriptors.
**/
#include <Library/BootOptionLib.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/PciIo.h>
#include <IndustryStandard/Pci.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

/// Offset of the serial number in a USB WWID node.
constexpr UINTN  kWwidSerialOffset = OFFSET_OF (USB_WWID_DEVICE_PATH, ProductId) + sizeof (UINT16);
// Four header bytes plus three 16-bit fields (interface number, vendor id, product id) make 10.
static_assert (kWwidSerialOffset == 10, "USB WWID serial number follows the product id");

// Both wildcards apply to class nodes only; MatchUsbWwid compares its ids exactly.
constexpr UINT16  kAnyId    = 0xFFFF;
constexpr UINT8   kAnyClass = 0xFF;

BOOLEAN
ClassFieldMatches (
  IN UINT8  Wanted,
  IN UINT8  Actual
  )
{
  return (BOOLEAN)((Wanted == kAnyClass) || (Wanted == Actual));
}

/// TRUE when one of the device's serial-number strings ends with the node's serial number.
BOOLEAN
SerialNumberMatches (
  IN EFI_USB_IO_PROTOCOL             *UsbIo,
  IN UINT8                           SerialIndex,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  // Needs a node of at least 10 bytes, or the subtraction would wrap; MatchUsbWwid passes that
  // minimum to NodeIs before calling. A node of 26 bytes gives (26 - 10) / 2 = 8 characters.
  UINTN          NodeChars = (DevicePathNodeLength (Node) - kWwidSerialOffset) / sizeof (CHAR16);
  CONST UINT8    *Serial   = reinterpret_cast<CONST UINT8 *>(Node) + kWwidSerialOffset;

  // The serial number in the node may or may not end in a NUL. One trailing NUL is dropped,
  // turning 8 characters into 7, because StrLen below does not count the string's own terminator.
  // The read is unaligned since a node can start at any byte of a path.
  if ((NodeChars > 0) && (ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Serial + (NodeChars - 1) * sizeof (CHAR16))) == 0)) {
    --NodeChars;
  }

  UINT16  *Languages    = nullptr;
  UINT16  LanguageBytes = 0;
  if (EFI_ERROR (UsbIo->UsbGetSupportedLanguages (UsbIo, &Languages, &LanguageBytes)) || (Languages == nullptr)) {
    return FALSE;
  }

  // The language table's length is given in bytes, hence the division. A language whose string
  // cannot be read is skipped, and the next one is tried.
  for (UINTN Index = 0; Index < LanguageBytes / sizeof (UINT16); ++Index) {
    CHAR16  *String = nullptr;
    if (EFI_ERROR (UsbIo->UsbGetStringDescriptor (UsbIo, Languages[Index], SerialIndex, &String)) || (String == nullptr)) {
      continue;
    }

    UINTN    Length  = StrLen (String);
    // Compares the tail of the string: with 8 characters in the string and 4 in the node,
    // comparison starts at character 4. The length test must come first, or Length - NodeChars
    // would wrap. An empty serial number in the node matches any string that was read.
    BOOLEAN  Matches = (BOOLEAN)((Length >= NodeChars) &&
                                 (CompareMem (String + (Length - NodeChars), Serial, NodeChars * sizeof (CHAR16)) == 0));
    // The descriptor string is the caller's to free, so the result is kept in Matches and the
    // string is released on both outcomes.
    FreePool (String);
    if (Matches) {
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace

// Vendor and product are checked first, then class, subclass and protocol; a field set to all ones
// in the node accepts any value.
BOOLEAN
MatchUsbClass (
  IN EFI_USB_IO_PROTOCOL             *UsbIo,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  if ((UsbIo == nullptr) || (Node == nullptr) ||
      !NodeIs (Node, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, sizeof (USB_CLASS_DEVICE_PATH)))
  {
    return FALSE;
  }

  USB_CLASS_DEVICE_PATH  Wanted;
  CopyMem (&Wanted, Node, sizeof (Wanted));

  EFI_USB_DEVICE_DESCRIPTOR  Device;
  if (EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device))) {
    return FALSE;
  }

  if (((Wanted.VendorId != kAnyId) && (Wanted.VendorId != Device.IdVendor)) ||
      ((Wanted.ProductId != kAnyId) && (Wanted.ProductId != Device.IdProduct)))
  {
    return FALSE;
  }

  UINT8  Class    = Device.DeviceClass;
  UINT8  SubClass = Device.DeviceSubClass;
  UINT8  Protocol = Device.DeviceProtocol;
  // A device class of 0 means that the class is stated per interface, so all three values are
  // replaced together. A typical USB stick reports 0 for the device and 8/6/0x50 for its
  // interface, which a node of 8/0xFF/0xFF then matches.
  if (Class == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR  Interface;
    if (EFI_ERROR (UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface))) {
      return FALSE;
    }

    Class    = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }

  return (BOOLEAN)(ClassFieldMatches (Wanted.DeviceClass, Class) &&
                   ClassFieldMatches (Wanted.DeviceSubClass, SubClass) &&
                   ClassFieldMatches (Wanted.DeviceProtocol, Protocol));
}

BOOLEAN
MatchUsbWwid (
  IN EFI_USB_IO_PROTOCOL             *UsbIo,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Node
  )
{
  if ((UsbIo == nullptr) || (Node == nullptr) ||
      !NodeIs (Node, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, kWwidSerialOffset))
  {
    return FALSE;
  }

  USB_WWID_DEVICE_PATH  Wanted;
  // Copies the fixed fields only; the serial number that follows them is read from Node itself by
  // SerialNumberMatches.
  CopyMem (&Wanted, Node, sizeof (Wanted));

  EFI_USB_DEVICE_DESCRIPTOR     Device;
  EFI_USB_INTERFACE_DESCRIPTOR  Interface;
  if (EFI_ERROR (UsbIo->UsbGetDeviceDescriptor (UsbIo, &Device)) ||
      EFI_ERROR (UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface)))
  {
    return FALSE;
  }

  // A string index of 0 means the device has no serial number string, so there is nothing to
  // compare and no match.
  if ((Wanted.VendorId != Device.IdVendor) || (Wanted.ProductId != Device.IdProduct) ||
      (Wanted.InterfaceNumber != Interface.InterfaceNumber) || (Device.StrSerialNumber == 0))
  {
    return FALSE;
  }

  return SerialNumberMatches (UsbIo, Device.StrSerialNumber, Node);
}

// Filters the USB I/O handles down to those whose path starts with the PrefixLength bytes ahead of
// the short-form node and whose device fits that node. The caller frees the returned array; when
// nothing matches, the result is null and *Count is 0.
EFI_HANDLE *
FindUsbHandlesForShortForm (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *ShortForm,
  IN  UINTN                           PrefixLength,
  OUT UINTN                           *Count
  )
{
  if (Count == nullptr) {
    return nullptr;
  }

  *Count = 0;
  // Keeps the Node pointer computed below inside the path. A prefix as long as the whole path is
  // let through, but Node is then the end node, which neither matcher accepts.
  if ((ShortForm == nullptr) || (PrefixLength > PathSizeWithoutEnd (ShortForm))) {
    return nullptr;
  }

  UINTN       HandleCount;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &HandleCount, &Handles))) {
    return nullptr;
  }

  CONST EFI_DEVICE_PATH_PROTOCOL  *Node = reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(
                                            reinterpret_cast<CONST UINT8 *>(ShortForm) + PrefixLength);
  UINTN  Kept = 0;
  for (UINTN Index = 0; Index < HandleCount; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    EFI_USB_IO_PROTOCOL       *UsbIo;
    // The length test comes before CompareMem so that the compare stays within the device's path.
    // With a PrefixLength of 0 every device with a path goes on to the matchers.
    if ((Path == nullptr) || (PathSizeWithoutEnd (Path) < PrefixLength) || (CompareMem (Path, ShortForm, PrefixLength) != 0) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo))))
    {
      continue;
    }

    if (MatchUsbClass (UsbIo, Node) || MatchUsbWwid (UsbIo, Node)) {
      // Compacts the array in place. Kept never exceeds Index, so only slots already examined are
      // overwritten: if entries 1 and 3 match, they move to slots 0 and 1 and the count becomes 2.
      Handles[Kept++] = Handles[Index];
    }
  }

  if (Kept == 0) {
    FreePool (Handles);
    return nullptr;
  }

  *Count = Kept;
  return Handles;
}

EFI_STATUS
ConnectUsbHostsForShortForm (
  IN EFI_DEVICE_PATH_PROTOCOL  *ShortForm
  )
{
  //
  // The path comes from a stored option: a node shorter than its type
  // stands for no device and is not handed on to the host controllers'
  // drivers, which read it at its type's size.
  //
  if ((ShortForm == nullptr) ||
      !(NodeIs (ShortForm, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, sizeof (USB_CLASS_DEVICE_PATH)) ||
        NodeIs (ShortForm, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, kWwidSerialOffset)))
  {
    return EFI_INVALID_PARAMETER;
  }

  UINTN       Count;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Result = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_PCI_IO_PROTOCOL  *PciIo;
    UINT8                ClassCode[3];
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
        EFI_ERROR (PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof (ClassCode), ClassCode)))
    {
      continue;
    }

    if ((ClassCode[2] == PCI_CLASS_SERIAL) && (ClassCode[1] == PCI_CLASS_SERIAL_USB) &&
        !EFI_ERROR (gBS->ConnectController (Handles[Index], nullptr, ShortForm, FALSE)))
    {
      Result = EFI_SUCCESS;
    }
  }

  FreePool (Handles);
  return Result;
}

} // namespace BootOption
