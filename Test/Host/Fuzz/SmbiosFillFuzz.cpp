/** @file
  The fill of the system information texts (SystemInfoFill) from the
  records the SMBIOS protocol hands out. Input mapping: a control byte
  (bit 0: the fill of the setup entry, with cache sizes and manufacturing
  data, else the early fill), then records, each a 2-byte little-endian
  size N and N bytes; each becomes one record in a buffer of exactly its
  size, framed as the SmbiosRecord harness frames one (the formatted part
  as long as its length byte says, at least the 4-byte header, zeros past
  the bytes given; the rest of the N bytes as the string area; then the two
  NULs that end every record EDK II's SmbiosDxe holds), with the record's
  number as its handle (SmbiosDxe gives every record a handle of its own,
  and the records are walked by handle). The stand-ins' string update
  service records each text. One platform serves every input; the records,
  the texts and the variables the fill wrote are dropped after each.
  Checks, besides no crash, leak or ASSERT: every text is shorter than the
  input plus 64 characters; the only variables written are the CPU and
  memory flag variables and the installation date, each with its
  catalogue size when catalogued; the SMBIOS records are unchanged.
**/
#include "SetupPagesFuzz.h"

#include "SetupStandIns.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

namespace {

using Fuzz::Check;

/// One record as the SMBIOS protocol holds it (see the file header).
Emu::Bytes
Record (const Emu::Bytes &Given, UINT16 Handle)
{
  size_t      Formatted = std::max<size_t>((Given.size () > 1) ? Given[1] : 0, 4);
  size_t      Strings   = (Given.size () > Formatted) ? Given.size () - Formatted : 0;
  Emu::Bytes  Bytes (Formatted + Strings + 2, 0);
  std::copy (Given.begin (), Given.end (), Bytes.begin ());
  Bytes[2] = static_cast<UINT8>(Handle);
  Bytes[3] = static_cast<UINT8>(Handle >> 8);
  return Bytes;
}

bool
Allowed (const Emu::VariableWrite &Write)
{
  for (const char16_t *Name : { u"QzCpuFlags", u"SetupMemFlags", u"BiosInstallDate" }) {
    if (Write.Name == Name) {
      const SetupPages::SetupVariable  *Row = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Name), Write.Guid);
      return (Row == nullptr) || (Row->Size == Write.DataSize);
    }
  }

  return false;
}

void
Fill (bool AtSetupEntry, const std::vector<Emu::Bytes> &Records, size_t InputSize)
{
  for (const Emu::Bytes &Bytes : Records) {
    SetupStandIns::AddSmbiosRecord (Bytes);
  }

  EFI_EVENT  Event = nullptr;
  Check (gBS->CreateEvent (0, 0, nullptr, nullptr, &Event) == EFI_SUCCESS, "no event");
  static UINT8  Context;
  SetupPages::SystemInfoFill (Event, AtSetupEntry ? &Context : nullptr);

  for (const auto &Written : SetupStandIns::Get ().IndexedStrings) {
    Check (Written.second.size () < InputSize + 64, "a text longer than the records");
  }

  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    Check (Allowed (Write), "a variable other than the fill's was written");
  }

  for (size_t Index = 0; Index < Records.size (); ++Index) {
    Check (std::memcmp (SetupStandIns::Get ().SmbiosRecords[Index].get (), Records[Index].data (), Records[Index].size ()) == 0,
           "an SMBIOS record was changed");
  }
}

void
Before ()
{
  Fuzz::Setup::InstallStandIns ();
  SetupStandIns::InstallSmbios ();
  SetupStandIns::InstallStringUpdate ();
  SetupStandIns::Get ().StoreIndexedStrings = false;
}

/// A record of Type with fields placed by their SMBIOS offsets.
Emu::Bytes
Shaped (UINT8 Type, UINT8 Length, std::initializer_list<std::pair<UINTN, UINT64>> Fields, std::initializer_list<std::pair<UINTN, UINTN>> Widths,
        const std::vector<std::string> &Strings)
{
  Emu::Bytes  Formatted (Length - 4u, 0);
  auto        Width = Widths.begin ();
  for (const auto &Field : Fields) {
    UINTN  Bytes = (Width != Widths.end () && Width->first == Field.first) ? (Width++)->second : 1;
    for (UINTN Index = 0; Index < Bytes; ++Index) {
      Formatted[Field.first - 4 + Index] = static_cast<UINT8>(Field.second >> (8 * Index));
    }
  }

  return SetupStandIns::SmbiosBytes (Type, static_cast<UINT16>(Type << 8), Formatted, Strings);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  //
  // The records QEMU 7.2 publishes for a q35 machine with -smbios type=0,
  // type=1, type=3, two sockets and 512 MiB (values as QEMU writes them),
  // each alone and all together, for both fills.
  //
  Fuzz::MakeSeedsIfAsked ([] {
    const std::vector<Emu::Bytes>  Records = {
      Shaped (0, 0x1A, { { 0x04, 1 }, { 0x05, 2 }, { 0x06, 0xE800 }, { 0x08, 3 }, { 0x09, 0 }, { 0x0A, 0x08 }, { 0x13, 0x1C } }, { { 0x06, 2 }, { 0x0A, 8 } },
              { "QZ", "QZ.01.23", "11/22/2026" }),
      Shaped (1, 0x1B, { { 0x04, 1 }, { 0x05, 2 }, { 0x06, 3 }, { 0x07, 4 }, { 0x18, 6 }, { 0x19, 5 }, { 0x1A, 6 } }, {},
              { "QZ", "Qz Tower 800", "1.0", "SN-4711", "SKU-1", "Family" }),
      Shaped (3, 0x16, { { 0x04, 1 }, { 0x05, 1 }, { 0x06, 2 }, { 0x07, 3 }, { 0x08, 4 }, { 0x09, 3 }, { 0x0A, 3 }, { 0x0B, 3 }, { 0x0C, 2 } }, {},
              { "QEMU", "pc-q35-7.2", "CHASSIS-SN", "ASSET-7" }),
      Shaped (4, 0x2A, { { 0x04, 1 }, { 0x05, 3 }, { 0x06, 0xFE }, { 0x07, 2 }, { 0x08, 0x000306A9 }, { 0x10, 3 }, { 0x14, 2000 }, { 0x16, 2000 }, { 0x18, 0x41 },
                         { 0x23, 2 }, { 0x24, 2 }, { 0x25, 2 } },
              { { 0x08, 8 }, { 0x14, 2 }, { 0x16, 2 } }, { "CPU 0", "QEMU", "pc-q35-7.2" }),
      Shaped (16, 0x17, { { 0x04, 1 }, { 0x05, 3 }, { 0x06, 6 }, { 0x07, 0x80000 }, { 0x0B, 0xFFFE }, { 0x0D, 1 } }, { { 0x07, 4 }, { 0x0B, 2 }, { 0x0D, 2 } }, {}),
      Shaped (17, 0x28, { { 0x04, 0x1000 }, { 0x06, 0xFFFE }, { 0x08, 0xFFFF }, { 0x0A, 0xFFFF }, { 0x0C, 512 }, { 0x0E, 9 }, { 0x10, 1 }, { 0x12, 7 }, { 0x15, 2 },
                          { 0x17, 3 }, { 0x18, 4 }, { 0x19, 5 } },
              { { 0x04, 2 }, { 0x06, 2 }, { 0x08, 2 }, { 0x0A, 2 }, { 0x0C, 2 }, { 0x12, 2 }, { 0x15, 2 } }, { "DIMM 0", "QEMU", "", "", "" }),
      Shaped (19, 0x1F, { { 0x04, 0 }, { 0x08, 0x7FFFF }, { 0x0C, 0x1000 }, { 0x0E, 1 } }, { { 0x04, 4 }, { 0x08, 4 }, { 0x0C, 2 } }, {}),
      Shaped (32, 0x0B, {}, {}, {}),
    };
    auto  Framed = [] (UINT8 Control, const std::vector<Emu::Bytes> &Chosen) {
      Emu::Bytes  Input{ Control };
      for (const Emu::Bytes &Bytes : Chosen) {
        Emu::Bytes  Given (Bytes.begin (), Bytes.end () - 2);   // the harness adds the two NULs
        Input.push_back (static_cast<UINT8>(Given.size ()));
        Input.push_back (static_cast<UINT8>(Given.size () >> 8));
        Input.insert (Input.end (), Given.begin (), Given.end ());
      }

      return Input;
    };
    for (UINT8 Control : { 0, 1 }) {
      Fuzz::WriteSeed ("qemu-q35-all-" + std::to_string (Control), Framed (Control, Records));
      for (const Emu::Bytes &Bytes : Records) {
        Fuzz::WriteSeed ("qemu-q35-type" + std::to_string (Bytes[0]) + "-" + std::to_string (Control), Framed (Control, { Bytes }));
      }
    }
  });
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input              In (Data, Size);
  bool                     AtSetupEntry = (In.Byte () & 1) != 0;
  std::vector<Emu::Bytes>  Records;
  while (Records.size () < 64) {
    uint16_t  Length = In.U16 ();
    Emu::Bytes  Given = In.Bytes (Length);
    if (Given.empty ()) {
      break;
    }

    Records.push_back (Record (Given, static_cast<UINT16>(Records.size ())));
  }

  Fuzz::OnSharedPlatform ([&] {
    Fuzz::Setup::RestoreStartState ();
    SetupStandIns::Get ().SmbiosRecords.clear ();
    SetupStandIns::Get ().IndexedStrings.clear ();
    Fill (AtSetupEntry, Records, Size);
    for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
      Emu::RemoveVariable (Write.Name, Write.Guid);
    }

    SetupStandIns::Get ().SmbiosRecords.clear ();
  }, [] {}, Before);
  return 0;
}
