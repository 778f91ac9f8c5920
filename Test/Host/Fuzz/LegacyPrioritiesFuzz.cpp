/** @file
  The BBS boot priorities a legacy boot writes just before LegacyBoot
  (PrepareLegacyBootPriorities, with the boot permission of each entry from
  the platform's boot settings). Input mapping, front to back:
    count         a byte: the BbsCount the Legacy BIOS protocol answers
                  (taken modulo 33);
    table         count + 2 BBS table entries of 69 bytes each (the layout
                  GetBbsInfo hands out; zeros past the end of the input);
                  the last two lie past the count, in the same buffer;
    records       QZ_LegacyBootOrder, QZ_BootOptions, QZ_UefiBootOrder,
                  BootOrder and BootNext, each a byte L (0: the variable is
                  absent, else L - 1 data bytes follow);
    chosen        a 16-bit little-endian number: the Boot#### the boot
                  attempt hands in (read as the boot attempt reads it; an
                  empty option when it does not read);
    options       Boot#### variables, each a 16-bit number, a 16-bit size
                  and that many bytes.
  Every variable is stored as given, with runtime access, as an operating
  system writes it. No CD medium is present (a CD-ROM entry cannot boot).

  Checks, besides no crash, leak or ASSERT:
    - nothing past the count and no field but BootPriority is written;
    - an entry of priority 0xFFFC, 0xFFFD or 0xFFFF that is no CD-ROM keeps
      it; every other entry ends 0xFFFC, 0xFFFE or a priority;
    - the priorities handed out are distinct and dense (0, 1, ...), each to
      an entry that the chosen option, BootNext or BootOrder names;
    - on success the chosen option's entry has priority 0;
    - no variable changes but BootOrder, and that one only by losing
      numbers whose Boot#### does not read (the platform's order records
      may then lose them too).
**/
#include "FuzzPlatform.h"

#include <BootDevices.h>
#include <BootOrderChecks.h>
#include <LegacyPlatform.h>

#include "LegacyBootInternal.h"
#include "OptionVariableInternal.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace {

using Fuzz::Check;
using Emu::Devices::BootVariableName;

constexpr size_t  kGuardEntries = 2;

std::optional<Emu::Bytes>
Record (Fuzz::Input &In)
{
  uint8_t  Length = In.Byte ();
  if (Length == 0) {
    return std::nullopt;
  }

  return In.Bytes (Length - 1u);
}

std::vector<UINT16>
Numbers (const std::optional<Emu::Bytes> &Raw)
{
  std::vector<UINT16>  List;
  for (size_t At = 0; Raw && (At + 1 < Raw->size ()); At += 2) {
    List.push_back (static_cast<UINT16>((*Raw)[At] | ((*Raw)[At + 1] << 8)));
  }

  return List;
}

/// The BBS index of the stored option, when it reads and starts with a BBS node.
std::optional<UINT16>
NamedIndex (UINT16 Number)
{
  BootOption::LoadOption  Option{};
  if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
    return std::nullopt;
  }

  std::optional<UINT16>  Index;
  if (BootOption::LegacyNodeOf (Option.FilePath) != nullptr) {
    Index = BootOption::LegacyIndexOf (Option);
  }

  BootOption::ReleaseLoadOption (&Option);
  return Index;
}

bool
Reads (UINT16 Number)
{
  BootOption::LoadOption  Option{};
  if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
    return false;
  }

  BootOption::ReleaseLoadOption (&Option);
  return true;
}

bool
IsSubsequence (const std::vector<UINT16> &Part, const std::vector<UINT16> &Whole)
{
  size_t  At = 0;
  for (UINT16 Number : Whole) {
    if ((At < Part.size ()) && (Part[At] == Number)) {
      ++At;
    }
  }

  return At == Part.size ();
}

// -- Seeds: the table layouts of the legacy suites and Boot#### as the refresh stores them

Emu::Bytes
LegacyOptionBytes (UINT16 DeviceType, const std::string &Description, UINT16 Index, UINT32 Attributes = LOAD_OPTION_ACTIVE)
{
  Emu::Bytes  Path{ BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0 };
  Path.push_back (static_cast<uint8_t>(DeviceType));
  Path.push_back (static_cast<uint8_t>(DeviceType >> 8));
  Path.push_back (0);
  Path.push_back (0);
  Path.insert (Path.end (), Description.begin (), Description.end ());
  Path.push_back (0);
  Path[2] = static_cast<uint8_t>(Path.size ());
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });

  Emu::Bytes  Option (4);
  std::memcpy (Option.data (), &Attributes, 4);
  Option.push_back (static_cast<uint8_t>(Path.size ()));
  Option.push_back (static_cast<uint8_t>(Path.size () >> 8));
  for (char C : Description) {
    Option.push_back (static_cast<uint8_t>(C));
    Option.push_back (0);
  }

  Option.insert (Option.end (), { 0, 0 });
  Option.insert (Option.end (), Path.begin (), Path.end ());
  Option.push_back (static_cast<uint8_t>(Index));
  Option.push_back (static_cast<uint8_t>(Index >> 8));
  return Option;
}

struct SeedOption {
  UINT16     Number;
  Emu::Bytes Bytes;
};

Emu::Bytes
SeedInput (std::vector<BBS_TABLE> Table, const std::vector<SeedOption> &Options, const std::vector<UINT16> &Order, UINT16 Chosen,
           const std::optional<Emu::Bytes> &LegacyOrder = std::nullopt, const std::optional<Emu::Bytes> &Settings = std::nullopt)
{
  Emu::Bytes  In{ static_cast<uint8_t>(Table.size ()) };
  Table.resize (Table.size () + kGuardEntries);
  for (BBS_TABLE &Entry : Table) {
    const uint8_t  *Raw = reinterpret_cast<const uint8_t *>(&Entry);
    In.insert (In.end (), Raw, Raw + sizeof (BBS_TABLE));
  }

  auto  PutRecord = [&] (const std::optional<Emu::Bytes> &Value) {
    In.push_back (Value ? static_cast<uint8_t>(Value->size () + 1) : 0);
    if (Value) {
      In.insert (In.end (), Value->begin (), Value->end ());
    }
  };
  PutRecord (LegacyOrder);
  PutRecord (Settings);
  PutRecord (std::nullopt);
  Emu::Bytes  OrderBytes;
  for (UINT16 Number : Order) {
    OrderBytes.push_back (static_cast<uint8_t>(Number));
    OrderBytes.push_back (static_cast<uint8_t>(Number >> 8));
  }

  PutRecord (OrderBytes);
  PutRecord (std::nullopt);
  In.push_back (static_cast<uint8_t>(Chosen));
  In.push_back (static_cast<uint8_t>(Chosen >> 8));
  for (const SeedOption &Option : Options) {
    In.push_back (static_cast<uint8_t>(Option.Number));
    In.push_back (static_cast<uint8_t>(Option.Number >> 8));
    In.push_back (static_cast<uint8_t>(Option.Bytes.size ()));
    In.push_back (static_cast<uint8_t>(Option.Bytes.size () >> 8));
    In.insert (In.end (), Option.Bytes.begin (), Option.Bytes.end ());
  }

  return In;
}

BBS_TABLE
Entry (UINT16 DeviceType, UINT16 Priority, UINT8 Device, UINT8 Class, UINT8 SubClass)
{
  BBS_TABLE  E{};
  E.BootPriority = Priority;
  E.DeviceType   = DeviceType;
  E.Device       = Device;
  E.Class        = Class;
  E.SubClass     = SubClass;
  return E;
}

void
MakeSeeds ()
{
  // The legacy order suite's layout: disks at 1 and 2, USB at 17, the USB
  // CD at 18, a network device at 21; the rest ignored.
  std::vector<BBS_TABLE>  Suite = Emu::Legacy::EmptyBbsTable (29);
  Suite[1]  = Entry (BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY, 0x1F, 1, 6);
  Suite[1].IBV1 = BootOption::kIbv1SataPortValid | 1;
  Suite[2]  = Entry (BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY, 0x1F, 1, 6);
  Suite[2].IBV1 = BootOption::kIbv1SataPortValid | 2;
  Suite[17] = Entry (BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY, 0x14, 0x0C, 3);
  Suite[18] = Entry (BBS_CDROM, BBS_UNPRIORITIZED_ENTRY, 0x14, 0x0C, 3);
  Suite[21] = Entry (BBS_EMBED_NETWORK, BBS_UNPRIORITIZED_ENTRY, 0x19, 2, 0);
  std::vector<SeedOption>  Options{
    { 1, LegacyOptionBytes (BBS_HARDDISK, "QEMU HARDDISK: Port 1", 1) },
    { 2, LegacyOptionBytes (BBS_HARDDISK, "QEMU HARDDISK: Port 2", 2) },
    { 3, LegacyOptionBytes (BBS_HARDDISK, "USB", 17) },
    { 4, LegacyOptionBytes (BBS_CDROM, "USB CD", 18) },
    { 5, LegacyOptionBytes (BBS_EMBED_NETWORK, "Network", 21) },
  };
  Fuzz::WriteSeed ("suite-layout", SeedInput (Suite, Options, { 1, 2, 3, 4, 5 }, 2));

  // Two disks grouped (platform-managed, bits 11..26 equal) and a network
  // device in another group; the legacy order disables the network device.
  std::vector<SeedOption>  Grouped = Options;
  Grouped[0].Bytes = LegacyOptionBytes (BBS_HARDDISK, "QEMU HARDDISK: Port 1", 1);
  Emu::Bytes  LegacyOrder (104, 0);
  LegacyOrder[0]  = 3;
  LegacyOrder[2]  = 1;
  LegacyOrder[3]  = 2;
  LegacyOrder[4]  = 3;
  LegacyOrder[27] = 1;
  LegacyOrder[29] = 2;
  LegacyOrder[31] = 5;
  LegacyOrder[77] = 1;
  LegacyOrder[79] = 1;
  LegacyOrder[80] = 1;
  LegacyOrder[81] = 0;
  Fuzz::WriteSeed ("suite-legacy-order", SeedInput (Suite, Options, { 5, 3, 2, 1 }, 1, LegacyOrder, Emu::Bytes{ 1, 1, 1, 1, 1, 0 }));

  // Unprioritized entries just past the count, and an option naming the
  // first of them: the buffer goes on, but the entry is not the table's.
  std::vector<BBS_TABLE>  Short = Emu::Legacy::EmptyBbsTable (3);
  Short[1] = Entry (BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY, 0x1F, 1, 6);
  Emu::Bytes  PastCount = SeedInput (Short, { { 1, LegacyOptionBytes (BBS_HARDDISK, "Disk", 1) },
                                              { 3, LegacyOptionBytes (BBS_HARDDISK, "Past the count", 3) } },
                                     { 3, 1 }, 3);
  BBS_TABLE  Guard = Entry (BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY, 0x1F, 1, 6);
  for (size_t Index = 3; Index < 3 + kGuardEntries; ++Index) {
    std::memcpy (PastCount.data () + 1 + Index * sizeof (BBS_TABLE), &Guard, sizeof (BBS_TABLE));
  }

  Fuzz::WriteSeed ("option-naming-an-entry-past-the-count", PastCount);

  // SeaBIOS's table as OVMF with its CSM hands it out: a floppy at 0, 16
  // unused IDE slots, AHCI disks at 17 and 18 without strings.
  std::vector<BBS_TABLE>  SeaBios = Emu::Legacy::EmptyBbsTable (20);
  SeaBios[0]  = Entry (BBS_FLOPPY, BBS_IGNORE_ENTRY, 0, 0, 0);
  SeaBios[17] = Entry (BBS_HARDDISK, 0, 0x1F, 1, 0x80);
  SeaBios[18] = Entry (BBS_HARDDISK, 1, 0x1F, 1, 0x80);
  SeaBios[17].Function = SeaBios[18].Function = 2;
  Fuzz::WriteSeed ("seabios-layout",
                   SeedInput (SeaBios, { { 0, LegacyOptionBytes (BBS_HARDDISK, "Harddisk", 17) },
                                         { 1, LegacyOptionBytes (BBS_HARDDISK, "Harddisk", 18) } },
                              { 1, 0 }, 0));
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  Fuzz::MakeSeedsIfAsked (MakeSeeds);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input             In (Data, Size);
  size_t                  Count = In.Byte () % 33;
  std::vector<BBS_TABLE>  Table (Count + kGuardEntries);
  for (BBS_TABLE &Entry : Table) {
    Entry = In.Struct<BBS_TABLE>();
  }

  auto    LegacyOrder = Record (In);
  auto    Settings    = Record (In);
  auto    UefiOrder   = Record (In);
  auto    BootOrder   = Record (In);
  auto    BootNext    = Record (In);
  UINT16  Chosen      = In.U16 ();
  auto    Options     = Fuzz::NumberedRecords (In);

  Fuzz::OnFreshPlatform ([&] {
    auto  Put = [] (const char16_t *Name, const EFI_GUID &Guid, const std::optional<Emu::Bytes> &Value) {
      if (Value) {
        Emu::PutVariable (Name, Guid, Emu::kNvBsRt, *Value);
      }
    };
    Put (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, LegacyOrder);
    Put (u"QZ_BootOptions", gQzPlatformVariableGuid, Settings);
    Put (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, UefiOrder);
    Put (u"BootOrder", gEfiGlobalVariableGuid, BootOrder);
    Put (u"BootNext", gEfiGlobalVariableGuid, BootNext);
    for (const auto &[Number, Bytes] : Options) {
      Emu::PutVariable (BootVariableName (Number), gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes);
    }

    Emu::Legacy::Install (false);
    Emu::Legacy::LegacyBios  &Bios = Emu::Legacy::InstallLegacyBios (Table);
    Bios.Count = Count;

    // The entries an option of the list names (BootNext, BootOrder) or the chosen one.
    std::set<UINT16>  Named;
    std::vector<UINT16>  Listed = Numbers (BootOrder);
    if (BootNext && (BootNext->size () >= 2)) {
      Listed.push_back (Numbers (BootNext)[0]);
    }

    for (UINT16 Number : Listed) {
      if (auto Index = NamedIndex (Number)) {
        Named.insert (*Index);
      }
    }

    BootOption::LoadOption  Option{};
    if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Chosen, &Option))) {
      Option = {};
    } else if (BootOption::LegacyNodeOf (Option.FilePath) != nullptr) {
      Named.insert (BootOption::LegacyIndexOf (Option));
    }

    auto        Saved  = Emu::SaveVariables ();
    EFI_STATUS  Status = BootOption::PrepareLegacyBootPriorities (&Option);
    UINT16      ChosenIndex = (BootOption::LegacyNodeOf (Option.FilePath) != nullptr) ? BootOption::LegacyIndexOf (Option) : MAX_UINT16;
    BootOption::ReleaseLoadOption (&Option);

    for (size_t Index = 0; Index < Table.size (); ++Index) {
      const BBS_TABLE  &Before = Table[Index];
      const BBS_TABLE  &After  = Bios.Table[Index];
      if (Index >= Count) {
        Check (std::memcmp (&Before, &After, sizeof (BBS_TABLE)) == 0, "an entry past the count was written");
        continue;
      }

      Check (std::memcmp (reinterpret_cast<const uint8_t *>(&Before) + 2, reinterpret_cast<const uint8_t *>(&After) + 2,
                          sizeof (BBS_TABLE) - 2) == 0, "a field other than BootPriority was written");
      UINT16  Was = Before.BootPriority, Now = After.BootPriority;
      bool    Fixed = (Was == BBS_DO_NOT_BOOT_FROM) || (Was == BBS_LOWEST_PRIORITY) || (Was == BBS_IGNORE_ENTRY);
      if (Fixed && (Before.DeviceType != BBS_CDROM)) {
        Check (Now == Was, "a fixed priority changed");
        continue;
      }

      Check ((Now < BBS_DO_NOT_BOOT_FROM) || (Now == BBS_DO_NOT_BOOT_FROM) || (Now == BBS_UNPRIORITIZED_ENTRY),
             "an entry ends neither do-not-boot, unprioritized nor with a priority");
      if (Now < BBS_DO_NOT_BOOT_FROM) {
        Check (Named.count (static_cast<UINT16>(Index)) != 0, "a priority was given to an entry no option names");
      }

      // (USB entries 19 and 20 are gated by the USB storage switch, not by a medium.)
      if ((Before.DeviceType == BBS_CDROM) && ((Index < 19) || (Index > BootOption::kLastUsbIndex))) {
        Check (Now == BBS_DO_NOT_BOOT_FROM, "a CD-ROM entry without a medium may boot");
      }
    }

    std::vector<UINT16>  Given;
    for (size_t Index = 0; Index < Count; ++Index) {
      if (Bios.Table[Index].BootPriority < BBS_DO_NOT_BOOT_FROM) {
        Given.push_back (UINT16{ Bios.Table[Index].BootPriority });
      }
    }

    std::sort (Given.begin (), Given.end ());
    for (size_t At = 0; At < Given.size (); ++At) {
      Check (Given[At] == At, "the priorities handed out are not distinct and dense");
    }

    if (!EFI_ERROR (Status)) {
      Check ((ChosenIndex < Count) && (Bios.Table[ChosenIndex].BootPriority == 0), "the chosen entry does not boot first");
    }

    // A listed number whose Boot#### does not read is pruned from BootOrder
    // and from the platform's order records (the edit the PlatformOrder
    // harness checks; the records are edited even when BootOrder itself
    // cannot be rewritten, an odd-sized one say); nothing else changes.
    auto  Changed      = Emu::ChangedVariables (Saved);
    bool  OrderChanged = std::find (Changed.begin (), Changed.end (), u"BootOrder") != Changed.end ();
    bool  Pruned       = false;
    for (UINT16 Number : Listed) {
      Pruned = Pruned || !Reads (Number);
    }

    for (const std::u16string &Name : Changed) {
      bool  Allowed = (Name == u"BootOrder") || (Pruned && ((Name == u"QZ_UefiBootOrder") || (Name == u"QZ_LegacyBootOrder")));
      if (!Allowed) {
        std::fprintf (stderr, "changed: %s\n", Emu::Utf8 (Name).c_str ());
        Fuzz::Fail ("a variable changed that the priorities must not touch");
      }
    }

    if (OrderChanged) {
      auto  Was  = Numbers (BootOrder);
      auto  Left = Numbers (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid));
      Check (IsSubsequence (Left, Was), "BootOrder gained or reordered numbers");
      for (UINT16 Number : Was) {
        if (std::find (Left.begin (), Left.end (), Number) == Left.end ()) {
          Check (!Reads (Number), "a number whose Boot#### reads left BootOrder");
        }
      }
    }

    // The settings cache lives as long as the module: emptied (by reloading
    // it without the variables) before the leak check.
    for (const char16_t *Name : { u"QZ_LegacyBootOrder", u"QZ_BootOptions", u"QZ_UefiBootOrder" }) {
      Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
    }

    BootOption::LoadBootSettingsCache (TRUE);
  });
  return 0;
}
