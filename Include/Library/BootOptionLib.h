/** @file
  Boot option services shared by BootPolicyDxe and LaunchMenuApp.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}
