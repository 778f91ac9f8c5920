/** @file
  BootPolicyProtocol: remote-management requests, hot keys, watchdog and the
  serial-over-LAN console, installed by BootPolicyDxe on its image handle.

  A table of fifteen functions in slot order; the functions take no interface
  pointer.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/SimpleTextInEx.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzBootPolicyProtocolGuid;
}

/// GetRemoteInfo types.
#define QZ_REMOTE_INFO_CONSOLE_PATH       1   ///< VOID* data receives a constant device path
#define QZ_REMOTE_INFO_ASF_PARAMETER      2   ///< UINT16* data receives the ASF parameter word
#define QZ_REMOTE_INFO_IS_REDIRECTION_SIO 3   ///< handle in, UINTN BOOLEAN out

/// RemoteAction types.
#define QZ_REMOTE_ACTION_START_BIOS_WATCHDOG  1
#define QZ_REMOTE_ACTION_STOP_WATCHDOG        2
#define QZ_REMOTE_ACTION_ANNOUNCE_REDIRECTION 3
#define QZ_REMOTE_ACTION_START_OS_WATCHDOG    4

typedef EFI_STATUS (EFIAPI *QZ_BOOT_POLICY_INITIALIZE)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
typedef BOOLEAN (EFIAPI *QZ_BOOT_POLICY_GET_REMOTE_INFO)(IN UINTN Type, IN OUT VOID *Data);
typedef BOOLEAN (EFIAPI *QZ_BOOT_POLICY_REMOTE_ACTION)(IN UINTN Type);
typedef BOOLEAN (EFIAPI *QZ_BOOT_POLICY_QUERY)(VOID);
typedef EFI_STATUS (EFIAPI *QZ_BOOT_POLICY_BOOT_REMOTE_REQUEST)(VOID);
typedef EFI_STATUS (EFIAPI *QZ_BOOT_POLICY_GET_PROMPT_STRING)(IN OUT UINTN *Index, OUT CHAR16 **String);
typedef EFI_STATUS (EFIAPI *QZ_BOOT_POLICY_HANDLE_HOTKEY)(IN EFI_KEY_DATA *Key);
typedef EFI_STATUS (EFIAPI *QZ_BOOT_POLICY_GET_HOTKEYS)(OUT UINTN *Count, OUT EFI_KEY_DATA **Keys);

typedef struct {
  QZ_BOOT_POLICY_INITIALIZE             Initialize;                     ///< slot 0
  QZ_BOOT_POLICY_GET_REMOTE_INFO        GetRemoteInfo;                  ///< slot 1
  QZ_BOOT_POLICY_REMOTE_ACTION          RemoteAction;                   ///< slot 2
  QZ_BOOT_POLICY_QUERY                  IsRemoteBootRequested;          ///< slot 3
  QZ_BOOT_POLICY_QUERY                  IsStorageRedirectionRequested;  ///< slot 4
  QZ_BOOT_POLICY_QUERY                  IsSetupEntryRequested;          ///< slot 5
  QZ_BOOT_POLICY_QUERY                  IsBootPauseRequested;           ///< slot 6
  QZ_BOOT_POLICY_QUERY                  GetRequestQuery8;               ///< slot 7
  QZ_BOOT_POLICY_QUERY                  GetRequestQuery9;               ///< slot 8
  QZ_BOOT_POLICY_QUERY                  IsConsoleLockRequested;         ///< slot 9
  QZ_BOOT_POLICY_QUERY                  IsSerialRedirectionRequested;   ///< slot 10
  QZ_BOOT_POLICY_BOOT_REMOTE_REQUEST    BootRemoteRequest;              ///< slot 11
  QZ_BOOT_POLICY_GET_PROMPT_STRING      GetPromptString;                ///< slot 12
  QZ_BOOT_POLICY_HANDLE_HOTKEY          HandleHotkey;                   ///< slot 13
  QZ_BOOT_POLICY_GET_HOTKEYS            GetHotkeys;                     ///< slot 14
} QZ_BOOT_POLICY_PROTOCOL;

static_assert (sizeof (QZ_BOOT_POLICY_PROTOCOL) == 15 * sizeof (VOID *));
static_assert (offsetof (QZ_BOOT_POLICY_PROTOCOL, IsSerialRedirectionRequested) == 10 * sizeof (VOID *));
static_assert (offsetof (QZ_BOOT_POLICY_PROTOCOL, GetHotkeys) == 14 * sizeof (VOID *));
