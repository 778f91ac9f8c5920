/** @file
  System information trigger: installed by the platform once the data the
  setup system information texts show is available.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SYSTEM_INFO_TRIGGER_H_
#define QZ_SYSTEM_INFO_TRIGGER_H_

#define QZ_SYSTEM_INFO_TRIGGER_PROTOCOL_GUID \
  { 0x769ECFD6, 0xAA42, 0x4DE4, { 0x84, 0x1C, 0xE7, 0x74, 0xB7, 0x9D, 0x55, 0xBD } }

extern EFI_GUID  gQzSystemInfoTriggerProtocolGuid;

#endif
