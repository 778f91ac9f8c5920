/** @file
  Protocols of the ME drivers and the boot manager that matter only by their
  installation: MEBx readiness, boot start and console connect.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

extern "C" {
extern EFI_GUID  gQzMebxReadyProtocolGuid;
extern EFI_GUID  gQzBootStartAnnouncementProtocolGuid;
extern EFI_GUID  gQzConsoleConnectAnnouncementProtocolGuid;
extern EFI_GUID  gQzRedirectionConsoleMarkerGuid;
}
