/** @file
  Action codes of the startup menu. Each menu item carries one; the same
  code may arrive as LaunchMenuApp's load option (two bytes, little-endian),
  which then runs without showing the menu for its first cycle. The F-key
  items use the key's name read as hexadecimal digits.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

enum class LaunchMenuAction : UINT16 {
  ContinueBoot          = 0xFFFF,
  SystemInformation     = 0x00F1,
  SystemDiagnostics     = 0x00F2,
  DiagnosticsVariant1   = 0xF201,   ///< load option only
  DiagnosticsVariant2   = 0xF202,   ///< load option only
  DiagnosticsVariant3   = 0xF203,   ///< load option only
  OptionRomManagement   = 0x00F3,
  ExtensionF4           = 0x00F4,
  ExtensionF5           = 0x00F5,
  ExtensionF6           = 0x00F6,
  ExtensionF7           = 0x00F7,
  ExtensionF8           = 0x00F8,
  BootMenu              = 0x00F9,
  BiosSetup             = 0x0F10,
  SystemRestore         = 0x0F11,
  NetworkBoot           = 0x0F12,
  UpdateSystemBios      = 0x0F13,
  SelectLanguage        = 0x0F14,
};
