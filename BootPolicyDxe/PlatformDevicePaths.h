/** @file
  Constant device paths of the platform that the boot policy driver hands to
  the boot manager, and the console and connect tables built from them.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/DevicePath.h>
}

#include <Protocol/PlatformBootManagerHook.h>

namespace BootPolicy {

#pragma pack(1)
/// Any USB boot keyboard (USB class node).
struct UsbKeyboardPath {
  USB_CLASS_DEVICE_PATH     Class;
  EFI_DEVICE_PATH_PROTOCOL  End;
};

/// PciRoot(0x0)/Pci(Dev,Fn).
struct PciControllerPath {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  EFI_DEVICE_PATH_PROTOCOL  End;
};

/// PciRoot(0x0)/Pci(Dev,Fn)/Acpi(HID,UID).
struct AcpiDevicePath {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  ACPI_HID_DEVICE_PATH      Device;
  EFI_DEVICE_PATH_PROTOCOL  End;
};

/// PciRoot(0x0)/Pci(Dev,Fn)/AcpiAdr(ADR).
struct DisplayOutputPath {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  ACPI_ADR_DEVICE_PATH      Output;
  EFI_DEVICE_PATH_PROTOCOL  End;
};

/// PciRoot(0x0)/Pci(Dev,Fn)/Acpi(PNP0501,UID)/Uart(...)/Vendor terminal.
struct SerialTerminalPath {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  ACPI_HID_DEVICE_PATH      Port;
  UART_DEVICE_PATH          Uart;
  VENDOR_DEVICE_PATH        Terminal;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
/// PciRoot(0x0)/Pci(0x16,0x3)/Uart(...)/Vendor terminal: the ME's
/// serial-over-LAN port.
struct RedirectionTerminalPath {
  ACPI_HID_DEVICE_PATH      Root;
  PCI_DEVICE_PATH           Pci;
  UART_DEVICE_PATH          Uart;
  VENDOR_DEVICE_PATH        Terminal;
  EFI_DEVICE_PATH_PROTOCOL  End;
};
#pragma pack()

static_assert (sizeof (UsbKeyboardPath) == 15);
static_assert (sizeof (PciControllerPath) == 22);
static_assert (sizeof (AcpiDevicePath) == 34);
static_assert (sizeof (DisplayOutputPath) == 30);
static_assert (sizeof (SerialTerminalPath) == 73);
static_assert (sizeof (RedirectionTerminalPath) == 61);

/// ACPI _ADR of the integrated graphics' internal flat panel.
inline constexpr UINT32  kPanelOutputAdr = 0x80013400;

extern constinit const UsbKeyboardPath     kUsbKeyboardPath;
extern constinit const AcpiDevicePath      kPs2KeyboardPath;          ///< UID 0
extern constinit const AcpiDevicePath      kSecondPs2KeyboardPath;    ///< UID 1
extern constinit const DisplayOutputPath   kPanelOutputPath;
extern constinit const PciControllerPath   kGraphicsControllerPath;   ///< Pci(0x2,0x0)
extern constinit const PciControllerPath   kSataControllerPath;       ///< Pci(0x17,0x0)
extern constinit const PciControllerPath   kLanControllerPath;        ///< Pci(0x1F,0x6)
extern constinit const PciControllerPath   kXhciControllerPath;       ///< Pci(0x14,0x0)
extern constinit const PciControllerPath   kStorageRedirectionPath;   ///< Pci(0x16,0x2)
extern constinit const SerialTerminalPath  kSerialTerminalPath;
/// Serial-over-LAN terminal as VT100+ and as PC-ANSI.
extern constinit const RedirectionTerminalPath  kRedirectionVt100PlusPath;
extern constinit const RedirectionTerminalPath  kRedirectionPcAnsiPath;

/// Ended by {NULL, 0}.
extern constinit const QZ_HOOK_CONSOLE_ENTRY  kConsoleTable[4];
/// Ended by {NULL, 0}.
extern constinit const QZ_HOOK_CONNECT_ENTRY  kConnectTable[3];

} // namespace BootPolicy
