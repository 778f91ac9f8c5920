/** @file
  The recovery boot: the GPT recovery loader and the Windows boot manager
  fallback, the cold reset for a locked self-encrypting drive across one
  reset, and the MBR recovery disk booted as a legacy option with the
  mailbox armed.
**/
#include "RecoveryFixture.h"
#include "LegacyBootInternal.h"

#include <BootOrderChecks.h>

extern "C" {
#include <Protocol/Pcd.h>
#include <Library/DevicePathLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

namespace LegacyBootTest {
namespace {

// Runs the system recovery boot against emulated disks and checks the traces it leaves: images
// started, resets, platform variables, CMOS byte 0x6B, legacy boots and the mailbox. A test
// attaches a disk image, calls DetectSystemRecovery and then usually StartSystemRecovery, or calls
// one inner step directly. The registered loaders and the legacy boot hook report failure, so
// control returns to the test and the next candidate gets its turn. The logs of starts and resets
// grow through a test, which is why loops compare against a count taken beforehand. The last tests
// repeat a recovery boot under injected failures and check that BootOrder loses nothing.
constexpr char16_t  kSataDisk[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
const Bytes         kQzLoader   = { 'Q', 'Z', ' ', 'r', 'e', 'c', 'o', 'v', 'e', 'r', 'y', ' ', 'l', 'o', 'a', 'd', 'e', 'r' };
const Bytes         kMsLoader   = { 'W', 'i', 'n', 'd', 'o', 'w', 's', ' ', 'b', 'o', 'o', 't', ' ',
                                    'm', 'a', 'n', 'a', 'g', 'e', 'r' };

bool
EndsWith (const std::u16string &Text, const std::u16string &Tail)
{
  // The length test must come first: with a Text shorter than Tail the subtraction would wrap, and
  // compare would throw for a start position past the end.
  return (Text.size () >= Tail.size ()) && (Text.compare (Text.size () - Tail.size (), Tail.size (), Tail) == 0);
}

class RecoveryBootTest : public Recovery {
protected:
  void SetUp () override
  {
    // The base fixture is set up before anything here touches CMOS or registers images; derived
    // fixtures call this method first in the same way.
    Recovery::SetUp ();
    AllowBoots ();
    // Both low bits start set. The GPT test expects 0x02 after a start, so it can tell that bit 0
    // was cleared while bit 1 was kept.
    Emu::SetCmosByte (0x6B, 0x03);
    // Both loaders fail once started: the boot returns.
    Emu::RegisterImageBuffer (kQzLoader, [](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_LOAD_ERROR; });
    // Returning an error instead of success is what lets a test see the second loader being tried
    // after the first.
    Emu::RegisterImageBuffer (kMsLoader, [](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_LOAD_ERROR; });
  }

  /// Loaders started, as "qz" / "ms" with the load options' text.
  std::vector<std::u16string> LoaderStarts ()
  {
    // Gives one entry per recorded start, in the same order, so an index into Emu::ImageStarts ()
    // is also valid for this list.
    std::vector<std::u16string>  Starts;
    for (const Emu::ImageStart &Start : Emu::ImageStarts ()) {
      // Load options are raw bytes, so they are copied into UTF-16 units; 28 bytes give 14 units.
      // A terminating null in the options stays in the text, and expected values have to contain
      // it.
      std::u16string  Options (Start.LoadOptions.size () / 2, u'\0');
      if (!Options.empty ()) {
        std::memcpy (Options.data (), Start.LoadOptions.data (), Options.size () * 2);
      }

      // Matching the tail ignores whatever device part precedes the file path. The comparison is
      // case-sensitive.
      if (EndsWith (Start.FilePath, u"EFI\\QZ\\SystemRecovery\\bootmgfw.efi")) {
        Starts.push_back (u"qz" + Options);
      } else if (EndsWith (Start.FilePath, u"EFI\\Microsoft\\Boot\\bootmgfw.efi")) {
        Starts.push_back (u"ms" + Options);
      } else {
        // An unexpected image is listed with its full path, so a failed comparison shows what was
        // started.
        Starts.push_back (Start.FilePath);
      }
    }

    return Starts;
  }
};

TEST_F (RecoveryBootTest, GptRecoveryLoaderFirstThenWindowsBootManagerWithRecoveryBcd)
{
  struct Case {
    const char                   *Image;
    std::vector<std::u16string>  Starts;
  };
  // The added null is the terminator that belongs to the load options; LoaderStarts keeps it, so
  // without it the comparison would fail.
  const std::u16string  Ms = std::u16string (u"ms /RecoveryBCD") + u'\0';
  const Case            Cases[] = {
    { "gpt-both.img", { u"qz", Ms } },
    { "gpt-qz-only.img", { u"qz" } },
    { "gpt-ms-only.img", { Ms } },
  };
  UINT16  Port = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Image);
    // Each disk on a port of its own: the handles of the earlier ones stay.
    Disk (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(" + std::u16string (1, u'0' + Port++) + u",0xFFFF,0x0)", C.Image);
    // Starts from earlier cases are still in the log; the comparison below skips that many
    // entries.
    std::size_t  Before = Emu::ImageStarts ().size ();
    EXPECT_TRUE (BootOption::DetectSystemRecovery ());
    EXPECT_EQ (Emu::ImageStarts ().size (), Before);   // no request pending
    // Both loaders return this status. It differs from the EFI_NOT_FOUND expected when there is
    // nothing to start.
    EXPECT_EQ (BootOption::StartSystemRecovery (), EFI_LOAD_ERROR);
    std::vector<std::u16string>  Starts = LoaderStarts ();
    EXPECT_EQ (std::vector<std::u16string>(Starts.begin () + Before, Starts.end ()), C.Starts);
    EXPECT_EQ (Emu::CmosByte (0x6B), 0x02);
    // Drivers are stopped before Block I/O is taken off the handles that still carry it; otherwise
    // the next case would also find this case's disk and partitions.
    Emu::Devices::DisconnectBlockDevices ();
    for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiBlockIoProtocolGuid)) {
      gBS->UninstallProtocolInterface (Handle, &gEfiBlockIoProtocolGuid, Emu::ProtocolOn (Handle, gEfiBlockIoProtocolGuid));
    }

    // The variable belongs to a disk that has just been removed, and the CMOS byte must have bit 0
    // set again for the next case's 0x02 check to prove anything.
    Emu::RemoveVariable (u"Gpt_OS_Recovery_Handle", gQzPlatformVariableGuid);
    Emu::SetCmosByte (0x6B, 0x03);
  }
}

TEST_F (RecoveryBootTest, NothingHappensWithoutARecoveryPartition)
{
  Disk (kSataDisk, "gpt-none.img");
  EXPECT_FALSE (BootOption::DetectSystemRecovery ());
  EXPECT_EQ (BootOption::StartSystemRecovery (), EFI_NOT_FOUND);
  EXPECT_TRUE (Emu::ImageStarts ().empty ());
  EXPECT_TRUE (Emu::Resets ().empty ());
}

// -- Locked self-encrypting drives.

PCD_PROTOCOL  mPcd;
// Kept at namespace scope because GetBool is a plain function pointer: the lambda assigned to it
// cannot capture SkipReset.
BOOLEAN       mSkipReset;

void
InstallPcdProtocol (BOOLEAN SkipReset)
{
  mSkipReset   = SkipReset;
  // Token 0x133 alone returns the chosen value; other tokens read FALSE. The remaining members of
  // mPcd stay null, so code under test may call just GetBool.
  mPcd.GetBool = [](UINTN Token) EFIAPI -> BOOLEAN { return (BOOLEAN)((Token == 0x133) && mSkipReset); };
  Emu::InstallProtocol (gPcdProtocolGuid, &mPcd);
}

TEST_F (RecoveryBootTest, LockedDriveResetsOnceAndTheRequestIsCarriedOutAfterTheReset)
{
  // The security protocol goes on the handle of the disk itself, so the recovery disk is also the
  // locked drive.
  Emu::Devices::BlockDevice   &Gpt   = Disk (kSataDisk, "gpt-both.img");
  Emu::Legacy::SecurityDrive  &Drive = Emu::Legacy::AddSecurityDrive (Gpt.Handle, { EFI_SUCCESS, Emu::Legacy::Level0Discovery (0x03) });
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  // The status is ignored: a real cold reset would not return, while the emulated one is merely
  // recorded.
  BootOption::StartSystemRecovery ();
  ASSERT_EQ (Emu::Resets ().size (), 1u);
  EXPECT_EQ (Emu::Resets ()[0].Type, EfiResetCold);
  UINT32                Attributes = 0;
  std::optional<Bytes>  Marker     = PlatformVariable (u"F11ColdReset", &Attributes);
  ASSERT_TRUE (Marker);
  // The marker is a single zero byte, so its presence carries the request and not its value.
  EXPECT_EQ (*Marker, Bytes{ 0 });
  // Non-volatile, to survive the reset, and without runtime access, so the OS cannot create it.
  EXPECT_EQ (Attributes, Emu::kNvBs);
  ASSERT_FALSE (Drive.Queries.empty ());
  EXPECT_EQ (Drive.Queries[0].MediaId, 0u);
  // Storage security timeouts count 100 ns units: 0x1000000 is 16,777,216 units, about 1.7
  // seconds.
  EXPECT_EQ (Drive.Queries[0].Timeout, 0x1000000u);
  EXPECT_EQ (Drive.Queries[0].Protocol, 1);
  EXPECT_EQ (Drive.Queries[0].ProtocolData, 0x0100);
  EXPECT_EQ (Drive.Queries[0].Size, 512u);

  // The next boot: the volatile variables are gone, the marker is there.
  Emu::RemoveVariable (u"Gpt_OS_Recovery_Handle", gQzPlatformVariableGuid);
  std::size_t  Before = Emu::ImageStarts ().size ();
  // With the marker present, detection itself starts the loader; StartSystemRecovery is not called
  // in this second boot.
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  EXPECT_FALSE (PlatformVariable (u"F11ColdReset"));
  // The drive still answers as locked, yet the count stays at one: the marker prevents an endless
  // chain of resets.
  EXPECT_EQ (Emu::Resets ().size (), 1u);
  ASSERT_GT (Emu::ImageStarts ().size (), Before);
  EXPECT_EQ (LoaderStarts ()[Before], u"qz");
}

TEST_F (RecoveryBootTest, MarkerGoesWhenTheLockedDriveHasGoneMeanwhile)
{
  // The reset was made for a drive that is not there any more: the request
  // is carried out once, and the next search starts nothing.
  Disk (kSataDisk, "gpt-both.img");
  // Puts in place what the boot before the reset would have left, with the same attributes and
  // value.
  Emu::PutVariable (u"F11ColdReset", gQzPlatformVariableGuid, Emu::kNvBs, { 0 });
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  EXPECT_FALSE (PlatformVariable (u"F11ColdReset"));
  std::size_t  Starts = Emu::ImageStarts ().size ();
  EXPECT_GT (Starts, 0u);
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  // The first detection used up the marker, so the second finds the partition but has no request
  // to carry out.
  EXPECT_EQ (Emu::ImageStarts ().size (), Starts);
  EXPECT_TRUE (Emu::Resets ().empty ());
}

TEST_F (RecoveryBootTest, LastDriveThatAnswersDecidesOnTheReset)
{
  using Emu::Legacy::Level0Discovery;
  using Answer = Emu::Legacy::SecurityAnswer;
  // In the flags, bit 0 means locking supported, bit 1 enabled and bit 2 locked: 0x03 is supported
  // and enabled, 0x01 supported alone, 0x05 supported and locked but not enabled.
  const Answer  Locked{ EFI_SUCCESS, Level0Discovery (0x03) };
  const Answer  Open{ EFI_SUCCESS, Level0Discovery (0x01) };
  const Answer  Failing{ EFI_DEVICE_ERROR, {} };
  struct Case {
    const char           *Name;
    std::vector<Answer>  Drives;
    bool                 Reset;
  };
  // A drive that fails its query leaves the earlier verdict standing, while one that answers
  // replaces it: locked then failing resets, locked then open does not. The short answer has every
  // bit set, so its length alone must rule it out.
  const Case  Cases[] = {
    { "locking enabled", { Locked }, true },
    { "locking supported, not enabled", { Open }, false },
    { "locking enabled, feature version 2", { { EFI_SUCCESS, Level0Discovery (0x03, 2) } }, false },
    { "locked flag without enabled", { { EFI_SUCCESS, Level0Discovery (0x05) } }, false },
    { "query fails", { Failing }, false },
    { "short answer", { { EFI_SUCCESS, Bytes (40, 0xFF) } }, false },
    { "locked, then a failing drive", { Locked, Failing }, true },
    { "locked, then an open drive", { Locked, Open }, false },
    { "open, then a locked drive", { Open, Locked }, true },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    std::size_t  Resets = Emu::Resets ().size ();
    for (const Answer &A : C.Drives) {
      // A null handle gives each drive a handle of its own. The order of adding matters, since the
      // later cases depend on which drive is asked last.
      Emu::Legacy::AddSecurityDrive (nullptr, A);
    }

    BootOption::ResetForLockedDrive ();
    EXPECT_EQ (Emu::Resets ().size (), Resets + (C.Reset ? 1 : 0));
    EXPECT_EQ (PlatformVariable (u"F11ColdReset").has_value (), C.Reset);
    // A marker left behind would make the next case that expects none fail.
    Emu::RemoveVariable (u"F11ColdReset", gQzPlatformVariableGuid);
    // Removes this case's drives, which would otherwise be asked again together with the next
    // case's.
    for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiStorageSecurityCommandProtocolGuid)) {
      gBS->UninstallProtocolInterface (Handle, &gEfiStorageSecurityCommandProtocolGuid,
        Emu::ProtocolOn (Handle, gEfiStorageSecurityCommandProtocolGuid));
    }
  }
}

TEST_F (RecoveryBootTest, PlatformBooleanSparesTheReset)
{
  Emu::Legacy::AddSecurityDrive (nullptr, { EFI_SUCCESS, Emu::Legacy::Level0Discovery (0x03) });
  InstallPcdProtocol (TRUE);
  BootOption::ResetForLockedDrive ();
  EXPECT_TRUE (Emu::Resets ().empty ());
  EXPECT_FALSE (PlatformVariable (u"F11ColdReset"));
  // Token 0 (the platform has none): the protocol is not asked, the reset is made.
  PcdSet32S (PcdQzRecoveryPolicyTokenNumber, 0);
  // The protocol is still installed and would still answer TRUE, so a reset here shows that it was
  // not consulted.
  BootOption::ResetForLockedDrive ();
  EXPECT_EQ (Emu::Resets ().size (), 1u);
}

TEST_F (RecoveryBootTest, MarkerTheOsCouldWriteIsNoPendingRequest)
{
  // With runtime access the OS could have made it: it neither starts a
  // recovery boot nor stands for the reset made.
  Disk (kSataDisk, "gpt-both.img");
  Emu::PutVariable (u"F11ColdReset", gQzPlatformVariableGuid, Emu::kNvBsRt, { 0 });
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  EXPECT_TRUE (Emu::ImageStarts ().empty ());

  // A locked drive now calls for a reset, which would need a marker of its own under the same
  // name.
  Emu::Legacy::AddSecurityDrive (nullptr, { EFI_SUCCESS, Emu::Legacy::Level0Discovery (0x03) });
  BootOption::ResetForLockedDrive ();
  // The marker cannot be written over it: no reset that would lose the request.
  EXPECT_TRUE (Emu::Resets ().empty ());
  EXPECT_TRUE (PlatformVariable (u"F11ColdReset"));
}

// -- MBR recovery disks.

/// A legacy Boot#### for BBS index Index, listed in BootOrder.
void
AddLegacyOption (UINT16 Number, UINT16 Index, UINT16 DeviceType = 2)
{
  const char  Text[] = "Harddisk";
  // A BBS node with an eight-byte header: type, subtype, two length bytes, two device type bytes
  // and two status bytes. The length is filled in once the text has been added.
  Bytes       Path{ BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, static_cast<UINT8>(DeviceType), 0, 0, 0 };
  Path.insert (Path.end (), Text, Text + sizeof (Text));
  // Eight header bytes plus "Harddisk" with its null make 17. This is set before the end node is
  // appended, because a node's length covers that node alone.
  Path[2] = static_cast<UINT8>(Path.size ());
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  BootOption::LoadOption  Option{};
  // The two bytes of Index become the option's optional data, from which RecordLegacyBoot reads
  // them back.
  ASSERT_EQ (BootOption::InitLoadOption (&Option, Number, BootOption::LoadOptionType::Boot, LOAD_OPTION_ACTIVE, u"Harddisk"_s,
               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data ()), &Index, sizeof (Index), nullptr), EFI_SUCCESS);
  EXPECT_EQ (BootOption::WriteLoadOptionVariable (&Option), EFI_SUCCESS);
  EXPECT_EQ (BootOption::AppendToOptionOrder (u"BootOrder"_s, Number), EFI_SUCCESS);
  BootOption::ReleaseLoadOption (&Option);
}

std::vector<UINT16>  mLegacyBoots;

EFI_STATUS
RecordLegacyBoot (BootOption::LoadOption *Option)
{
  // 0xFFFF marks an option without a full index, so such a boot is still recorded and can be told
  // apart.
  UINT16  Index = 0xFFFF;
  if (Option->OptionalDataSize >= 2) {
    std::memcpy (&Index, Option->OptionalData, 2);
  }

  mLegacyBoots.push_back (Index);
  // Failing makes the boot go on to the next matching option; success would end it after one
  // entry.
  return EFI_DEVICE_ERROR;
}

class MbrRecoveryTest : public RecoveryBootTest {
protected:
  void SetUp () override
  {
    RecoveryBootTest::SetUp ();
    mLegacyBoots.clear ();
    BootOption::BindLegacyHooks (RecordLegacyBoot, nullptr);
    Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x1F,0x2)", 1, 6, 1);
    std::vector<BBS_TABLE>  Table = Emu::Legacy::EmptyBbsTable (32);
    // The disk on SATA port 0 (no port multiplier) of 00:1F.2.
    Table[3] = BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0x10 | 0, 0xFFFF);
    Emu::Legacy::InstallLegacyBios (Table);
    // Options 2 and 4 share BBS index 3, the recovery disk. Option 1 points at index 2 and must
    // not be booted, so a correct run records 3 twice.
    AddLegacyOption (1, 2);
    AddLegacyOption (2, 3);
    AddLegacyOption (4, 3);
  }
};

TEST_F (MbrRecoveryTest, RecoveryDiskBootsItsBbsOptionsWithTheMailboxArmed)
{
  Disk (kSataDisk, "ntfs-512-4096.img");
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  EXPECT_TRUE (mLegacyBoots.empty ());
  EXPECT_EQ (BootOption::StartSystemRecovery (), EFI_LOAD_ERROR);
  // Both options of BBS index 3, in BootOrder order (the first boot failed).
  EXPECT_EQ (mLegacyBoots, (std::vector<UINT16>{ 3, 3 }));
  // Flag 1 and LBA 2048 show the mailbox was filled for this disk; the fallback test expects 0 and
  // 0xFFFFFFFF instead.
  Mailbox  Box = ReadMailbox ();
  EXPECT_EQ (Box.Flag, 1);
  EXPECT_EQ (Box.Lba, 2048u);
  UINT32  Attributes = 0;
  EXPECT_EQ (PlatformVariable (u"F11RequestVar", &Attributes), Bytes{ 0 });
  EXPECT_EQ (Attributes, Emu::kBsRt);
  // The memory must be locked again once the mailbox has been written.
  EXPECT_FALSE (Emu::Legacy::Unlocked (0xF807A));
}

TEST_F (MbrRecoveryTest, FallbackDiskBootsWithoutTheFlag)
{
  Emu::Devices::BlockDevice  &Plain = Disk (kSataDisk, "ntfs-other-label.img");
  // A failing query does not lead to a reset, so the boot goes through in a single pass.
  Emu::Legacy::AddSecurityDrive (Plain.Handle, { EFI_DEVICE_ERROR, {} });
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  BootOption::StartSystemRecovery ();
  EXPECT_EQ (mLegacyBoots, (std::vector<UINT16>{ 3, 3 }));
  EXPECT_EQ (ReadMailbox ().Flag, 0);
  EXPECT_EQ (ReadMailbox ().Lba, 0xFFFFFFFFu);
}

TEST_F (MbrRecoveryTest, DiskWithoutItsBbsEntryIsNotBooted)
{
  struct Case {
    const char  *Name;
    BBS_TABLE   Entry;
  };
  // Each entry differs from the fixture's matching one in a single field: port 1 for 0, bit 4
  // cleared, multiplier port 0 for 0xFFFF, function 5 for 2.
  const Case  Cases[] = {
    { "another port", BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0x10 | 1, 0xFFFF) },
    { "IBV1 bit 4 clear", BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0, 0xFFFF) },
    { "another port multiplier port", BbsEntry (BBS_HARDDISK, 0, 0x1F, 2, 0x10, 0) },
    { "another PCI function", BbsEntry (BBS_HARDDISK, 0, 0x1F, 5, 0x10, 0xFFFF) },
  };
  Disk (kSataDisk, "ntfs-512-4096.img");
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Name);
    BBS_TABLE  *Table = nullptr;
    UINT16     Count = 0, HddCount = 0;
    HDD_INFO   *Hdd  = nullptr;
    EFI_LEGACY_BIOS_PROTOCOL  *Bios = nullptr;
    ASSERT_EQ (gBS->LocateProtocol (&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Bios)), EFI_SUCCESS);
    Bios->GetBbsInfo (Bios, &HddCount, &Hdd, &Count, &Table);
    // Written through the pointer the protocol returned, at index 3, because options 2 and 4 still
    // refer to it.
    Table[3] = C.Entry;
    mLegacyBoots.clear ();
    BootOption::BootMbrRecoveryDisk (Emu::HandlesWith (gEfiBlockIoProtocolGuid)[0]);
    EXPECT_TRUE (mLegacyBoots.empty ());
  }
}

TEST_F (MbrRecoveryTest, ControllerWithAVendorNodeBootsBbsIndex21)
{
  // Index 21 lies within the 32-entry table of the fixture. The vendor path has no PCI node to
  // compare with a BBS entry, so this index is expected without a match.
  AddLegacyOption (5, 21);
  Emu::Devices::BlockDevice  &Vendor = Disk (u"VenHw(8C54AE03-2F63-4B4C-A3C8-4E3F9A1F8E21)/HD(1,MBR,0x5A1B2C3D,0x800,0x4000)",
                                             "ntfs-512-4096.img");
  BootOption::BootMbrRecoveryDisk (Vendor.Handle);
  EXPECT_EQ (mLegacyBoots, (std::vector<UINT16>{ 21 }));
}

class MbrRecoveryWithoutRegion : public MbrRecoveryTest {
protected:
  void SetUp () override
  {
    MbrRecoveryTest::SetUp ();
    // Region 2 is taken away after the base set-up has installed it, leaving no way to unlock the
    // mailbox memory.
    for (EFI_HANDLE Handle : Emu::HandlesWith (gEfiLegacyRegion2ProtocolGuid)) {
      gBS->UninstallProtocolInterface (Handle, &gEfiLegacyRegion2ProtocolGuid, Emu::ProtocolOn (Handle, gEfiLegacyRegion2ProtocolGuid));
    }
  }
};

TEST_F (MbrRecoveryWithoutRegion, NoMailboxNoRequestNoLegacyBoot)
{
  Disk (kSataDisk, "ntfs-512-4096.img");
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  // Detection still succeeds, but the start must stop before the request variable is written or an
  // option is booted.
  EXPECT_EQ (BootOption::StartSystemRecovery (), EFI_NOT_FOUND);
  EXPECT_TRUE (mLegacyBoots.empty ());
  EXPECT_FALSE (PlatformVariable (u"F11RequestVar"));
}

// -- Failures during a recovery boot

/// Detects and starts the recovery boot from the same variables once per
/// allocation, then once per variable write, failing that one: every
/// option BootOrder listed before is still listed and parses afterwards.
void
RecoveryFailingEachInTurn ()
{
  const std::vector<UINT16>  Kept = Emu::Devices::StoredBootOrder ();
  // With an empty list the check for lost options would hold without testing anything.
  ASSERT_FALSE (Kept.empty ());
  // A first run lets the disk and file system drivers fill what they keep.
  EXPECT_TRUE (BootOption::DetectSystemRecovery ());
  BootOption::StartSystemRecovery ();
  Emu::KeepAllocations ();
  // Taken after the warm-up run, so each failing run starts from the same settled variables.
  const std::vector<Emu::SavedVariable>  Start = Emu::SaveVariables ();

  using Sweep = void (*)(const std::function<void (std::size_t)> &, std::size_t);
  for (Sweep FailEachInTurn : { Sweep{ Emu::FailEachAllocationInTurn }, Sweep{ Emu::FailEachVariableWriteInTurn } }) {
    std::size_t  Runs = 0;
    FailEachInTurn ([&](std::size_t FailingIndex) {
      // The previous run may have stopped halfway through its changes; restoring them keeps one
      // failure from affecting the next.
      Emu::RestoreVariables (Start);
      Emu::SetCmosByte (0x6B, 0x03);
      BootOption::DetectSystemRecovery ();
      BootOption::StartSystemRecovery ();
      ++Runs;
      EXPECT_TRUE (Emu::Devices::OrphanedBootNumbers ().empty ()) << "failure " << FailingIndex;
      EXPECT_TRUE (Emu::Devices::LostBootNumbers (Kept).empty ()) << "failure " << FailingIndex;
    }, 10000);
    // More than one run shows that the sweep moved on past its first failure point.
    EXPECT_GT (Runs, 1u);
  }
}

TEST_F (MbrRecoveryTest, FailuresDuringARecoveryBootLoseNoOption)
{
  Disk (kSataDisk, "ntfs-512-4096.img");
  RecoveryFailingEachInTurn ();
}

TEST_F (RecoveryBootTest, FailuresDuringAGptRecoveryBootLoseNoOption)
{
  Disk (kSataDisk, "gpt-both.img");
  // The plain recovery fixture adds no boot options itself, and the sweep needs a BootOrder that
  // is not empty.
  AddLegacyOption (1, 2);
  AddLegacyOption (2, 3);
  RecoveryFailingEachInTurn ();
}

} // namespace
} // namespace LegacyBootTest
