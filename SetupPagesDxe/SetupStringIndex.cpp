/** @file
  The setup string index table: the small numbers by which other drivers and
  the system information fill name the setup strings they read or replace.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupStringIndex.h"
#include "strings/SetupStringIds.h"

extern "C" {
#include <Guid/SetupFormSets.h>
}

namespace SetupPages {
namespace {

using Id = SetupStringId;

// These hold the addresses of the form set GUIDs, not copies, so each table row carries just a
// pointer. Code that compares a row's form set by value has to compare the GUID behind the
// pointer, after checking that there is one: a row may also hold a null pointer.
constexpr const EFI_GUID  *kMain     = &gQzMainFormSetGuid;
constexpr const EFI_GUID  *kSecurity = &gQzSecurityFormSetGuid;
constexpr const EFI_GUID  *kAdvanced = &gQzAdvancedFormSetGuid;

// Builds one row at compile time, so the table is constant data and needs no set-up before the
// first lookup. Taking the enumeration type rather than a bare number makes the compiler reject a
// plain integer passed as the string.
constexpr StringIndexRow
Row (
  UINT32          Index,
  const EFI_GUID  *FormSet,
  SetupStringId   String
  )
{
  // The row keeps the numeric EFI_STRING_ID that the HII string services take, hence the
  // conversion from the enumerator.
  return { Index, FormSet, static_cast<EFI_STRING_ID>(String) };
}

// Callers hold bare numbers, so renumbering a row silently points them at another string; new
// strings belong at the end. Index 0 lies in the security form set, 84 to 98 in the advanced one,
// and the others in the main one, except 23. That row keeps its number but has a null form set and
// the empty string, so a found row can still have no GUID to dereference. Memory slot labels start
// at 52, eight per group, with each value 16 above its label: Memory2Slot3 is 52 + 8 + 2 = 62, and
// its value is 78.
constexpr StringIndexRow  kStringIndexTable[] = {
  Row (0,   kSecurity, Id::TpmSpecVersionValue),
  Row (1,   kMain,     Id::SystemBiosValue),
  Row (2,   kMain,     Id::LastUpdateCheckValue),
  Row (3,   kMain,     Id::ProductNameValue),
  Row (4,   kMain,     Id::SerialNumberValue),
  Row (5,   kMain,     Id::BaseSerialNumberValue),
  Row (6,   kMain,     Id::SkuNumberValue),
  Row (7,   kMain,     Id::BaseSkuNumberValue),
  Row (8,   kMain,     Id::UuidValue),
  Row (9,   kMain,     Id::SystemBoardCtNumberValue),
  Row (10,  kMain,     Id::ChassisAssetTag1Value),
  Row (11,  kMain,     Id::ChassisAssetTag2Value),
  Row (12,  kMain,     Id::AssetTrackingNumber1Value),
  Row (13,  kMain,     Id::AssetTrackingNumber2Value),
  Row (14,  kMain,     Id::MemorySizeValue),
  Row (15,  kMain,     Id::FeatureByte1Value),
  Row (16,  kMain,     Id::FeatureByte2Value),
  Row (17,  kMain,     Id::FeatureByte3Value),
  Row (18,  kMain,     Id::FeatureByte4Value),
  Row (19,  kMain,     Id::FeatureByte5Value),
  Row (20,  kMain,     Id::BuildIdValue),
  Row (21,  kMain,     Id::ProductFamilyValue),
  Row (22,  kMain,     Id::SystemBoardIdValue),
  Row (23,  nullptr,   Id::Empty),
  Row (24,  kMain,     Id::VideoBiosVersionValue),
  Row (25,  kMain,     Id::EcFirmwareVersionValue),
  Row (26,  kMain,     Id::SuperIoFirmwareVersionValue),
  Row (27,  kMain,     Id::BaseKbcVersionValue),
  Row (28,  kMain,     Id::PrimaryBatterySerialValue),
  Row (29,  kMain,     Id::SecondaryBatterySerialValue),
  Row (30,  kMain,     Id::SystemInfo659Value),
  Row (31,  kMain,     Id::SystemInfo660Value),
  Row (32,  kMain,     Id::SystemInfo661Value),
  Row (33,  kMain,     Id::SystemInfo662Value),
  Row (34,  kMain,     Id::MacAddress1Value),
  Row (35,  kMain,     Id::MacAddress2Value),
  Row (36,  kMain,     Id::MeFirmwareVersionValue),
  Row (37,  kMain,     Id::BornOnDateValue),
  Row (38,  kMain,     Id::BiosInstallDateValue),
  Row (39,  kMain,     Id::CurrentBiosVersionValue),
  Row (40,  kMain,     Id::CurrentBiosDateValue),
  Row (41,  kMain,     Id::Processor1CacheValue),
  Row (42,  kMain,     Id::Processor2CacheValue),
  Row (43,  kMain,     Id::Processor1Value),
  Row (44,  kMain,     Id::Processor2Value),
  Row (45,  kMain,     Id::Processor1SpeedValue),
  Row (46,  kMain,     Id::Processor2SpeedValue),
  Row (47,  kMain,     Id::Processor1SteppingValue),
  Row (48,  kMain,     Id::Processor2SteppingValue),
  Row (49,  kMain,     Id::Processor1MicrocodeValue),
  Row (50,  kMain,     Id::Processor2MicrocodeValue),
  Row (51,  kMain,     Id::MemorySpeedValue),
  Row (52,  kMain,     Id::Memory1Slot1),
  Row (53,  kMain,     Id::Memory1Slot2),
  Row (54,  kMain,     Id::Memory1Slot3),
  Row (55,  kMain,     Id::Memory1Slot4),
  Row (56,  kMain,     Id::Memory1Slot5),
  Row (57,  kMain,     Id::Memory1Slot6),
  Row (58,  kMain,     Id::Memory1Slot7),
  Row (59,  kMain,     Id::Memory1Slot8),
  Row (60,  kMain,     Id::Memory2Slot1),
  Row (61,  kMain,     Id::Memory2Slot2),
  Row (62,  kMain,     Id::Memory2Slot3),
  Row (63,  kMain,     Id::Memory2Slot4),
  Row (64,  kMain,     Id::Memory2Slot5),
  Row (65,  kMain,     Id::Memory2Slot6),
  Row (66,  kMain,     Id::Memory2Slot7),
  Row (67,  kMain,     Id::Memory2Slot8),
  Row (68,  kMain,     Id::Memory1Slot1Value),
  Row (69,  kMain,     Id::Memory1Slot2Value),
  Row (70,  kMain,     Id::Memory1Slot3Value),
  Row (71,  kMain,     Id::Memory1Slot4Value),
  Row (72,  kMain,     Id::Memory1Slot5Value),
  Row (73,  kMain,     Id::Memory1Slot6Value),
  Row (74,  kMain,     Id::Memory1Slot7Value),
  Row (75,  kMain,     Id::Memory1Slot8Value),
  Row (76,  kMain,     Id::Memory2Slot1Value),
  Row (77,  kMain,     Id::Memory2Slot2Value),
  Row (78,  kMain,     Id::Memory2Slot3Value),
  Row (79,  kMain,     Id::Memory2Slot4Value),
  Row (80,  kMain,     Id::Memory2Slot5Value),
  Row (81,  kMain,     Id::Memory2Slot6Value),
  Row (82,  kMain,     Id::Memory2Slot7Value),
  Row (83,  kMain,     Id::Memory2Slot8Value),
  Row (84,  kAdvanced, Id::SelectLanguage),
  Row (85,  kAdvanced, Id::LanguageEnglish),
  Row (86,  kAdvanced, Id::LanguageGerman),
  Row (87,  kAdvanced, Id::LanguageSpanish),
  Row (88,  kAdvanced, Id::LanguageItalian),
  Row (89,  kAdvanced, Id::LanguageFrench),
  Row (90,  kAdvanced, Id::LanguageJapanese),
  Row (91,  kAdvanced, Id::LanguagePortuguese),
  Row (92,  kAdvanced, Id::LanguageDanish),
  Row (93,  kAdvanced, Id::LanguageSwedish),
  Row (94,  kAdvanced, Id::LanguageDutch),
  Row (95,  kAdvanced, Id::LanguageNorwegian),
  Row (96,  kAdvanced, Id::LanguageFinnish),
  Row (97,  kAdvanced, Id::LanguageSimplifiedChinese),
  Row (98,  kAdvanced, Id::LanguageTraditionalChinese),
  Row (99,  kMain,     Id::UsbTypeCVersion1Value),
  Row (100, kMain,     Id::UsbTypeCVersion2Value),
  Row (101, kMain,     Id::UsbTypeCVersion3Value),
  Row (102, kMain,     Id::UsbTypeCVersion4Value),
  Row (103, kMain,     Id::UsbTypeCVersion5Value),
  Row (104, kMain,     Id::UsbTypeCVersion6Value),
  Row (105, kMain,     Id::OptionRomManagement),
  Row (106, kMain,     Id::ReferenceCodeRevisionValue),
  Row (107, kMain,     Id::PanelTypeValue),
  Row (108, kMain,     Id::PanelSerialNumberValue),
};

// Indexes 0 to 108 make 109 rows, so adding or dropping a row stops the build until this number is
// changed too. Only the count is checked: a repeated index that takes the place of another would
// still compile, and the missing number would then find no row.
static_assert (sizeof (kStringIndexTable) / sizeof (kStringIndexTable[0]) == 109, "109 string index rows");

} // namespace

// Finds a row by its stored number, not by its position, so the order of the table does not affect
// the result. The pointer returned leads into constant data of this image: the caller must not
// free it, and it stays valid while the image is loaded.
const StringIndexRow *
FindStringIndexRow (
  IN UINT32  Index
  )
{
  // The loop variable has to be a reference, because its address is returned; a copy would be gone
  // once the function ends.
  for (const StringIndexRow &Row : kStringIndexTable) {
    if (Row.Index == Index) {
      // Were an index present twice, the first row would win and the later one could never be
      // reached.
      return &Row;
    }
  }

  // Reached for numbers without a row, such as 109, so callers need a null check before they use
  // the result.
  return nullptr;
}

} // namespace SetupPages
