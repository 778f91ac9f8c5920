/** @file
  The walk of the ME settings table, which comes from outside the driver:
  the entry is found wherever it lies, and a table whose count, length or
  entry lengths lie yields EFI_NOT_FOUND without a read past the length it
  states (the table buffers here end exactly there, so AddressSanitizer
  reports any such read).
**/
#include "BootPolicyFixture.h"

#include "MeSettings.h"
#include "ModuleState.h"

#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>
#include <memory>

namespace BootPolicyTests {
namespace {

const EFI_GUID  kOtherGuid = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB } };

struct Entry {
  UINT16          Length;
  const EFI_GUID  *Guid;      ///< NULL: none written (an entry too short for one)
  UINT16          Room;      ///< bytes laid out for it
};

/// A table of the entries in Order, its header stating Length and Count;
/// the buffer holds max(Length, header) bytes and not one more.
struct Table {
  std::unique_ptr<UINT8[]>  Bytes;
  std::size_t               Size;
};

Table
MakeTable (const std::vector<Entry> &Entries, std::optional<UINT16> StatedLength = std::nullopt,
           std::optional<UINT16> StatedCount = std::nullopt)
{
  std::vector<UINT8>  Image (0x24, 0);
  for (const Entry &E : Entries) {
    std::size_t  At = Image.size ();
    Image.resize (At + E.Room, 0);
    std::memcpy (&Image[At + 2], &E.Length, 2);
    if (E.Guid != nullptr) {
      std::memcpy (&Image[At + 8], E.Guid, sizeof (EFI_GUID));
    }
  }

  UINT16  Length = StatedLength.value_or (static_cast<UINT16>(Image.size ()));
  UINT16  Count  = StatedCount.value_or (static_cast<UINT16>(Entries.size ()));
  std::memcpy (&Image[2], &Length, 2);
  std::memcpy (&Image[0x1E], &Count, 2);
  std::size_t  Size = std::max<std::size_t>(Length, 0x24);
  Image.resize (Size, 0);

  Table  T{ std::make_unique<UINT8[]>(Size), Size };
  std::memcpy (T.Bytes.get (), Image.data (), Size);
  return T;
}

class MeSettingsTableTest : public BootPolicyTest {
protected:
  void Install (Table &T) { Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, T.Bytes.get ()); }
};

const Entry  kSettings   = { 0x20, &gQzMeSettingsEntryGuid, 0x20 };
const Entry  kOther      = { 0x20, &kOtherGuid, 0x20 };

struct WalkCase {
  const char             *Name;
  std::vector<Entry>     Entries;
  std::optional<UINT16>  Length;
  std::optional<UINT16>  Count;
  EFI_STATUS             Status;
  std::size_t            Offset;    ///< of the entry found
};

TEST_F (MeSettingsTableTest, WalkFindsTheEntryWithinTheStatedTable)
{
  const WalkCase  Cases[] = {
    { "first entry", { kSettings }, {}, {}, EFI_SUCCESS, 0x24 },
    { "after two others", { kOther, kOther, kSettings }, {}, {}, EFI_SUCCESS, 0x64 },
    { "at an odd offset", { { 0x21, &kOtherGuid, 0x21 }, kSettings }, {}, {}, EFI_SUCCESS, 0x45 },
    { "longer entry than its fields", { { 0x40, &gQzMeSettingsEntryGuid, 0x40 } }, {}, {}, EFI_SUCCESS, 0x24 },
    { "no entry counted", { kSettings }, {}, 0, EFI_NOT_FOUND, 0 },
    { "counted before the entry", { kOther, kSettings }, {}, 1, EFI_NOT_FOUND, 0 },
    { "no entry of that GUID", { kOther, kOther }, {}, {}, EFI_NOT_FOUND, 0 },
    { "count lies: more entries than the length holds", { kOther }, {}, 40, EFI_NOT_FOUND, 0 },
    { "length lies: ends inside the next entry's header", { kOther, kSettings }, 0x24 + 0x20 + 4, {}, EFI_NOT_FOUND, 0 },
    { "length lies: ends before the request flags", { kSettings }, 0x24 + 0x18, {}, EFI_NOT_FOUND, 0 },
    { "length lies: shorter than the header", { kSettings }, 0x10, {}, EFI_NOT_FOUND, 0 },
    { "entry length lies past the table", { { 0x7FF0, &kOtherGuid, 0x20 }, kSettings }, {}, {}, EFI_NOT_FOUND, 0 },
    { "zero-length entry", { { 0, &kOtherGuid, 0x20 }, kSettings }, {}, 0xFFFF, EFI_NOT_FOUND, 0 },
    { "entry shorter than its header", { { 0x10, &kOtherGuid, 0x20 }, kSettings }, {}, {}, EFI_NOT_FOUND, 0 },
    { "next entry inside this one's header", { { 8, nullptr, 8 }, kSettings }, {}, {}, EFI_NOT_FOUND, 0 },
    { "settings entry too short for the flags", { { 0x1C, &gQzMeSettingsEntryGuid, 0x20 } }, {}, {}, EFI_NOT_FOUND, 0 },
  };

  for (const WalkCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    TearDown ();
    SetUp ();
    Table  T = MakeTable (Case.Entries, Case.Length, Case.Count);
    Install (T);
    EXPECT_EQ (BootPolicy::LocateMeSettingsEntry (), Case.Status);
    auto  *Found = reinterpret_cast<UINT8 *>(BootPolicy::gModule.MeSettingsEntry);
    EXPECT_EQ (Found, (Case.Status == EFI_SUCCESS) ? T.Bytes.get () + Case.Offset : nullptr);

    // The flags are written where the entry says, whatever the alignment.
    if (Found != nullptr) {
      EXPECT_EQ (BootPolicy::UpdateMeRequestFlags (0, 0x800), EFI_SUCCESS);
      EXPECT_EQ (Found[0x1D], 0x08);
    }
  }
}

TEST_F (MeSettingsTableTest, EntryIsKeptOnceFound)
{
  Table  T = MakeTable ({ kSettings });
  EFI_HANDLE  Handle = Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, T.Bytes.get ());
  ASSERT_EQ (BootPolicy::LocateMeSettingsEntry (), EFI_SUCCESS);
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gQzMeSettingsTableProtocolGuid, T.Bytes.get ()), EFI_SUCCESS);
  EXPECT_EQ (BootPolicy::LocateMeSettingsEntry (), EFI_SUCCESS);
  EXPECT_EQ (reinterpret_cast<UINT8 *>(BootPolicy::gModule.MeSettingsEntry), T.Bytes.get () + 0x24);
}

TEST_F (MeSettingsTableTest, WithoutTheTableNothingIsFound)
{
  EXPECT_EQ (BootPolicy::LocateMeSettingsEntry (), EFI_UNSUPPORTED);
  Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, nullptr);
  EXPECT_EQ (BootPolicy::LocateMeSettingsEntry (), EFI_UNSUPPORTED);
  EXPECT_EQ (BootPolicy::UpdateMeRequestFlags (0, 0x8), EFI_UNSUPPORTED);
}

} // namespace
} // namespace BootPolicyTests
