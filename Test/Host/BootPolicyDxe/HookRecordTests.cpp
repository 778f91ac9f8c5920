/** @file
  The hook record as the boot manager finds it after the driver's start:
  every field at its offset, byte for byte, and nothing else touched.
**/
#include "BootPolicyFixture.h"

#include "HookRegistration.h"

#include <set>
#include <utility>

namespace BootPolicyTests {
namespace {

// Device paths in their binary form, written out node by node.
#define PCI_ROOT        0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00
#define PCI(Dev, Fn)    0x01, 0x01, 0x06, 0x00, Fn, Dev
#define END_PATH        0x7F, 0xFF, 0x04, 0x00

const Bytes  kUsbKeyboard = { 0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x01, END_PATH };
const Bytes  kPs2Keyboard = { PCI_ROOT, PCI (0x1F, 0x00), 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00, END_PATH };
const Bytes  kPanel       = { PCI_ROOT, PCI (0x02, 0x00), 0x02, 0x03, 0x08, 0x00, 0x00, 0x34, 0x01, 0x80, END_PATH };
const Bytes  kSerial      = {
  PCI_ROOT, PCI (0x1F, 0x00),
  0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00,
  0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x01, 0x01,
  0x03, 0x0A, 0x14, 0x00, 0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11, 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D,
  END_PATH
};
const Bytes  kHookDataGuid = { 0xF8, 0xB1, 0x58, 0xC3, 0x88, 0x8A, 0xB6, 0x40, 0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24 };

/// Bytes the boot manager owns: 0x5A as the stand-in left them.
const std::pair<std::size_t, std::size_t>  kNotOurs[] = {
  { 0x4F, 0x4F }, { 0xB9, 0xBF }, { 0x101, 0x107 }, { 0x111, 0x117 }, { 0x121, 0x127 }, { 0x138, 0x167 },
};

Bytes
At (const UINT8 *Record, std::size_t Offset, std::size_t Size)
{
  return Bytes (Record + Offset, Record + Offset + Size);
}

class HookRecordTest : public BootPolicyTest {};

TEST_F (HookRecordTest, EveryFieldIsWrittenAtItsOffsetAndNothingElse)
{
  StartHookOwner ();
  QZ_PLATFORM_BOOT_MANAGER_HOOK  *Hook          = this->Hook ();
  ASSERT_NE (Hook, nullptr);
  QZ_HOOK_RESERVED_DESCRIPTIONS  *Descriptions = Hook->ReservedDescriptions;
  ASSERT_EQ (RunDriver (), EFI_SUCCESS);

  const auto  *Record = reinterpret_cast<const UINT8 *>(Hook);
  EXPECT_EQ (At (Record, 0x00, 15), kUsbKeyboard);
  EXPECT_EQ (At (Record, 0x0F, 34), kPs2Keyboard);
  EXPECT_EQ (At (Record, 0x31, 30), kPanel);
  EXPECT_EQ (At (Record, 0x47, 4), (Bytes { 0x00, 0x34, 0x01, 0x80 }));
  EXPECT_EQ (At (Record, 0x70, 73), kSerial);
  EXPECT_EQ (At (Record, 0xE0, 16), kHookDataGuid);
  EXPECT_EQ (Record[0x100], 1);
  EXPECT_EQ (Record[0x110], 3);
  EXPECT_EQ (Record[0x120], 1);

  for (const auto &[First, Last] : kNotOurs) {
    for (std::size_t Offset = First; Offset <= Last; ++Offset) {
      EXPECT_EQ (Record[Offset], 0x5A) << "byte 0x" << std::hex << Offset;
    }
  }

  EXPECT_EQ (Hook->ReservedDescriptions, Descriptions);

  // The pointers lead to the driver's constant paths and tables.
  EXPECT_EQ (Emu::DevicePathText (Hook->SataControllerPath), u"PciRoot(0x0)/Pci(0x17,0x0)");
  EXPECT_EQ (Emu::DevicePathText (Hook->LanControllerPath), u"PciRoot(0x0)/Pci(0x1F,0x6)");

  std::vector<std::pair<std::u16string, UINTN>>  Consoles;
  const QZ_HOOK_CONSOLE_ENTRY                    *Console = Hook->ConsoleTable;
  for ( ; Console->DevicePath != nullptr; ++Console) {
    Consoles.emplace_back (Emu::DevicePathText (Console->DevicePath), Console->Kind);
  }

  EXPECT_EQ (Console->Kind, 0u);
  EXPECT_EQ (
    Consoles,
    (std::vector<std::pair<std::u16string, UINTN>> {
    { u"PciRoot(0x0)/Pci(0x2,0x0)", 1 },
    { u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0)", 4 },
    { u"PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x1)", 4 },
  })
    );

  std::vector<std::pair<std::u16string, UINTN>>  Connects;
  const QZ_HOOK_CONNECT_ENTRY                    *Connect = Hook->ConnectTable;
  for ( ; Connect->DevicePath != nullptr; ++Connect) {
    Connects.emplace_back (Emu::DevicePathText (Connect->DevicePath), Connect->Value);
  }

  EXPECT_EQ (Connect->Value, 0u);
  EXPECT_EQ (
    Connects,
    (std::vector<std::pair<std::u16string, UINTN>> {
    { u"PciRoot(0x0)/Pci(0x17,0x0)", 0 },
    { u"PciRoot(0x0)/Pci(0x14,0x0)", 1 },
  })
    );

  // Ten distinct callbacks.
  std::set<const void *>  Callbacks = {
    reinterpret_cast<const void *>(Hook->NoRemoteBoot), reinterpret_cast<const void *>(Hook->ArmConsoleRedirection),
    reinterpret_cast<const void *>(Hook->Nothing), reinterpret_cast<const void *>(Hook->RemoteRequestDispatch),
    reinterpret_cast<const void *>(Hook->ArmHotkeys), reinterpret_cast<const void *>(Hook->FitConsole),
    reinterpret_cast<const void *>(Hook->FirmwareOptionRoms), reinterpret_cast<const void *>(Hook->AddInCardRoms),
    reinterpret_cast<const void *>(Hook->SetupEntryTest), reinterpret_cast<const void *>(Hook->MeFirmwareStatus),
  };
  EXPECT_EQ (Callbacks.size (), 10u);
  EXPECT_EQ (Callbacks.count (nullptr), 0u);
}

TEST_F (HookRecordTest, FieldsAreWrittenInOrderWithTheAdrValueLast)
{
  // Transcribed from the record's writing order (embedded paths, pointers,
  // serial path, the first four callbacks, GUID, the hot-key and console callbacks, the value/callback pairs,
  // J, then the _ADR value), not taken from the driver's table. The record
  // is filled by walking that table once, so its order is the order of the
  // writes made; the bytes each write leaves are checked above.
  const std::vector<std::pair<UINT16, UINT16>>  Expected = {
    { 0x00, 15 }, { 0x0F, 34 }, { 0x31, 30 }, { 0x50, 8 }, { 0x58, 8 }, { 0x60, 8 }, { 0x68, 8 }, { 0x70, 73 },
    { 0xC0, 8 }, { 0xC8, 8 }, { 0xD0, 8 }, { 0xD8, 8 }, { 0xE0, 16 }, { 0xF0, 8 }, { 0xF8, 8 },
    { 0x100, 1 }, { 0x108, 8 }, { 0x110, 1 }, { 0x118, 8 }, { 0x120, 1 }, { 0x128, 8 }, { 0x130, 8 },
    { 0x47, 4 },
  };
  std::vector<std::pair<UINT16, UINT16>>  Writes;
  for (const BootPolicy::HookWrite &Write : BootPolicy::kHookWrites) {
    Writes.emplace_back (Write.Offset, Write.Size);
  }

  EXPECT_EQ (Writes, Expected);
}

TEST_F (HookRecordTest, WithoutTheHookRecordTheDriverStillStarts)
{
  StartMePlatform ();
  EXPECT_EQ (RunDriver (), EFI_SUCCESS);
  EXPECT_NE (Policy (), nullptr);
}

} // namespace
} // namespace BootPolicyTests
