/** @file
  Description string a platform driver publishes on a boot device handle.

  The interface pointer of this protocol designates a NUL-terminated UCS-2
  string naming the device; boot option services copy it into the
  description of a new boot option. The string belongs to the publisher.
**/
#pragma once

#define QZ_DESCRIPTION_STRING_PROTOCOL_GUID \
  { 0xD5937F45, 0x40A6, 0x4A0E, { 0x88, 0xE3, 0xF6, 0xF2, 0x43, 0x22, 0x83, 0xE6 } }

extern "C" {
extern EFI_GUID  gQzDescriptionStringProtocolGuid;
}
