/** @file
  Constant device paths of the platform, written in the standard binary form
  at compile time.
**/
#include "PlatformDevicePaths.h"

namespace BootPolicy {
namespace {

// Builds the platform's device paths at compile time, from single nodes up to whole packed paths
// and the tables that point to them. The small constexpr builders fill in one node each, and the
// larger ones join nodes behind the shared PCI root and close them with the end node. Length
// counts the whole node, including this four-byte header.
constexpr EFI_DEVICE_PATH_PROTOCOL
Header (
  UINT8   Type,
  UINT8   SubType,
  UINT16  Length
  )
{
  // The length is stored as two bytes, low one first: a 12-byte ACPI node gives 0x0C, 0x00.
  return { Type, SubType, { static_cast<UINT8>(Length & 0xFF), static_cast<UINT8>(Length >> 8) } };
}

constexpr EFI_DEVICE_PATH_PROTOCOL  kEnd = Header (END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof (EFI_DEVICE_PATH_PROTOCOL));

constexpr ACPI_HID_DEVICE_PATH
Acpi (
  UINT32  PnpId,
  UINT32  Uid
  )
{
  // EISA_PNP_ID puts the number above the packed "PNP" letters, so 0x0A03 becomes 0x0A0341D0.
  return { Header (ACPI_DEVICE_PATH, ACPI_DP, sizeof (ACPI_HID_DEVICE_PATH)), EISA_PNP_ID (PnpId), Uid };
}

constexpr ACPI_HID_DEVICE_PATH  kPciRoot = Acpi (0x0A03, 0);

constexpr PCI_DEVICE_PATH
Pci (
  UINT8  Device,
  UINT8  Function
  )
{
  // The node stores the function before the device, the reverse of the parameter order: Pci (0x1F,
  // 0x6) yields the bytes 06 1F.
  return { Header (HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof (PCI_DEVICE_PATH)), Function, Device };
}

constexpr PciControllerPath
PciController (
  UINT8  Device,
  UINT8  Function
  )
{
  return { kPciRoot, Pci (Device, Function), kEnd };
}

constexpr AcpiDevicePath
LpcDevice (
  UINT32  PnpId,
  UINT32  Uid
  )
{
  return { kPciRoot, Pci (0x1F, 0x0), Acpi (PnpId, Uid), kEnd };
}

constexpr EFI_GUID  kPcAnsiTerminalGuid    = { 0xE0C14753, 0xF9BE, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
constexpr EFI_GUID  kVt100PlusTerminalGuid = { 0x7BAEC70B, 0x57E0, 0x4C76, { 0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43 } };

/// 115200 baud, 8 data bits, no parity, one stop bit.
constexpr UART_DEVICE_PATH  kUart115200 = {
  Header (MESSAGING_DEVICE_PATH, MSG_UART_DP, sizeof (UART_DEVICE_PATH)), 0, 115200, 8, 1, 1
};

constexpr RedirectionTerminalPath
RedirectionTerminal (
  const EFI_GUID  &Terminal
  )
{
  // The UART node follows the PCI node directly, without the ACPI port node of
  // kSerialTerminalPath; that 12-byte node is the difference between 73 and 61 bytes.
  return {
    kPciRoot,
    Pci (0x16, 0x3),
    kUart115200,
    { Header (MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, sizeof (VENDOR_DEVICE_PATH)), Terminal },
    kEnd
  };
}

} // namespace

// This path has no PCI root, so it names no port. 0xFFFF matches any vendor and any product; class
// 3, subclass 1, protocol 1 is a HID boot keyboard.
constinit const UsbKeyboardPath  kUsbKeyboardPath = {
  { Header (MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, sizeof (USB_CLASS_DEVICE_PATH)), 0xFFFF, 0xFFFF, 0x03, 0x01, 0x01 },
  kEnd
};

constinit const AcpiDevicePath  kPs2KeyboardPath       = LpcDevice (0x0303, 0);
constinit const AcpiDevicePath  kSecondPs2KeyboardPath = LpcDevice (0x0303, 1);

constinit const DisplayOutputPath  kPanelOutputPath = {
  kPciRoot,
  Pci (0x2, 0x0),
  { Header (ACPI_DEVICE_PATH, ACPI_ADR_DP, sizeof (ACPI_ADR_DEVICE_PATH)), kPanelOutputAdr },
  kEnd
};

constinit const PciControllerPath  kGraphicsControllerPath = PciController (0x02, 0x0);
constinit const PciControllerPath  kSataControllerPath     = PciController (0x17, 0x0);
constinit const PciControllerPath  kLanControllerPath      = PciController (0x1F, 0x6);
constinit const PciControllerPath  kXhciControllerPath     = PciController (0x14, 0x0);
constinit const PciControllerPath  kStorageRedirectionPath = PciController (0x16, 0x2);

constinit const SerialTerminalPath  kSerialTerminalPath = {
  kPciRoot,
  Pci (0x1F, 0x0),
  Acpi (0x0501, 0),
  kUart115200,
  { Header (MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, sizeof (VENDOR_DEVICE_PATH)), kPcAnsiTerminalGuid },
  kEnd
};

constinit const RedirectionTerminalPath  kRedirectionVt100PlusPath = RedirectionTerminal (kVt100PlusTerminalGuid);
constinit const RedirectionTerminalPath  kRedirectionPcAnsiPath    = RedirectionTerminal (kPcAnsiTerminalGuid);

// Each pointer addresses the first node of a packed path, and a reader goes on from there to the
// end node. The null row must stay last, and the array size is repeated in the header.
constinit const QZ_HOOK_CONSOLE_ENTRY  kConsoleTable[4] = {
  { &kGraphicsControllerPath.Root.Header, QZ_HOOK_CONSOLE_OUTPUT },
  { &kPs2KeyboardPath.Root.Header,        QZ_HOOK_CONSOLE_INPUT  },
  { &kSecondPs2KeyboardPath.Root.Header,  QZ_HOOK_CONSOLE_INPUT  },
  { nullptr,                              0                      },
};

constinit const QZ_HOOK_CONNECT_ENTRY  kConnectTable[3] = {
  { &kSataControllerPath.Root.Header, 0 },
  { &kXhciControllerPath.Root.Header, 1 },
  { nullptr,                          0 },
};

} // namespace BootPolicy
