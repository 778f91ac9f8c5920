/** @file
  The defaults of the setup questions as EDK II's configuration routing gives
  them to the forms browser ("load defaults"): the ALTCFG blocks of both
  default stores that HiiDatabaseDxe builds from the registered forms.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <cstdlib>
#include <map>
#include <string>

namespace SetupPagesTests {
namespace {

/// One default as the forms list it: a field of a variable and its value.
struct ListedDefault {
  // Part of the request header, since one variable can be declared by more than one form set.
  EFI_GUID         FormSet;
  const char16_t   *Name;
  UINT16           Offset;
  UINT16           Width;
  // Compared byte by byte with the lowest byte at Offset: 30 with Width 2 stands for 0x1E, then
  // 0x00.
  UINT64           Value;
};

constexpr EFI_GUID  kMain     = QZ_MAIN_FORMSET_GUID;
constexpr EFI_GUID  kSecurity = QZ_SECURITY_FORMSET_GUID;
constexpr EFI_GUID  kAdvanced = QZ_ADVANCED_FORMSET_GUID;

// One row per checked field, so a variable with several questions has several rows:
// QZ_SecurityOptions has a two-byte field at offset 0 and single bytes after it. Offsets without a
// row, such as 7 to 9 and 11 there, are not compared.
constexpr ListedDefault  kListedDefaults[] = {
  { kMain,     u"QzNetUpdateBiosViaNetwork",               0,  1, 1  },
  { kMain,     u"QzNetBiosUpdateForceCheckOnNextReboot",   0,  1, 0  },
  { kMain,     u"QzNetBiosUpdateServerBaseSourceType",     0,  1, 0  },
  { kMain,     u"QzNetBiosUpdateAutomaticSetting",         0,  1, 0  },
  { kMain,     u"QzNetBiosUpdateFrequencyType",            0,  1, 2  },
  { kMain,     u"QzNetworkTransferOptUseProxy",            0,  1, 0  },
  { kMain,     u"QzNetworkTransferOptIpConfigMethods",     0,  1, 0  },
  { kMain,     u"QzNetworkTransferOptDnsOptions",          0,  1, 0  },
  { kMain,     u"QzNetworkTransferOptDataTransferTimeout", 0,  2, 30 },
  { kMain,     u"QzNetworkTransferOptForceHttpNoCache",    0,  1, 0  },
  { kMain,     u"BiosRollback",                            0,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      0,  2, 8  },
  { kSecurity, u"QZ_SecurityOptions",                      2,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      3,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      4,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      5,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      6,  1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      10, 1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      12, 1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      13, 1, 0  },
  { kSecurity, u"QZ_SecurityOptions",                      14, 1, 0  },
  { kSecurity, u"WakeOnLanPowerOnPasswordPolicy",          0,  1, 1  },
  { kSecurity, u"A37B8ABB",                                0,  1, 0  },
  { kSecurity, u"A3521D6A",                                0,  1, 0  },
  { kSecurity, u"IntelTechnologiesOptions",                2,  1, 0  },
  { kSecurity, u"TpmOptions",                              0,  1, 1  },
  { kSecurity, u"TpmOptions",                              1,  1, 0  },
  { kSecurity, u"QZ_MbrSaveRestore",                       0,  1, 0  },
  { kSecurity, u"QZ_GptSaveRestore",                       0,  1, 0  },
  { kSecurity, u"BlockSidAuthSetup",                       0,  1, 0  },
  { kSecurity, u"QZ_Veyra",                                9,  1, 0  },
};

/// The defaults of the Advanced form set's general, boot, system, built-in
/// device and scheduled power-on forms.
constexpr ListedDefault  kAdvancedGeneralDefaults[] = {
  { kAdvanced, u"SecurtiyMemFlags",                3,  1, 0 },
  { kAdvanced, u"SecurtiyMemFlags",                4,  1, 0 },
  { kAdvanced, u"SecurtiyMemFlags",                5,  1, 0 },
  { kAdvanced, u"UefiCAState",                     0,  1, 0 },
  { kAdvanced, u"QZ_BootOptions",                  0,  1, 1 },
  { kAdvanced, u"QZ_BootOptions",                  2,  1, 0 },
  { kAdvanced, u"QZ_BootOptions",                  4,  1, 1 },
  { kAdvanced, u"QZ_BootOptions",                  5,  1, 1 },
  { kAdvanced, u"PwrOnFromKBPort",                 0,  1, 0 },
  { kAdvanced, u"ConfigChangePrompt",              0,  1, 0 },
  { kAdvanced, u"ConfigChangePrompt",              1,  1, 0 },
  { kAdvanced, u"QZ_AudioAlert",                   0,  1, 0 },
  { kAdvanced, u"QZ_DeviceOptions",                0,  1, 1 },
  { kAdvanced, u"QZ_DeviceOptions",                1,  1, 1 },
  { kAdvanced, u"QZ_UefiBootOrder",                77, 1, 1 },
  { kAdvanced, u"QZ_LegacyBootOrder",              77, 1, 1 },
  { kAdvanced, u"SetupMemFlags",                   3,  1, 0 },
  { kAdvanced, u"PromptRaidOROM",                  0,  1, 0 },
  { kAdvanced, u"IntelOptaneOptions",              0,  1, 0 },
  { kAdvanced, u"IntelTechnologiesOptions",        0,  1, 0 },
  { kAdvanced, u"IntelTechnologiesOptions",        1,  1, 0 },
  { kAdvanced, u"IntelTechnologiesOptions",        6,  1, 0 },
  { kAdvanced, u"IntelTechnologiesOptions",        8,  1, 0 },
  { kAdvanced, u"IntelTechnologiesOptions",        10, 1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             0,  1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             1,  1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             2,  1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             3,  1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             4,  1, 0 },
  { kAdvanced, u"ExpansionSlotConfig",             5,  1, 0 },
  { kAdvanced, u"SerrDisableOptions",              1,  1, 0 },
  { kAdvanced, u"PowerButtonOverrideConfig",       0,  1, 1 },
  { kAdvanced, u"DustFilterSetup",                 0,  1, 0 },
  { kAdvanced, u"DustFilterSetup",                 1,  1, 0 },
  { kAdvanced, u"IgdPolicy2Setup",                 0,  1, 0 },
  { kAdvanced, u"SystemAudioDevice",               0,  1, 0 },
  { kAdvanced, u"SystemAudioDevice",               1,  1, 0 },
  { kAdvanced, u"SystemAudioDevice",               2,  1, 0 },
  { kAdvanced, u"SystemAudioDevice",               3,  1, 0 },
  { kAdvanced, u"IncreaseIdleFanSpeed",            0,  2, 0 },
  { kAdvanced, u"InternalUSBPortConfig",           0,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     0,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     1,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     2,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     3,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     4,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     5,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     6,  1, 0 },
  { kAdvanced, u"BiosPowerOn",                     7,  2, 0 },
  { kAdvanced, u"BiosPowerOn",                     9,  2, 0 },
};

/// Port Options and Option ROM Launch Policy. The serial port choices mark no
/// default: each of their questions offers "Auto" (0) first, which the forms
/// browser takes as the default of an unmarked one-of.
constexpr ListedDefault  kAdvancedPortDefaults[] = {
  { kAdvanced, u"LegacyPortOptions",     0,  1, 1  },
  { kAdvanced, u"LegacyPortOptions",     1,  1, 1  },
  { kAdvanced, u"LegacyPortOptions",     2,  1, 1  },
  { kAdvanced, u"LegacyPortOptions",     3,  1, 1  },
  { kAdvanced, u"LegacyPortOptions",     4,  1, 1  },
  { kAdvanced, u"LegacyPortOptions",     5,  1, 1  },
  { kAdvanced, u"LockLegacyResources",   0,  8, 0  },
  { kAdvanced, u"SataPortConfig",        0,  6, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      0,  8, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      8,  1, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      11, 8, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      19, 8, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      27, 2, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      33, 7, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      44, 7, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      55, 7, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      66, 3, 0  },
  { kAdvanced, u"ExUsbPortConfig2",      69, 2, 10 },
  { kAdvanced, u"ExUsbPortConfig2",      71, 6, 0  },
  { kAdvanced, u"MediaCardReaderConfig", 0,  1, 0  },
  { kAdvanced, u"QZ_UsbControlOptions",  0,  1, 0  },
  { kAdvanced, u"QZ_UsbTypeCController", 1,  1, 0  },
  { kAdvanced, u"QZ_DeviceOptions",      3,  1, 0  },
};

/// Power Management, Remote Management, Chipset Advanced Setup and PCIe root
/// port forms. The chipset one-ofs mark no default. The root ports n = 0..23
/// have "PCIE Port Enable" at byte 31 + n and "CLKREQ Support" at 55 + n, all
/// 0: bytes 31..78, eight at a time.
constexpr ListedDefault  kAdvancedManagementDefaults[] = {
  { kAdvanced, u"CpuPwrMgmt",                        0,   1, 0  },
  { kAdvanced, u"CpuPwrMgmt",                        1,   1, 0  },
  { kAdvanced, u"S5MaxPowerSavings",                 0,   1, 0  },
  { kAdvanced, u"DeepS3",                            0,   1, 0  },
  { kAdvanced, u"SataPowerManagement",               0,   1, 0  },
  { kAdvanced, u"PciePwrMgmt",                       0,   1, 0  },
  { kAdvanced, u"PwrOnFromKBPort",                   0,   1, 0  },
  { kAdvanced, u"UniqueSleepStateBlinkRatesOptions", 0,   1, 0  },
  { kAdvanced, u"MeOptions",                         9,   1, 0  },
  { kAdvanced, u"MeOptions",                         4,   1, 0  },
  { kAdvanced, u"MeOptions",                         32,  1, 0  },
  { kAdvanced, u"MeOptions",                         5,   1, 0  },
  { kAdvanced, u"MeOptions",                         1,   1, 0  },
  { kAdvanced, u"MeOptions",                         33,  1, 0  },
  { kAdvanced, u"MeOptions",                         2,   1, 0  },
  { kAdvanced, u"MeOptions",                         11,  1, 0  },
  { kAdvanced, u"MeOptions",                         12,  1, 0  },
  { kAdvanced, u"MeOptions",                         13,  1, 0  },
  { kAdvanced, u"MeOptions",                         19,  1, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       1,   1, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       152, 2, 6  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       162, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       154, 2, 4  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       164, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       156, 2, 8  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       166, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       158, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       168, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       160, 2, 10 },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       170, 2, 2  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       31,  8, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       39,  8, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       47,  8, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       55,  8, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       63,  8, 0  },
  { kAdvanced, u"ChipsetAdvancedSetupoptions",       71,  8, 0  },
};

/// Bytes of the OFFSET/WIDTH/VALUE elements of a ConfigResp (VALUE is the
/// number, most significant digit first).
std::map<UINTN, UINT8>
BytesOf (const std::u16string &Resp)
{
  // A map rather than an array, so that a byte without a default stays absent and can be told from
  // a default of 0.
  std::map<UINTN, UINT8>  Bytes;
  std::string             Text (Resp.begin (), Resp.end ());
  std::size_t             At = 0;

  // Each round handles one element: OFFSET=0000&WIDTH=0002&VALUE=001E stores 0x1E under 0 and 0x00
  // under 1.
  while ((At = Text.find ("OFFSET=", At)) != std::string::npos) {
    UINTN        Offset = std::strtoull (Text.c_str () + At + 7, nullptr, 16);
    std::size_t  Width  = Text.find ("&WIDTH=", At);
    std::size_t  Value  = Text.find ("&VALUE=", At);
    // An element cut short ends the parse; the bytes of the elements before it are kept.
    if ((Width == std::string::npos) || (Value == std::string::npos)) {
      break;
    }

    UINTN        Count = std::strtoull (Text.c_str () + Width + 7, nullptr, 16);
    // Starting one past Value steps over the ampersand that opens &VALUE= itself. Without a
    // further ampersand the digits run to the end of the text.
    std::size_t  End   = Text.find ('&', Value + 1);
    std::string  Digits = Text.substr (Value + 7, (End == std::string::npos ? Text.size () : End) - Value - 7);
    // Ends at the stated width or when fewer than two digits are left, so a short number leaves
    // its upper bytes absent, not zero.
    for (UINTN Index = 0; Index < Count && 2 * (Index + 1) <= Digits.size (); ++Index) {
      // Pairs are taken from the right because the lowest byte is written last: from 001E, index 0
      // takes 1E and index 1 takes 00.
      std::string  Pair = Digits.substr (Digits.size () - 2 * (Index + 1), 2);
      Bytes[Offset + Index] = UINT8 (std::strtoul (Pair.c_str (), nullptr, 16));
    }

    // Value lies beyond the OFFSET just read, so the next search cannot find the same element
    // again.
    At = Value;
  }

  return Bytes;
}

class FormDefaults : public SetupPagesTest {
protected:
  /// Both default stores give each listed default.
  template<std::size_t Count>
  void
  ExpectListedDefaults (const ListedDefault (&Table)[Count]);
};

TEST_F (FormDefaults, BothDefaultStoresGiveTheListedDefaults)
{
  ExpectListedDefaults (kListedDefaults);
}

TEST_F (FormDefaults, AdvancedGeneralBootSystemDeviceAndPowerOnFormsGiveTheListedDefaults)
{
  ExpectListedDefaults (kAdvancedGeneralDefaults);
}

TEST_F (FormDefaults, AdvancedPortFormsGiveTheListedDefaults)
{
  ExpectListedDefaults (kAdvancedPortDefaults);
}

template<std::size_t Count>
void
FormDefaults::ExpectListedDefaults (const ListedDefault (&Table)[Count])
{
  // The variables hold other values: the defaults come from the forms alone.
  for (const ListedDefault &Listed : Table) {
    for (const SetupPages::SetupVariable &Row : SetupPages::kSetupVariables) {
      if (std::u16string (reinterpret_cast<const char16_t *>(Row.Name)) == Listed.Name) {
        Emu::PutVariable (Listed.Name, Row.Guid, Emu::kNvBsRt, Emu::Bytes (Row.Size, 0x5A));
      }
    }
  }

  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (const ListedDefault &Listed : Table) {
    const SetupPages::SetupVariable  *Row = nullptr;
    for (const SetupPages::SetupVariable &Candidate : SetupPages::kSetupVariables) {
      if (std::u16string (reinterpret_cast<const char16_t *>(Candidate.Name)) == Listed.Name) {
        Row = &Candidate;
      }
    }

    ASSERT_NE (Row, nullptr) << Emu::Utf8 (Listed.Name);
    SCOPED_TRACE (Emu::Utf8 (Listed.Name) + " offset " + std::to_string (Listed.Offset));
    std::vector<CHAR16>  Request  = ExactString (ConfigHeader (Row->Guid, Listed.Name, Listed.FormSet));
    EFI_STRING           Progress = nullptr;
    EFI_STRING           Results  = nullptr;
    ASSERT_EQ (gHiiConfigRouting->ExtractConfig (gHiiConfigRouting, Request.data (), &Progress, &Results), EFI_SUCCESS);

    for (UINT16 DefaultId : { UINT16 (0), UINT16 (1) }) {
      EFI_STRING  Defaults = nullptr;
      ASSERT_EQ (gHiiConfigRouting->GetAltConfig (gHiiConfigRouting, Results, &Row->Guid, const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Listed.Name)),
                                                   nullptr, &DefaultId, &Defaults), EFI_SUCCESS) << "default store " << DefaultId;
      std::map<UINTN, UINT8>  Bytes = BytesOf (Emu::U16 (Defaults));
      FreePool (Defaults);
      for (UINT16 Index = 0; Index < Listed.Width; ++Index) {
        auto  Found = Bytes.find (Listed.Offset + Index);
        ASSERT_NE (Found, Bytes.end ()) << "no default in store " << DefaultId;
        EXPECT_EQ (Found->second, UINT8 (Listed.Value >> (8 * Index))) << "default store " << DefaultId;
      }
    }

    FreePool (Results);
  }
}


TEST_F (FormDefaults, AdvancedManagementFormsGiveTheirListedDefaults)
{
  ExpectListedDefaults (kAdvancedManagementDefaults);
}

} // namespace
} // namespace SetupPagesTests
