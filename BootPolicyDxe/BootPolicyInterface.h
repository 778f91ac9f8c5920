/** @file
  The driver's BootPolicyProtocol table and the lookup its callbacks use.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <Protocol/BootPolicy.h>

namespace BootPolicy {

/// The interface installed on the image handle; never freed.
extern constinit const QZ_BOOT_POLICY_PROTOCOL  kBootPolicyProtocol;

/// Locates BootPolicyProtocol through the protocol database; NULL when absent.
QZ_BOOT_POLICY_PROTOCOL *
LocateBootPolicy (
  VOID
  );

} // namespace BootPolicy
