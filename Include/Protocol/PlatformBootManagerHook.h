/** @file
  Hook record of the platform boot manager.

  The platform boot manager publishes this record as the interface of
  gQzPlatformBootManagerHookProtocolGuid. BootPolicyDxe fills the device paths,
  tables, callbacks and values once, during its initialization; the boot
  manager reads them and calls the callbacks at the moments it chooses. The
  record is byte packed: three device paths are embedded at odd offsets.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzPlatformBootManagerHookProtocolGuid;
extern EFI_GUID  gQzBootManagerHookDataGuid;
}

/// TRUE when no remote boot request is pending.
typedef BOOLEAN (EFIAPI *QZ_HOOK_NO_REMOTE_BOOT)(VOID);
/// Arms the console redirection setup.
typedef EFI_STATUS (EFIAPI *QZ_HOOK_ARM_CONSOLE_REDIRECTION)(VOID);
/// Reserved hook, does nothing.
typedef VOID (EFIAPI *QZ_HOOK_NOTHING)(VOID);
/// Carries out a pending remote-management request.
typedef EFI_STATUS (EFIAPI *QZ_HOOK_REMOTE_REQUEST_DISPATCH)(VOID);
/// Arms the hot keys; returns the event it created.
typedef EFI_EVENT (EFIAPI *QZ_HOOK_ARM_HOTKEYS)(VOID);
/// Signals the console group and fits the console to 80 columns.
typedef VOID (EFIAPI *QZ_HOOK_FIT_CONSOLE)(VOID);
/// Option ROMs stored as firmware files.
typedef VOID (EFIAPI *QZ_HOOK_FIRMWARE_OPTION_ROMS)(IN BOOLEAN Enable);
/// Option ROMs of add-in cards.
typedef VOID (EFIAPI *QZ_HOOK_ADD_IN_CARD_ROMS)(IN BOOLEAN Storage, IN BOOLEAN Other);
/// TRUE when the remote console asks for setup entry.
typedef BOOLEAN (EFIAPI *QZ_HOOK_SETUP_ENTRY_TEST)(VOID);
/// Prints the ME firmware status messages.
typedef EFI_STATUS (EFIAPI *QZ_HOOK_ME_FIRMWARE_STATUS)(VOID);

/// Entry of the console table: a device path and its console kind.
typedef struct {
  CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  UINTN                           Kind;
} QZ_HOOK_CONSOLE_ENTRY;

#define QZ_HOOK_CONSOLE_OUTPUT  1
#define QZ_HOOK_CONSOLE_INPUT   4

/// Entry of the connect table: a device path and the boot manager's value.
typedef struct {
  CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  UINTN                           Value;
} QZ_HOOK_CONNECT_ENTRY;

/// The boot manager's list of descriptions it keeps for itself.
typedef struct {
  CHAR16  **Descriptions;
  UINTN   Count;
} QZ_HOOK_RESERVED_DESCRIPTIONS;

#pragma pack(1)
typedef struct {
  UINT8                              UsbKeyboardPath[15];      ///< 0x00 embedded device path
  UINT8                              Ps2KeyboardPath[34];      ///< 0x0F embedded device path
  UINT8                              PanelOutputPath[30];      ///< 0x31 embedded device path
  UINT8                              Reserved4F;               ///< 0x4F boot manager's
  CONST QZ_HOOK_CONSOLE_ENTRY        *ConsoleTable;            ///< 0x50
  CONST QZ_HOOK_CONNECT_ENTRY        *ConnectTable;            ///< 0x58
  CONST EFI_DEVICE_PATH_PROTOCOL     *SataControllerPath;      ///< 0x60
  CONST EFI_DEVICE_PATH_PROTOCOL     *LanControllerPath;       ///< 0x68
  UINT8                              SerialTerminalPath[73];   ///< 0x70 embedded device path
  UINT8                              ReservedB9[7];            ///< 0xB9 boot manager's
  QZ_HOOK_NO_REMOTE_BOOT             NoRemoteBoot;             ///< 0xC0
  QZ_HOOK_ARM_CONSOLE_REDIRECTION    ArmConsoleRedirection;    ///< 0xC8
  QZ_HOOK_NOTHING                    Nothing;                  ///< 0xD0
  QZ_HOOK_REMOTE_REQUEST_DISPATCH    RemoteRequestDispatch;    ///< 0xD8
  EFI_GUID                           HookDataGuid;             ///< 0xE0
  QZ_HOOK_ARM_HOTKEYS                ArmHotkeys;               ///< 0xF0
  QZ_HOOK_FIT_CONSOLE                FitConsole;               ///< 0xF8
  UINT8                              Value100;                 ///< 0x100
  UINT8                              Reserved101[7];
  QZ_HOOK_FIRMWARE_OPTION_ROMS       FirmwareOptionRoms;       ///< 0x108
  UINT8                              Value110;                 ///< 0x110
  UINT8                              Reserved111[7];
  QZ_HOOK_ADD_IN_CARD_ROMS           AddInCardRoms;            ///< 0x118
  UINT8                              Value120;                 ///< 0x120
  UINT8                              Reserved121[7];
  QZ_HOOK_SETUP_ENTRY_TEST           SetupEntryTest;           ///< 0x128
  QZ_HOOK_ME_FIRMWARE_STATUS         MeFirmwareStatus;         ///< 0x130
  UINT8                              Reserved138[0x30];        ///< boot manager's
  QZ_HOOK_RESERVED_DESCRIPTIONS      *ReservedDescriptions;    ///< 0x168 boot manager's
} QZ_PLATFORM_BOOT_MANAGER_HOOK;
#pragma pack()

/// Offset of the ACPI _ADR value inside the embedded panel output path.
#define QZ_HOOK_PANEL_ADR_OFFSET  0x47

static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, UsbKeyboardPath) == 0x00);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Ps2KeyboardPath) == 0x0F);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, PanelOutputPath) == 0x31);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Reserved4F) == 0x4F);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ConsoleTable) == 0x50);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ConnectTable) == 0x58);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, SataControllerPath) == 0x60);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, LanControllerPath) == 0x68);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, SerialTerminalPath) == 0x70);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ReservedB9) == 0xB9);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, NoRemoteBoot) == 0xC0);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ArmConsoleRedirection) == 0xC8);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Nothing) == 0xD0);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, RemoteRequestDispatch) == 0xD8);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, HookDataGuid) == 0xE0);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ArmHotkeys) == 0xF0);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, FitConsole) == 0xF8);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Value100) == 0x100);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, FirmwareOptionRoms) == 0x108);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Value110) == 0x110);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, AddInCardRoms) == 0x118);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, Value120) == 0x120);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, SetupEntryTest) == 0x128);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, MeFirmwareStatus) == 0x130);
static_assert (offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, ReservedDescriptions) == 0x168);
static_assert (sizeof (QZ_PLATFORM_BOOT_MANAGER_HOOK) == 0x170);
static_assert (QZ_HOOK_PANEL_ADR_OFFSET == offsetof (QZ_PLATFORM_BOOT_MANAGER_HOOK, PanelOutputPath) + 12 + 6 + 4);
static_assert (sizeof (QZ_HOOK_CONSOLE_ENTRY) == 16 && sizeof (QZ_HOOK_CONNECT_ENTRY) == 16);
