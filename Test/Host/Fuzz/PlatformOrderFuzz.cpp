/** @file
  The platform's boot-order records (QZ_UefiBootOrder, QZ_LegacyBootOrder)
  and boot switches (QZ_BootOptions) as the boot option services read them:
  the boot permission of each option, the legacy entry enable test, and the
  edit of a record when a number leaves BootOrder. Input mapping, front to
  back:
    flags         bit 0: the record edited is QZ_LegacyBootOrder (else
                  QZ_UefiBootOrder);
    number        16-bit little-endian: the number that leaves BootOrder;
    three records QZ_UefiBootOrder, QZ_LegacyBootOrder, QZ_BootOptions,
                  each a byte L (0: the variable is absent, else L - 1 data
                  bytes follow, so shorter and longer records than the
                  104-byte layout are stored too);
    options       Boot#### variables, each a 16-bit number, a 16-bit size
                  and that many bytes (stored as given, with runtime access
                  as an operating system writes them).
  Every variable is stored as given; BootOrder is not needed by these
  readers and is left out.

  Checks, besides no crash, leak or ASSERT:
    - the permission and enable tests write no variable; an option
      disabled in its list is never permitted; a boot option whose list
      record is missing or whose list is disabled is not permitted; an
      option named by no entry of its record's first Count (at most 25)
      entries is not disabled in it, and one whose naming entries are all
      disabled is; without QZ_LegacyBootOrder every legacy entry is
      enabled;
    - the edit writes no variable but the record edited, and that one only
      when it lists the number within its count (at most 25); then it
      holds the 104-byte layout with one entry fewer: the other numbers and
      their enable bytes in their order, the list switch and the reserved
      byte as before, and an order that was a permutation of the entries
      still one, of the entries left, in the same relative order.
**/
#include "FuzzPlatform.h"

#include "DevicePathNodes.h"
#include "LegacyBootInternal.h"
#include "OptionVariableInternal.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
}

#include <BootOrderChecks.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using Fuzz::Check;
using Emu::Devices::BootVariableName;

constexpr size_t  kRecordSize     = 104;
constexpr size_t  kCountOffset    = 0;
constexpr size_t  kOrderOffset    = 2;
constexpr size_t  kNumbersOffset  = 27;
constexpr size_t  kListEnabled    = 77;
constexpr size_t  kReserved       = 78;
constexpr size_t  kEnabledOffset  = 79;
constexpr size_t  kEntries        = 25;
constexpr UINT32  kCategoryMask   = 0x00001F00;

/// A record as its readers see it: the stored bytes, zeros past them, cut
/// to the layout.
struct Record {
  bool                  Present = false;
  std::vector<uint8_t>  Bytes;

  explicit Record (const std::optional<Emu::Bytes> &Stored)
  {
    Present = Stored.has_value ();
    Bytes.assign (kRecordSize, 0);
    if (Stored) {
      std::copy_n (Stored->begin (), std::min (Stored->size (), kRecordSize), Bytes.begin ());
    }
  }

  size_t   StoredCount () const { return Bytes[kCountOffset] | (Bytes[kCountOffset + 1] << 8); }
  size_t   Count () const { return std::min (StoredCount (), kEntries); }
  uint16_t Number (size_t Entry) const
  {
    return static_cast<uint16_t>(Bytes[kNumbersOffset + 2 * Entry] | (Bytes[kNumbersOffset + 2 * Entry + 1] << 8));
  }

  uint8_t Enabled (size_t Entry) const { return Bytes[kEnabledOffset + Entry]; }
  uint8_t Order (size_t Position) const { return Bytes[kOrderOffset + Position]; }

  /// TRUE when the first Count order bytes are a permutation of 1..Count.
  bool OrderIsPermutation () const
  {
    std::vector<bool>  Seen (Count () + 1, false);
    for (size_t Position = 0; Position < Count (); ++Position) {
      uint8_t  Index = Order (Position);
      if ((Index == 0) || (Index > Count ()) || Seen[Index]) {
        return false;
      }

      Seen[Index] = true;
    }

    return true;
  }
};

Record
StoredRecord (const char16_t *Name)
{
  return Record (Emu::FindVariable (Name, gQzPlatformVariableGuid));
}

void
CheckPermission (UINT16 Number, const Record &Uefi, const Record &Legacy)
{
  BootOption::LoadOption  Option{};
  if (EFI_ERROR (BootOption::ReadBootOptionByNumber (Number, &Option))) {
    return;
  }

  Emu::ClearVariableWrites ();
  bool  Permitted = BootOption::IsBootPermitted (&Option) != FALSE;
  bool  Disabled  = BootOption::IsOptionDisabledInList (&Option) != FALSE;
  bool  IsLegacy  = BootOption::IsLegacyPath (Option.FilePath) != FALSE;
  Check (Emu::VariableWrites ().empty (), "a permission test wrote a variable");
  Check (!(Disabled && Permitted), "an option disabled in its list is permitted");

  const Record  &List = IsLegacy ? Legacy : Uefi;
  if ((Option.Attributes & kCategoryMask) == 0) {
    Check (!Permitted || (List.Present && (List.Bytes[kListEnabled] != 0)), "a boot option of a missing or disabled list is permitted");
  }

  size_t  Naming = 0, NamingDisabled = 0;
  for (size_t Entry = 0; List.Present && (Entry < List.Count ()); ++Entry) {
    if (List.Number (Entry) == Number) {
      ++Naming;
      NamingDisabled += (List.Enabled (Entry) == 0) ? 1 : 0;
    }
  }

  Check ((Naming != 0) || !Disabled, "an option no entry names is disabled in its list");
  Check ((Naming == 0) || (NamingDisabled != Naming) || Disabled, "an option whose entries are all disabled is not");

  if (IsLegacy) {
    Emu::ClearVariableWrites ();
    BOOLEAN  Enabled = BootOption::IsLegacyEntryEnabled (BootOption::LegacyIndexOf (Option));
    Check (Emu::VariableWrites ().empty (), "the legacy enable test wrote a variable");
    Check (Legacy.Present || Enabled, "a legacy entry is disabled without QZ_LegacyBootOrder");
  }

  BootOption::ReleaseLoadOption (&Option);
}

void
CheckEdit (const char16_t *Name, UINT16 Number)
{
  Record  Before = StoredRecord (Name);
  auto    Stored = Emu::FindVariable (Name, gQzPlatformVariableGuid);
  Emu::ClearVariableWrites ();
  BootOption::DropFromPlatformBootOrder (reinterpret_cast<const CHAR16 *>(Name), Number);

  size_t  Removed = 0;
  while ((Removed < Before.Count ()) && (Before.Number (Removed) != Number)) {
    ++Removed;
  }

  bool  Edits = Before.Present && (Before.StoredCount () <= kEntries) && (Removed < Before.Count ());
  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    Check ((Write.Name == Name) && (std::memcmp (&Write.Guid, &gQzPlatformVariableGuid, sizeof (EFI_GUID)) == 0),
           "the edit of a record wrote another variable");
  }

  auto  After = Emu::FindVariable (Name, gQzPlatformVariableGuid);
  if (!Edits) {
    Check (Emu::VariableWrites ().empty () && (After == Stored), "a record that does not list the number was rewritten");
    return;
  }

  Check (After && (After->size () == kRecordSize), "the edited record is not the 104-byte layout");
  Record  Edited (After);
  size_t  Count = Before.Count ();
  Check (Edited.StoredCount () == Count - 1, "the edited record does not hold one entry fewer");
  for (size_t Entry = 0, From = 0; Entry + 1 < Count; ++Entry, ++From) {
    From += (From == Removed) ? 1 : 0;
    Check (Edited.Number (Entry) == Before.Number (From), "an entry left moved or changed its number");
    Check (Edited.Enabled (Entry) == Before.Enabled (From), "an entry left changed its enable byte");
  }

  Check (Edited.Bytes[kListEnabled] == Before.Bytes[kListEnabled], "the list switch changed");
  Check (Edited.Bytes[kReserved] == Before.Bytes[kReserved], "the reserved byte changed");
  if (Before.OrderIsPermutation ()) {
    Check (Edited.OrderIsPermutation (), "a permutation order is none after the edit");
    // The entries left, by their old indices, in the old order.
    std::vector<uint8_t>  Expected;
    for (size_t Position = 0; Position < Count; ++Position) {
      uint8_t  Index = Before.Order (Position);
      if (Index != Removed + 1) {
        Expected.push_back (static_cast<uint8_t>((Index > Removed + 1) ? Index - 1 : Index));
      }
    }

    for (size_t Position = 0; Position < Expected.size (); ++Position) {
      Check (Edited.Order (Position) == Expected[Position], "the order of the entries left changed");
    }
  }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  bool         EditLegacy = (In.Byte () & 1) != 0;
  uint16_t     Leaving    = In.U16 ();
  std::optional<Emu::Bytes>  Records[3];
  for (auto &Stored : Records) {
    uint8_t  Length = In.Byte ();
    if (Length != 0) {
      Stored = In.Bytes (Length - 1u);
    }
  }

  auto  Options = Fuzz::NumberedRecords (In);

  const char16_t  *Names[] = { u"QZ_UefiBootOrder", u"QZ_LegacyBootOrder", u"QZ_BootOptions" };
  Fuzz::OnFreshPlatform ([&] {
    for (size_t Index = 0; Index < 3; ++Index) {
      if (Records[Index]) {
        Emu::PutVariable (Names[Index], gQzPlatformVariableGuid, Emu::kNvBsRt, *Records[Index]);
      }
    }

    for (const auto &[Number, Bytes] : Options) {
      Emu::PutVariable (BootVariableName (Number), gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes);
    }

    Record  Uefi   = StoredRecord (Names[0]);
    Record  Legacy = StoredRecord (Names[1]);
    for (const auto &Option : Options) {
      CheckPermission (Option.first, Uefi, Legacy);
    }

    CheckEdit (EditLegacy ? Names[1] : Names[0], Leaving);

    // The settings cache lives as long as the module: emptied (by reloading
    // it without the variables) before the leak check.
    for (const char16_t *Name : Names) {
      Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
    }

    BootOption::LoadBootSettingsCache (TRUE);
    BootOption::LoadBootSettingsCache (FALSE);
  });
  return 0;
}
