/** @file
  The emulated platform for libFuzzer harnesses: one fresh platform per
  input, started as for a host test, and every failure the platform or the
  firmware reports (an ASSERT, a leak at the end, a service called at a
  raised TPL, a malformed device path handed to the platform) stops the run
  with abort (), so libFuzzer keeps the input as a crash.
**/
#pragma once

#include <EmulatedPlatform.h>

#include <cstdint>
#include <functional>

namespace Fuzz {

/// Builds a platform, runs the module's constructors and drivers, runs
/// Body, then checks for leaks and tears the platform down.
void OnFreshPlatform (const std::function<void ()> &Body);

/// Stops the run: a property the harness checks does not hold.
[[noreturn]] void Fail (const char *What);

/// Fail unless Condition holds.
inline void
Check (bool Condition, const char *What)
{
  if (!Condition) {
    Fail (What);
  }
}

} // namespace Fuzz
