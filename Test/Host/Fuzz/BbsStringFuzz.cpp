/** @file
  Descriptions of legacy boot devices from the strings their BBS entry
  points at. Input mapping: the first bytes are one BBS table entry (the
  layout the Legacy BIOS protocol returns; the manufacturer and description
  string pointers are real-mode segment:offset pairs), the next byte is the
  size of the caller's buffer in characters, the rest is written into
  real-mode memory at the manufacturer string's address and then at the
  description's (the second write wins where they overlap; the writes stop
  at the end of the first MiB). All other real-mode memory is zero.

  Checks: the description is the one the strings make, computed here from
  real-mode memory: each string at most 60 bytes, up to a NUL or the end of
  the first MiB, widened by sign extension and cut to 59 characters,
  "<manufacturer>: <description>" (the device type name when both pointers
  are 0), cut to the buffer with its NUL; nothing after the buffer is
  written; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <LegacyPlatform.h>

#include "LegacyBootInternal.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t  kRealModeLimit = 0x100000;

uint32_t
Linear (uint16_t Segment, uint16_t Offset)
{
  return uint32_t (Segment) * 16 + Offset;
}

/// A string as the legacy side holds it at Address, widened and cut.
std::u16string
RealModeString (uint32_t Address)
{
  std::u16string  Text;
  for (uint32_t At = Address; (Text.size () < 60) && (At < kRealModeLimit); ++At) {
    int8_t  Byte = static_cast<int8_t>(Emu::Legacy::Peek (At, 1)[0]);
    if (Byte == 0) {
      break;
    }

    Text.push_back (static_cast<char16_t>(static_cast<int16_t>(Byte)));
  }

  return Text.substr (0, 59);
}

void
PokeWithin (uint32_t Address, const Emu::Bytes &Data)
{
  if (Address >= kRealModeLimit) {
    return;
  }

  size_t  Room = kRealModeLimit - Address;
  Emu::Legacy::Poke (Address, Emu::Bytes (Data.begin (), Data.begin () + std::min (Room, Data.size ())));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  auto         Entry     = In.Struct<BBS_TABLE>();
  size_t       Chars     = In.Byte ();
  Emu::Bytes   Strings   = In.Rest ();
  uint32_t     Mfg       = Linear (Entry.MfgStringSegment, Entry.MfgStringOffset);
  uint32_t     Desc      = Linear (Entry.DescStringSegment, Entry.DescStringOffset);

  Fuzz::OnFreshPlatform ([&] {
    Emu::Legacy::Install (false);
    PokeWithin (Mfg, Strings);
    PokeWithin (Desc, Strings);

    std::u16string  Expected;
    if ((Mfg == 0) && (Desc == 0)) {
      std::vector<CHAR16>  Name (200, 0);
      BootOption::BuildLegacyDescription (&Entry, Name.size () * sizeof (CHAR16), Name.data ());
      Expected = reinterpret_cast<const char16_t *>(Name.data ());
      Fuzz::Check (!Expected.empty (), "a device without strings has no type name");
    } else {
      Expected = (Mfg != 0) ? RealModeString (Mfg) : u"";
      if ((Desc != 0) && (Desc != Mfg)) {
        Expected += u": " + RealModeString (Desc);
      }
    }

    // A canary after the buffer the caller gives.
    std::vector<CHAR16>  Buffer (Chars + 8, 0xA5A5);
    BootOption::BuildLegacyDescription (&Entry, Chars * sizeof (CHAR16), Buffer.data ());
    for (size_t Index = Chars; Index < Buffer.size (); ++Index) {
      Fuzz::Check (Buffer[Index] == 0xA5A5, "written past the caller's buffer");
    }

    if (Chars == 0) {
      return;
    }

    std::u16string  Made;
    for (size_t Index = 0; (Index < Chars) && (Buffer[Index] != 0); ++Index) {
      Made.push_back (static_cast<char16_t>(Buffer[Index]));
    }

    Fuzz::Check (Made.size () < Chars, "the description fills its buffer without a NUL");
    Fuzz::Check (Made == Expected.substr (0, Chars - 1), "the description is not the one the strings make");
  });
  return 0;
}
