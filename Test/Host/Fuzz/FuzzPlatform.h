/** @file
  The emulated platform for libFuzzer harnesses: one fresh platform per
  input, started as for a host test, and every failure the platform or the
  firmware reports (an ASSERT, a leak at the end, a service called at a
  raised TPL, a malformed device path handed to the platform) stops the run
  with abort (), so libFuzzer keeps the input as a crash.
**/
#pragma once

#include <EmulatedPlatform.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace Fuzz {

/// Builds a platform, runs the module's constructors and drivers, runs
/// Body, then checks for leaks and tears the platform down.
void OnFreshPlatform (const std::function<void ()> &Body);

/// The input read front to back; past its end every read gives zeros
/// (bytes) or nothing (byte strings).
class Input {
public:
  Input (const uint8_t *Data, size_t Size) : Data_ (Data), Left_ (Size) {}

  Emu::Bytes Bytes (size_t Count)
  {
    Count = (Count < Left_) ? Count : Left_;
    Emu::Bytes  Taken (Data_, Data_ + Count);
    Data_ += Count;
    Left_ -= Count;
    return Taken;
  }

  Emu::Bytes Rest () { return Bytes (Left_); }
  uint8_t    Byte () { auto B = Bytes (1); return B.empty () ? 0 : B[0]; }
  uint16_t   U16 ()
  {
    uint8_t  Low = Byte ();
    return static_cast<uint16_t>(Low | (Byte () << 8));
  }

  /// A little-endian structure (zeros past the end of the input).
  template <typename T>
  T Struct ()
  {
    T     Value{};
    auto  Raw = Bytes (sizeof (T));
    std::copy (Raw.begin (), Raw.end (), reinterpret_cast<uint8_t *>(&Value));
    return Value;
  }

private:
  const uint8_t  *Data_;
  size_t         Left_;
};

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
