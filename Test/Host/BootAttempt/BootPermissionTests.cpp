/** @file
  Which options the platform's boot settings let boot: list and entry
  enable bytes of QZ_UefiBootOrder and QZ_LegacyBootOrder, the USB and
  removable-media switches of QZ_BootOptions, the do-not-boot flag.
**/
#include "BootAttemptFixture.h"

#include <Guid/QzBootSettings.h>

namespace BootAttemptTest {

namespace {

// Checks the platform's permission rules in two ways. A table of cases pairs an option with
// settings records and gives the answers expected from IsBootPermitted and IsOptionDisabledInList,
// which the parameterized test compares one case at a time. A separate test runs a whole
// AttemptBoot on a refused option and checks that it leaves no trace beyond its status. Both build
// on the fixture's SetUp, whose enabled settings they replace with their own.
constexpr const char16_t *kFixedPath = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x5EA7B007,0x800,0x1000)/\\EFI\\QZ\\LOADER.EFI";
constexpr const char16_t *kUsbPath   = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/\\EFI\\BOOT\\BOOTX64.EFI";
constexpr const char16_t *kCdPath    = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/CDROM(0x0,0x22,0x2000)";
// A BBS path marks a legacy option, which is judged by QZ_LegacyBootOrder instead of
// QZ_UefiBootOrder.
constexpr const char16_t *kLegacyPath = u"BBS(HD,Disk,0x0)";
// The application category exempts an option from the list switch but not from its own entry
// switch, as the two ApplicationSkips and ApplicationKeeps cases show.
constexpr UINT32  kApplication = LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP;

// An empty Bytes member means the variable does not exist. That differs from PlatformOrder ({}),
// which is a full-size record that is present, enabled and lists nothing.
struct PermissionCase {
  const char        *Name;
  const char16_t    *Path;
  UINT64            Number;
  UINT32            Attributes;
  UINT32            VendorFlags;
  bool              Trailer;
  Bytes             UefiOrder;     ///< QZ_UefiBootOrder ({} = missing)
  Bytes             LegacyOrder;   ///< QZ_LegacyBootOrder ({} = missing)
  Bytes             BootOptions;   ///< QZ_BootOptions ({} = missing)
  bool              Permitted;
  // True only where the option's own entry is switched off. A list that is off as a whole makes
  // Permitted false but leaves this false, as in UefiListDisabled.
  bool              DisabledInList;
};

/// Names the case in test output.
inline void
PrintTo (const PermissionCase &Case, std::ostream *Out)
{
  *Out << Case.Name;
}

const Bytes  kAllOn{ 0, 0, 0, 0, 1, 1 };

std::vector<PermissionCase>
Cases ()
{
  // Option 7 is listed and enabled, option 9 listed and disabled, so the number in a case selects
  // the state of its entry.
  Bytes  Listed    = PlatformOrder ({ { 7, 1 }, { 9, 0 } });
  // Entry 7 is still enabled here, so a refusal can only come from the list switch.
  Bytes  ListOff   = PlatformOrder ({ { 7, 1 } }, 0);
  Bytes  Empty     = PlatformOrder ({});
  // A count past the 25 entries the record holds reads as 25.
  Bytes  LongCount = PlatformOrder ({ { 7, 1 } });
  // These two bytes are the record's count, which becomes 0xFFFF. Option 7 sits in the first slot
  // and must still be found once the count is cut to 25.
  LongCount[0] = 0xFF;
  LongCount[1] = 0xFF;

  // Some cases come in pairs that differ in one thing. With no records at all, an application may
  // boot while an ordinary option may not. UsbSwitchOn has the removable switch off and
  // RemovableSwitchOn the USB switch off, so each switch is shown to act alone. The CD path with
  // VendorFlags 0x8 follows the removable switch, but with 0x10 it boots though both switches are
  // 0.
  return {
    { "FixedDiskAllEnabled",         kFixedPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, Empty, kAllOn, true, false },
    { "UefiListDisabled",            kFixedPath, 7, LOAD_OPTION_ACTIVE, 0, true, ListOff, Empty, kAllOn, false, false },
    { "UefiEntryDisabled",           kFixedPath, 9, LOAD_OPTION_ACTIVE, 0, true, Listed, Empty, kAllOn, false, true },
    { "ApplicationSkipsListSwitch",  kFixedPath, 7, kApplication, 0, true, ListOff, Empty, kAllOn, true, false },
    { "ApplicationKeepsEntrySwitch", kFixedPath, 9, kApplication, 0, true, Listed, Empty, kAllOn, false, true },
    { "ApplicationWithoutSettings",  kFixedPath, 7, kApplication, 0, true, {}, {}, {}, true, false },
    { "BootOptionWithoutSettings",   kFixedPath, 7, LOAD_OPTION_ACTIVE, 0, true, {}, {}, {}, false, false },
    // Each record is judged on its own: a platform without a compatibility
    // module has no QZ_LegacyBootOrder.
    { "UefiOptionWithoutLegacyRecord", kFixedPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, {}, kAllOn, true, false },
    { "UefiEntryDisabledWithoutLegacyRecord", kFixedPath, 9, LOAD_OPTION_ACTIVE, 0, true, Listed, {}, kAllOn, false, true },
    { "UsbOptionWithoutLegacyRecord", kUsbPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, {}, kAllOn, true, false },
    { "RemovableOptionWithoutLegacyRecord", kCdPath, 7, LOAD_OPTION_ACTIVE, 0x8, true, Listed, {}, kAllOn, true, false },
    { "LegacyOptionWithoutLegacyRecord", kLegacyPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, {}, kAllOn, false, false },
    { "LegacyOptionWithoutUefiRecord", kLegacyPath, 9, LOAD_OPTION_ACTIVE, 0, true, {}, PlatformOrder ({ { 9, 1 } }), kAllOn, true, false },
    { "UsbOptionWithoutBootSwitches", kUsbPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, Empty, {}, false, false },
    { "CountPastTheRecord",          kFixedPath, 7, LOAD_OPTION_ACTIVE, 0, true, LongCount, Empty, kAllOn, true, false },
    { "LegacyListDisabled",          kLegacyPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, ListOff, kAllOn, false, false },
    { "LegacyUsesItsOwnList",        kLegacyPath, 9, LOAD_OPTION_ACTIVE, 0, true, Listed, PlatformOrder ({ { 9, 1 } }), kAllOn, true, false },
    { "UsbSwitchOff",                kUsbPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, Empty, Bytes{ 0, 0, 0, 0, 1, 0 }, false, false },
    { "UsbSwitchOn",                 kUsbPath, 7, LOAD_OPTION_ACTIVE, 0, true, Listed, Empty, Bytes{ 0, 0, 0, 0, 0, 1 }, true, false },
    { "RemovableSwitchOff",          kCdPath, 7, LOAD_OPTION_ACTIVE, 0x8, true, Listed, Empty, Bytes{ 0, 0, 0, 0, 0, 1 }, false, false },
    { "RemovableSwitchOn",           kCdPath, 7, LOAD_OPTION_ACTIVE, 0x8, true, Listed, Empty, Bytes{ 0, 0, 0, 0, 1, 0 }, true, false },
    { "NotRemovableKindIgnoresSwitch", kCdPath, 7, LOAD_OPTION_ACTIVE, 0x10, true, Listed, Empty, Bytes{ 0, 0, 0, 0, 0, 0 }, true, false },
    { "DoNotBootFlag",               kFixedPath, 7, LOAD_OPTION_ACTIVE, 0x08000000, true, Listed, Empty, kAllOn, false, false },
    { "DoNotBootWithoutTrailer",     kFixedPath, 7, LOAD_OPTION_ACTIVE, 0x08000000, false, Listed, Empty, kAllOn, true, false },
  };
}

class BootPermission : public BootAttempt, public ::testing::WithParamInterface<PermissionCase> {};

// Removing matters as much as storing: SetUp has already created all three records, so a case that
// wants one missing has to delete it.
void
PutOrRemove (const std::u16string &Name, const Bytes &Value)
{
  if (Value.empty ()) {
    Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
  } else {
    Emu::PutVariable (Name, gQzPlatformVariableGuid, Emu::kNvBsRt, Value);
  }
}

} // namespace

// The records are put in place before either query runs. Cached settings do not carry over from
// case to case, because TearDown empties the library's cache.
TEST_P (BootPermission, FollowsTheBootSettings) {
  const PermissionCase  &Case = GetParam ();
  PutOrRemove (u"QZ_UefiBootOrder", Case.UefiOrder);
  PutOrRemove (u"QZ_LegacyBootOrder", Case.LegacyOrder);
  PutOrRemove (u"QZ_BootOptions", Case.BootOptions);
  Option  Subject;
  MakeFromText (Subject, Case.Number, Case.Path, Case.VendorFlags, Case.Trailer, Case.Attributes);

  // The comparison is with exactly TRUE or FALSE, so another nonzero answer would fail.
  EXPECT_EQ (BootOption::IsBootPermitted (&Subject.Record), Case.Permitted ? TRUE : FALSE);
  EXPECT_EQ (BootOption::IsOptionDisabledInList (&Subject.Record), Case.DisabledInList ? TRUE : FALSE);
}

// The case name becomes part of the test name, so it must be unique and limited to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, BootPermission, ::testing::ValuesIn (Cases ()),
  [](const auto &Info) { return std::string (Info.param.Name); });

TEST_F (BootAttempt, RefusedOptionEndsUnsupportedWithoutTouchingAnyVariable) {
  // Only the USB switch is turned off; the removable switch and the list stay on, which leaves USB
  // as the reason for the refusal.
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 0, 0, 1, 0 });
  Option  Usb;
  Make (Usb, BootOption::LOAD_OPTION_UNASSIGNED, Stick (), kStickFile);
  // The image would report success, so only this added failure reveals that it was started.
  OnStickImage ([](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    ADD_FAILURE () << "a refused option's image ran";
    return EFI_SUCCESS;
  });
  // Preparing the option and the stick must not count as writes of the boot attempt.
  Emu::ClearVariableWrites ();

  BootOption::AttemptBoot (&Usb.Record);

  // The refusal has to come before the first status code and the first image load, so the
  // ready-to-boot code must not appear either. The status code log is not cleared beforehand, so
  // the preparation must not report any codes.
  EXPECT_EQ (Usb.Record.Status, EFI_UNSUPPORTED);
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
  EXPECT_TRUE (Emu::StatusCodes ().empty ());
  EXPECT_TRUE (Emu::ImageLoads ().empty ());
}

} // namespace BootAttemptTest
