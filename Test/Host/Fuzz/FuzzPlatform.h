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
#include <string>

namespace Fuzz {

/// Builds a platform, runs Before (protocols and variables the module finds
/// when it starts), the module's constructors and drivers, runs Body, then
/// checks for leaks and tears the platform down.
void OnFreshPlatform (const std::function<void ()> &Body, const std::function<void ()> &Before = {});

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

/**
  One platform for every input of a harness whose start is too slow to
  repeat per input (a driver entry registering large HII packages): the
  first call builds the platform, runs Before and the module's constructors
  and drivers, then Start, and keeps what they left allocated; every call
  then runs Body and fails on anything Body left allocated. Body must put
  back the platform state it reads (variables, stand-in records) itself.
**/
void OnSharedPlatform (const std::function<void ()> &Body, const std::function<void ()> &Start,
                       const std::function<void ()> &Before = {});

/**
  Seeds made from the real fixtures at build time: when the environment
  names a directory in QZ_FUZZ_WRITE_SEEDS, a harness's LLVMFuzzerInitialize
  calls Make, which writes each seed with WriteSeed, and the harness exits
  without fuzzing. Returns normally when no directory is named.
**/
void MakeSeedsIfAsked (const std::function<void ()> &Make);

/// Writes one seed file (see MakeSeedsIfAsked); the run stops on a failure.
void WriteSeed (const std::string &Name, const Emu::Bytes &Bytes);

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
