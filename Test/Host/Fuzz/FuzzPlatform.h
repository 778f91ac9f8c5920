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
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  A disk image from block records: each record is a 4-byte little-endian
  block number (taken modulo MaxBlocks) followed by one block of BlockSize
  bytes (zero-padded at the end of the input); a later record of the same
  block replaces an earlier one. The disk is at least MinBlocks blocks and
  reaches the highest block written; every other block is zeros.
**/
inline Emu::Bytes
DiskFromBlockRecords (Input &In, size_t BlockSize, size_t MinBlocks, size_t MaxBlocks)
{
  std::map<size_t, Emu::Bytes>  Blocks;
  size_t                        Count = MinBlocks;
  for (;;) {
    auto  Number = In.Bytes (4);
    if (Number.size () < 4) {
      break;
    }

    uint32_t  Lba;
    std::memcpy (&Lba, Number.data (), sizeof (Lba));
    Lba %= MaxBlocks;
    Emu::Bytes  Block = In.Bytes (BlockSize);
    Block.resize (BlockSize, 0);
    Blocks[Lba] = Block;
    Count       = std::max (Count, size_t (Lba) + 1);
  }

  Emu::Bytes  Image (Count * BlockSize, 0);
  for (const auto &[Lba, Block] : Blocks) {
    std::copy (Block.begin (), Block.end (), Image.begin () + Lba * BlockSize);
  }

  return Image;
}

/// Stored variables from records up to the end of the input: each is a
/// 2-byte little-endian number, a 2-byte little-endian length, then that
/// many bytes of the variable's data (fewer at the end of the input).
inline std::vector<std::pair<uint16_t, Emu::Bytes>>
NumberedRecords (Input &In)
{
  std::vector<std::pair<uint16_t, Emu::Bytes>>  Records;
  while (true) {
    Emu::Bytes  Header = In.Bytes (4);
    if (Header.size () < 4) {
      break;
    }

    uint16_t  Number = static_cast<uint16_t>(Header[0] | (Header[1] << 8));
    Records.push_back ({ Number, In.Bytes (static_cast<size_t>(Header[2] | (Header[3] << 8))) });
  }

  return Records;
}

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
