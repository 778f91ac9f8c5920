/** @file
  Marker a platform driver installs on a file system handle whose default
  boot file (\EFI\BOOT\BOOTX64.EFI) must not be booted unless the file system
  is on a USB device. Only its presence is tested; its interface is the
  platform's.
**/
#pragma once

#define QZ_DEFAULT_BOOT_FILE_EXCLUSION_PROTOCOL_GUID \
  { 0xE03FCEC9, 0xF871, 0x4CAE, { 0xBB, 0xC3, 0x34, 0x6E, 0xE3, 0x20, 0x79, 0xF0 } }

extern "C" {
extern EFI_GUID  gQzDefaultBootFileExclusionProtocolGuid;
}
