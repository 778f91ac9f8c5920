/** @file
  The form sets and strings as the driver registers them in EDK II's HII
  database: form set headers, varstores against the variable catalogue, the
  callback questions of the driver's handlers, and the fourteen languages.
**/

#include "SetupPagesFixture.h"
#include "forms/SetupQuestionIds.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Guid/MdeModuleHii.h>
}

#include <algorithm>
#include <cstring>

namespace SetupPagesTests {
namespace {

// One varstore opcode as read back. Name and Guid together select the row of kVarStores that Id
// and Size are checked against.
struct VarStore {
  EFI_GUID     Guid;
  UINT16       Id;
  UINT16       Size;
  std::string  Name;
};

/// What a form package holds, read back from its IFR.
struct FormSetImage {
  EFI_GUID                 Guid{};
  EFI_STRING_ID            Title = 0;
  std::vector<EFI_GUID>    ClassGuids;
  std::vector<UINT16>      ExtendedClass;       ///< EDK II class opcode values
  std::vector<UINT16>      ExtendedSubclass;
  std::vector<UINT16>      DefaultStores;
  std::vector<EFI_STRING_ID> DefaultStoreNames;
  std::vector<VarStore>    VarStores;
  std::vector<UINT16>      CallbackQuestions;
  std::vector<std::pair<UINT16, std::pair<UINT16, UINT16>>> TextBytes;   ///< varstore id, first byte, byte count
};

/// The exported package list of a form set's HII handle.
Emu::Bytes
ExportPackageList (EFI_HII_HANDLE Handle)
{
  UINTN  Size = 0;

  // The first call passes size 0 and no buffer on purpose: it must fail with EFI_BUFFER_TOO_SMALL
  // and leave the needed byte count in Size, which then sizes the vector for the second call.
  EXPECT_EQ (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  Emu::Bytes  List (Size);
  EXPECT_EQ (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data ())), EFI_SUCCESS);
  return List;
}

FormSetImage
ParseFormSet (const Emu::Bytes &List)
{
  FormSetImage  Image;
  UINTN         Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER);

  while (Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= List.size ()) {
    EFI_HII_PACKAGE_HEADER  Package;
    std::memcpy (&Package, &List[Offset], sizeof (Package));
    if ((Package.Type == EFI_HII_PACKAGE_END) || (Package.Length == 0)) {
      break;
    }

    if (Package.Type == EFI_HII_PACKAGE_FORMS) {
      UINTN  Op = Offset + sizeof (EFI_HII_PACKAGE_HEADER);
      while (Op + sizeof (EFI_IFR_OP_HEADER) <= Offset + Package.Length) {
        const UINT8  *Code   = &List[Op];
        UINT8        Length  = Code[1] & 0x7F;
        if (Length == 0) {
          ADD_FAILURE () << "opcode of length 0";
          break;
        }

        switch (Code[0]) {
          case EFI_IFR_FORM_SET_OP: {
            EFI_IFR_FORM_SET  FormSet;
            std::memcpy (&FormSet, Code, sizeof (FormSet));
            std::memcpy (&Image.Guid, Code + OFFSET_OF (EFI_IFR_FORM_SET, Guid), sizeof (EFI_GUID));
            Image.Title = FormSet.FormSetTitle;
            UINTN  Classes = FormSet.Flags & 0x3;
            for (UINTN Index = 0; Index < Classes; ++Index) {
              EFI_GUID  Class;
              std::memcpy (&Class, Code + sizeof (EFI_IFR_FORM_SET) + Index * sizeof (EFI_GUID), sizeof (Class));
              Image.ClassGuids.push_back (Class);
            }

            break;
          }
          case EFI_IFR_GUID_OP: {
            EFI_IFR_GUID_CLASS  Ext;
            std::memcpy (&Ext, Code, sizeof (Ext));
            EFI_GUID  ExtGuid;
            std::memcpy (&ExtGuid, Code + OFFSET_OF (EFI_IFR_GUID_CLASS, Guid), sizeof (ExtGuid));
            if (Emu::SameGuid (ExtGuid, gEfiIfrTianoGuid)) {
              if (Ext.ExtendOpCode == EFI_IFR_EXTEND_OP_CLASS) {
                Image.ExtendedClass.push_back (UINT16 (Ext.Class));
              } else if (Ext.ExtendOpCode == EFI_IFR_EXTEND_OP_SUBCLASS) {
                Image.ExtendedSubclass.push_back (UINT16 (Ext.Class));
              }
            }

            break;
          }
          case EFI_IFR_DEFAULTSTORE_OP: {
            EFI_IFR_DEFAULTSTORE  Store;
            std::memcpy (&Store, Code, sizeof (Store));
            Image.DefaultStores.push_back (UINT16 (Store.DefaultId));
            Image.DefaultStoreNames.push_back (EFI_STRING_ID (Store.DefaultName));
            break;
          }
          case EFI_IFR_VARSTORE_OP: {
            EFI_IFR_VARSTORE  Store;
            std::memcpy (&Store, Code, sizeof (Store));
            EFI_GUID  StoreGuid;
            std::memcpy (&StoreGuid, Code + OFFSET_OF (EFI_IFR_VARSTORE, Guid), sizeof (StoreGuid));
            Image.VarStores.push_back ({ StoreGuid, UINT16 (Store.VarStoreId), UINT16 (Store.Size),
                                         reinterpret_cast<const char *>(Code + OFFSET_OF (EFI_IFR_VARSTORE, Name)) });
            break;
          }
          case EFI_IFR_STRING_OP: {
            EFI_IFR_STRING  Text;
            std::memcpy (&Text, Code, sizeof (Text));
            Image.TextBytes.push_back ({ UINT16 (Text.Question.VarStoreId),
                                         { UINT16 (Text.Question.VarStoreInfo.VarOffset), UINT16 (Text.MaxSize * sizeof (CHAR16)) } });
            break;
          }
          case EFI_IFR_ACTION_OP:
          case EFI_IFR_REF_OP:
          case EFI_IFR_CHECKBOX_OP:
          case EFI_IFR_ONE_OF_OP: {
            EFI_IFR_QUESTION_HEADER  Question;
            std::memcpy (&Question, Code + sizeof (EFI_IFR_OP_HEADER), sizeof (Question));
            if (Question.Flags & EFI_IFR_FLAG_CALLBACK) {
              Image.CallbackQuestions.push_back (UINT16 (Question.QuestionId));
            }

            break;
          }
          default:
            break;
        }

        Op += Length;
      }
    }

    Offset += Package.Length;
  }

  return Image;
}

// What one form set must contain. VarStores gives names and order alone; GUID, size and id of each
// name come from kVarStores.
struct FormSetExpectation {
  const char                *Title;
  EFI_GUID                  Guid;
  EFI_GUID                  ClassGuid;
  UINT16                    Class;
  std::vector<const char *> VarStores;      ///< in declaration order
  // A minimum, not the full list: further callback questions in the form set do not fail the test.
  std::vector<UINT16>       CallbackQuestions;
};

const std::vector<FormSetExpectation> &
Expectations ()
{
  static const std::vector<FormSetExpectation>  kForms = {
    { "UEFI Drivers", QZ_UEFI_DRIVERS_FORMSET_GUID, QZ_DRIVERS_FORMSET_CLASS_GUID, 0xC9, {},
      { QZ_QID_OPTION_ROM_MANAGEMENT } },
    { "Advanced", QZ_ADVANCED_FORMSET_GUID, QZ_SETUP_FORMSET_CLASS_GUID, 0xC8,
      { "QZ_BootOptions", "PlatformSupport", "SetupMiscMemFlags", "SecurtiyMemFlags", "SetupMemFlags",
        "FactoryConfigFlags", "QZ_UsbTypeCController", "QZ_UsbTypeCCount", "QZ_SecurityOptions", "TpmOptions",
        "IntelTechnologiesOptions", "SoftwareGuardTech", "MeoptionsFactoryConfigFlags", "QZ_SetupLanguage",
        "LegacyPortOptions", "QZ_AudioAlert", "QZ_LegacyBootOrder", "QZ_UefiBootOrder", "QZ_DeviceOptions",
        "HddOptions", "UefiCAState", "DeviceGuardState", "UefiCaAllowDisable", "BiosPowerOn", "DustFilterSetup",
        "PlatformPortOptions", "PlatfromMiscDeviceConfigurations", "PlatfromMiscBuiltInDeviceOptions",
        "PlatfromMiscBootOptions", "QZ_GraphicsConfiguration", "AfterPowerLoss", "ConfigChangePrompt",
        "CpuPwrMgmt", "S5MaxPowerSavings", "DeepS3", "DeepS3Support", "SataPowerManagement", "PciePwrMgmt",
        "PwrOnFromKBPort", "UniqueSleepStateBlinkRatesOptions", "PromptRaidOROM", "IntelOptaneOptions",
        "IntelOptaneOptionsImplemented", "ExpansionSlotConfig", "ExpansionSlotInfo", "SerrDisableOptions",
        "PowerButtonOverrideConfig", "LockLegacyResources", "SataPortConfig", "SataPortImplemented",
        "ExUsbPortConfig2", "ExUsbPortImplementation2", "MediaCardReaderConfig", "MediaCardReaderImplemented",
        "IgdPolicy2Setup", "UmaVideoMemory", "SystemAudioDevice", "SystemAudioInfo", "IncreaseIdleFanSpeed",
        "InternalUSBPortConfig", "InternalUSBImplement", "MeOptions", "ChipsetAdvancedSetupoptions",
        "QZ_UsbControlOptions" },
      { QZ_QID_OPTION_ROM_LAUNCH_POLICY, QZ_QID_FAST_BOOT } },
    { "Security", QZ_SECURITY_FORMSET_GUID, QZ_SETUP_FORMSET_CLASS_GUID, 0xC2,
      { "QZ_SecurityOptions", "TpmOptions", "PlatformSupport", "FactoryConfigFlags", "SetupMiscMemFlags",
        "QZ_TAGS", "SecurtiyMemFlags", "SetupMemFlags", "TpmPolicy", "PwDisplay", "WakeOnLanPowerOnPasswordPolicy",
        "A37B8ABB", "QZ_Veyra", "TheftRecoveryFlags", "TheftRecoveryUserDisable", "TovrinInfo",
        "IntelTechnologiesOptions", "SoftwareGuardTech", "MeoptionsFactoryConfigFlags", "QZ_MbrSaveRestore",
        "QZ_GptSaveRestore", "A3521D6A", "BlockSidAuthSetup" },
      { QZ_QID_CREATE_ADMIN_PASSWORD, QZ_QID_CHANGE_ADMIN_PASSWORD, QZ_QID_CREATE_POWER_ON_PASSWORD,
        QZ_QID_CHANGE_POWER_ON_PASSWORD, QZ_QID_RESTORE_SECURITY_DEFAULTS, QZ_QID_RESTORE_SECURITY_CONFIRM } },
    { "Main", QZ_MAIN_FORMSET_GUID, QZ_SETUP_FORMSET_CLASS_GUID, 0xC1,
      { "QZ_BootOptions", "PlatformSupport", "QzCpuFlags", "SetupMiscMemFlags", "FactoryConfig", "BuildId",
        "QZ_MUD", "SecurtiyMemFlags", "SetupMemFlags", "FactoryConfigFlags", "BiosRollback",
        "BiosMajorMinorVersion", "RestoreApplyDisplay", "MudAndSysIdsDisplay", "QzNetUpdateBiosViaNetwork",
        "QzNetBiosUpdateServerBaseSourceType", "QzNetBiosUpdateFrequencyType", "QzNetBiosUpdateAutomaticSetting",
        "QzNetBiosUpdateForceCheckOnNextReboot", "QzNetBiosUpdateServerBaseUserDefinedUrl",
        "QzNetworkTransferOptUseProxy", "QzNetworkTransferOptDnsOptions", "QzNetworkTransferOptIpConfigMethods",
        "QzNetworkTransferOptDataTransferTimeout", "QzNetworkTransferOptForceHttpNoCache",
        "QzNetworkTransferOptProxyServer", "QzNetworkTransferOptDns", "QzNetworkTransferOptStaticIp",
        "QzNetworkTransferOptStaticMask", "QzNetworkTransferOptStaticGateway", "QZ_UsbTypeCController",
        "QZ_UsbTypeCCount",
        // After the listed ones: the System IDs editors need the browser's copy in Main.
        "QZ_TAGS" },
      { QZ_QID_SYSTEM_DIAGNOSTICS, QZ_QID_SAVE_CHANGES_AND_EXIT, QZ_QID_SAVE_CUSTOM_DEFAULTS,
        QZ_QID_APPLY_CUSTOM_DEFAULTS, QZ_QID_APPLY_FACTORY_DEFAULTS, QZ_QID_IGNORE_CHANGES_AND_EXIT,
        QZ_QID_UPDATE_BIOS_LOCAL_MEDIA, QZ_QID_FEATURE_BYTE, QZ_QID_BUILD_ID, QZ_QID_SERIAL_NUMBER,
        QZ_QID_SKU_NUMBER, QZ_QID_PRODUCT_FAMILY, QZ_QID_SYSTEM_BOARD_CT_NUMBER, QZ_QID_PRODUCT_NAME,
        QZ_QID_ASSET_TRACKING_NUMBER, QZ_QID_OWNERSHIP_TAG } },
  };
  return kForms;
}

std::u16string
EnglishString (EFI_HII_HANDLE Handle, EFI_STRING_ID Id)
{
  // HiiGetString returns a pool buffer that belongs to the caller, so the text is copied into
  // Result before the buffer is freed.
  EFI_STRING      Text   = HiiGetString (Handle, Id, "en-US");
  std::u16string  Result = Emu::U16 (Text);

  // HiiGetString gives NULL when it finds no string, and FreePool must not be called with that.
  if (Text != nullptr) {
    FreePool (Text);
  }

  return Result;
}

class FormPackages : public SetupPagesTest {};

/// The varstores as the setup variable catalogue and the form set
/// declarations describe them: name, vendor GUID (the keys V, M, T, D),
/// size, attributes where they are given (0: not given) and varstore id (0:
/// declared by no form set). Transcribed from the written description, not
/// from the driver's catalogue, so that a wrong size or GUID there shows.
struct VarStoreRow {
  const char16_t  *Name;
  // A reference to one of the GUID constants below, which live as long as the program, so the row
  // needs no copy.
  const EFI_GUID  &Guid;
  UINT32          Size;
  bool            AtLeast;      ///< the size is a lower bound
  // The UEFI attribute bits: 6 is boot service (2) plus runtime access (4), and 7 adds
  // non-volatile (1).
  UINT32          Attributes;
  UINT16          Id;
};

// FB3B9ECE-4ABA-4933-B49D-B4D67D892351, 20AB3EB1-3C8F-4A4C-B87E-372426066D97,
// 8C372886-D814-4E20-A7C9-88F1A76295FA, 6718CECF-D788-11E3-A200-78E7D1AF36D1.
constexpr EFI_GUID  kV = { 0xFB3B9ECE, 0x4ABA, 0x4933, { 0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51 } };
constexpr EFI_GUID  kM = { 0x20AB3EB1, 0x3C8F, 0x4A4C, { 0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97 } };
constexpr EFI_GUID  kT = { 0x8C372886, 0xD814, 0x4E20, { 0xA7, 0xC9, 0x88, 0xF1, 0xA7, 0x62, 0x95, 0xFA } };
constexpr EFI_GUID  kD = { 0x6718CECF, 0xD788, 0x11E3, { 0xA2, 0x00, 0x78, 0xE7, 0xD1, 0xAF, 0x36, 0xD1 } };

// One row per variable, whichever and however many form sets declare it. A new varstore needs a
// row here, its name in Expectations () at the place where the form declares it, and a higher
// count in the catalogue test.
const VarStoreRow  kVarStores[] = {
    { u"PlatformSupport",                         kV,  39, false, 6,    10 },
    { u"SetupMiscMemFlags",                       kV,   5, false, 6,    14 },
    { u"SetupMemFlags",                           kV,   4, false, 6,    26 },
    { u"SecurtiyMemFlags",                        kV,   9, false, 6,    24 },
    { u"QzCpuFlags",                              kV,   6, false, 6,    13 },
    { u"RestoreApplyDisplay",                     kV,   4, false, 6,    46 },
    { u"MudAndSysIdsDisplay",                     kV,   2, false, 6,    47 },
    { u"PwDisplay",                               kV,   2, false, 6,    45 },
    { u"BiosInstallDate",                         kV,  16, false, 7,     0 },
    { u"FactoryConfig",                           kM, 500, false, 0,    18 },
    { u"BuildId",                                 kM, 112, false, 0,    19 },
    { u"QZ_MUD",                                  kM, 390, false, 0,     7 },
    { u"QZ_TAGS",                                 kV, 324, false, 0,    12 },
    { u"BornOnDate",                              kT,   8, true , 0,     0 },
    { u"QZ_SecurityOptions",                      kV,  15, false, 0,     4 },
    { u"HddOptions",                              kV,   2, false, 0,     2 },
    { u"TpmOptions",                              kV,   4, false, 0,    15 },
    { u"QZ_BootOptions",                          kV,   6, false, 0,     6 },
    { u"QZ_AudioAlert",                           kV,   2, false, 0,    30 },
    { u"SmcInProgress",                           kV,   1, false, 0,     0 },
    { u"QZ_IsTextModeUefiDriver",                 kV,   1, false, 0,     0 },
    { u"FactoryConfigFlags",                      kM,  24, false, 0,    11 },
    { u"QZ_UefiBootOrder",                        kV, 104, false, 0,     9 },
    { u"QZ_LegacyBootOrder",                      kV, 104, false, 0,     8 },
    { u"BiosRollback",                            kV,   1, false, 0,    37 },
    { u"BiosMajorMinorVersion",                   kV,   4, false, 0,    39 },
    { u"QzNetUpdateBiosViaNetwork",               kV,   1, false, 0, 28672 },
    { u"QzNetBiosUpdateServerBaseSourceType",     kV,   1, false, 0, 28674 },
    { u"QzNetBiosUpdateFrequencyType",            kV,   1, false, 0, 28676 },
    { u"QzNetBiosUpdateAutomaticSetting",         kV,   1, false, 0, 28677 },
    { u"QzNetBiosUpdateForceCheckOnNextReboot",   kV,   1, false, 0, 28673 },
    { u"QzNetBiosUpdateServerBaseUserDefinedUrl", kV, 512, false, 0, 28675 },
    { u"QzNetworkTransferOptUseProxy",            kV,   1, false, 0, 28928 },
    { u"QzNetworkTransferOptDnsOptions",          kV,   1, false, 0, 28931 },
    { u"QzNetworkTransferOptIpConfigMethods",     kV,   1, false, 0, 28932 },
    { u"QzNetworkTransferOptDataTransferTimeout", kV,   2, false, 0, 28929 },
    { u"QzNetworkTransferOptForceHttpNoCache",    kV,   1, false, 0, 28930 },
    { u"QzNetworkTransferOptProxyServer",         kV, 512, false, 0, 28933 },
    { u"QzNetworkTransferOptDns",                 kD, 512, false, 0, 28934 },
    { u"QzNetworkTransferOptStaticIp",            kV, 512, false, 0, 28935 },
    { u"QzNetworkTransferOptStaticMask",          kV, 512, false, 0, 28936 },
    { u"QzNetworkTransferOptStaticGateway",       kV, 512, false, 0, 28937 },
    { u"QZ_UsbTypeCController",                   kV,   2, false, 0,    43 },
    { u"QZ_UsbTypeCCount",                        kV,   1, false, 0,    44 },
    { u"TpmPolicy",                               kV,   1, false, 0,    36 },
    { u"WakeOnLanPowerOnPasswordPolicy",          kV,   1, false, 0,    53 },
    { u"A37B8ABB",                                kV,   1, false, 0,    55 },
    { u"QZ_Veyra",                                kV,  12, false, 0,    25 },
    { u"TheftRecoveryFlags",                      kT,  33, false, 0,    22 },
    { u"TheftRecoveryUserDisable",                kV,   2, false, 0,    23 },
    { u"TovrinInfo",                              kV,   4, false, 0, 32829 },
    { u"IntelTechnologiesOptions",                kV,  12, false, 0, 32768 },
    { u"SoftwareGuardTech",                       kV,   8, false, 0, 32846 },
    { u"MeoptionsFactoryConfigFlags",             kM,   1, false, 0, 32880 },
    { u"QZ_MbrSaveRestore",                       kV,   2, false, 0,    27 },
    { u"QZ_GptSaveRestore",                       kV,   2, false, 0,    41 },
    { u"A3521D6A",                                kV,   1, false, 0,    51 },
    { u"BlockSidAuthSetup",                       kV,   2, false, 0,    49 },
    { u"QZ_SetupLanguage",                        kV,   2, false, 0,    16 },
    { u"LegacyPortOptions",                       kV,   6, false, 0,     1 },
    { u"QZ_DeviceOptions",                        kV,   5, false, 0,     5 },
    { u"UefiCAState",                             kV,   1, false, 0,    34 },
    { u"DeviceGuardState",                        kV,   1, false, 0,    42 },
    { u"UefiCaAllowDisable",                      kV,   1, false, 0,    50 },
    { u"BiosPowerOn",                             kV,  11, false, 0,    20 },
    { u"DustFilterSetup",                         kV,   2, false, 0,    33 },
    { u"PlatformPortOptions",                     kV,   6, false, 0, 32769 },
    { u"PlatfromMiscDeviceConfigurations",        kV,   3, false, 0, 32771 },
    { u"PlatfromMiscBuiltInDeviceOptions",        kV,  12, false, 0, 32772 },
    { u"PlatfromMiscBootOptions",                 kV,   4, false, 0, 32774 },
    { u"QZ_GraphicsConfiguration",                kV,   2, false, 0,    17 },
    { u"AfterPowerLoss",                          kV,   1, false, 0, 32828 },
    { u"ConfigChangePrompt",                      kV,  14, false, 0, 32839 },
    { u"CpuPwrMgmt",                              kV,   2, false, 0, 32778 },
    { u"S5MaxPowerSavings",                       kV,   1, false, 0, 32785 },
    { u"DeepS3",                                  kV,   1, false, 0, 32787 },
    { u"DeepS3Support",                           kV,   1, false, 0, 32788 },
    { u"SataPowerManagement",                     kV,   1, false, 0, 32833 },
    { u"PciePwrMgmt",                             kV,   1, false, 0, 32786 },
    { u"PwrOnFromKBPort",                         kV,   1, false, 0, 32834 },
    { u"UniqueSleepStateBlinkRatesOptions",       kV,   1, false, 0, 32823 },
    { u"PromptRaidOROM",                          kV,   1, false, 0, 32849 },
    { u"IntelOptaneOptions",                      kV,   4, false, 0, 32887 },
    { u"IntelOptaneOptionsImplemented",           kV,   1, false, 0, 32888 },
    { u"ExpansionSlotConfig",                     kV,   6, false, 0, 32782 },
    { u"ExpansionSlotInfo",                       kV,  12, false, 0, 32783 },
    { u"SerrDisableOptions",                      kV,   2, false, 0, 32818 },
    { u"PowerButtonOverrideConfig",               kV,   1, false, 0, 32842 },
    { u"LockLegacyResources",                     kV,   8, false, 0, 32850 },
    { u"SataPortConfig",                          kV,   6, false, 0, 32830 },
    { u"SataPortImplemented",                     kV,   7, false, 0, 32843 },
    { u"ExUsbPortConfig2",                        kV,  85, false, 0, 32826 },
    { u"ExUsbPortImplementation2",                kV,  30, false, 0, 32827 },
    { u"MediaCardReaderConfig",                   kV,   2, false, 0, 32841 },
    { u"MediaCardReaderImplemented",              kV,   1, false, 0, 32844 },
    { u"IgdPolicy2Setup",                         kV,  17, false, 0, 32853 },
    { u"UmaVideoMemory",                          kV,  13, false, 0, 32776 },
    { u"SystemAudioDevice",                       kV,   4, false, 0, 32836 },
    { u"SystemAudioInfo",                         kV,   4, false, 0, 32837 },
    { u"IncreaseIdleFanSpeed",                    kV,   2, false, 0, 32825 },
    { u"InternalUSBPortConfig",                   kV,   1, false, 0, 32854 },
    { u"InternalUSBImplement",                    kV,   1, false, 0, 32855 },
    { u"MeOptions",                               kV,  42, false, 0, 32770 },
    { u"ChipsetAdvancedSetupoptions",             kV, 172, false, 0, 32851 },
    { u"QZ_UsbControlOptions",                    kV,   1, false, 0,    29 },
};

/// The written description's row of a varstore, or NULL.
const VarStoreRow *
FindVarStoreRow (const std::u16string &Name, const EFI_GUID &Guid)
{
  // Name and GUID must both match, so a known name under a wrong GUID gives NULL and the caller
  // reports it. The name comparison is by text, because Name is a string object.
  for (const VarStoreRow &Row : kVarStores) {
    if ((Row.Name == Name) && Emu::SameGuid (Row.Guid, Guid)) {
      return &Row;
    }
  }

  return nullptr;
}

// Runs the driver entry, then looks up each expected form set by GUID and checks the package list
// the HII database exports for it. An ASSERT that fails ends the whole test, so the form sets
// after that one are not checked in that run.
TEST_F (FormPackages, EachFormSetCarriesItsHeaderVarStoresAndCallbackQuestions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (const FormSetExpectation &Expected : Expectations ()) {
    SCOPED_TRACE (Expected.Title);
    // The result is a pool array ended by a NULL handle, or NULL if no package list has this GUID.
    EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&Expected.Guid);
    ASSERT_NE (Handles, nullptr);
    // Has to hold before Handles[1] is looked at: the array ends at its first NULL.
    ASSERT_NE (Handles[0], nullptr);
    EXPECT_EQ (Handles[1], nullptr) << "one package list per form set";
    // The handle is copied out first because the array is freed on the next line; the handle
    // itself stays valid.
    EFI_HII_HANDLE  Handle = Handles[0];
    FreePool (Handles);

    FormSetImage  Image = ParseFormSet (ExportPackageList (Handle));
    EXPECT_TRUE (Emu::SameGuid (Image.Guid, Expected.Guid));
    EXPECT_EQ (Emu::Utf8 (EnglishString (Handle, Image.Title)), Expected.Title);
    // An ASSERT because the next line reads element 0.
    ASSERT_EQ (Image.ClassGuids.size (), 1u);
    EXPECT_TRUE (Emu::SameGuid (Image.ClassGuids[0], Expected.ClassGuid));
    // Comparing with a whole one-element vector also checks the count, so a missing or repeated
    // class opcode fails like a wrong value. The subclass check below works the same way.
    EXPECT_EQ (Image.ExtendedClass, std::vector<UINT16>{ Expected.Class });
    EXPECT_EQ (Image.ExtendedSubclass, std::vector<UINT16>{ 0 });
    // Both stores are expected in this order, the standard one (0) before the manufacturing one
    // (1). The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ (Image.DefaultStores, (std::vector<UINT16>{ 0, 1 }));
    // String id 0 refers to no string, so neither store may carry a name.
    EXPECT_EQ (Image.DefaultStoreNames, (std::vector<EFI_STRING_ID>{ 0, 0 }));

    std::vector<std::string>  Names;
    for (const VarStore &Store : Image.VarStores) {
      Names.push_back (Store.Name);
      // IFR holds varstore names in ASCII, while the rows use UTF-16, so the characters are
      // widened one by one for the lookup.
      std::u16string               Name (Store.Name.begin (), Store.Name.end ());
      const VarStoreRow  *Row = FindVarStoreRow (Name, Store.Guid);
      ASSERT_NE (Row, nullptr) << Store.Name << " under " << Emu::GuidText (Store.Guid) << " is not a varstore of these forms";
      EXPECT_EQ (Store.Id, Row->Id) << Store.Name;
      EXPECT_EQ (Store.Size, Row->Size) << Store.Name;
    }

    // Checks the set and the order at once: a missing, extra or moved varstore fails. Both sides
    // are std::string, so the text is compared and not the pointers.
    EXPECT_EQ (Names, std::vector<std::string> (Expected.VarStores.begin (), Expected.VarStores.end ()));
    // Every question the driver's handlers serve is reachable with the
    // callback flag (the forms may carry more, served by other drivers).
    for (UINT16 Id : Expected.CallbackQuestions) {
      EXPECT_NE (std::find (Image.CallbackQuestions.begin (), Image.CallbackQuestions.end (), Id),
                 Image.CallbackQuestions.end ()) << std::hex << Id;
    }
  }
}

/// EDK II's browser keeps, and hands to HiiGetBrowserData, only the bytes of
/// a varstore that questions of the form set shown bind: the System IDs
/// editors read and put back the whole of QZ_TAGS from the Main form set.
TEST_F (FormPackages, MainBindsEveryByteOfQzTagsForTheSystemIdsEditors)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&Expectations ().back ().Guid);
  ASSERT_NE (Handles, nullptr);
  FormSetImage  Image = ParseFormSet (ExportPackageList (Handles[0]));
  FreePool (Handles);

  std::vector<bool>  Bound (324, false);
  for (const auto &[Store, Range] : Image.TextBytes) {
    if (Store == 12) {   // QZ_TAGS
      ASSERT_LE (Range.first + Range.second, Bound.size ());
      std::fill (Bound.begin () + Range.first, Bound.begin () + Range.first + Range.second, true);
    }
  }

  EXPECT_EQ (std::count (Bound.begin (), Bound.end (), true), 324);
}

// Compares the driver's static catalogue with kVarStores in both directions, first row by row and
// then by count. No entry run is needed, because neither the forms nor the variable store is
// consulted.
TEST_F (FormPackages, CatalogueHoldsEveryVarStoreWithItsGuidSizeAndId)
{
  std::size_t  Declared = 0;
  for (const VarStoreRow &Row : kVarStores) {
    SCOPED_TRACE (Emu::Utf8 (Row.Name));
    const SetupPages::SetupVariable  *Catalogued = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Row.Name), Row.Guid);
    ASSERT_NE (Catalogued, nullptr) << "missing, or under another GUID";
    // BornOnDate is the one row with a lower bound: any catalogued size of 8 or more passes, while
    // the other rows need the exact size.
    if (Row.AtLeast) {
      EXPECT_GE (Catalogued->Size, Row.Size);
    } else {
      EXPECT_EQ (Catalogued->Size, Row.Size);
    }

    EXPECT_EQ (Catalogued->VarStoreId, Row.Id);
    // Counts the rows that some form set declares; id 0 marks a variable without a varstore.
    Declared += (Row.Id != 0) ? 1 : 0;
  }

  // Of the 105 rows, four have id 0 (BiosInstallDate, BornOnDate, SmcInProgress and
  // QZ_IsTextModeUefiDriver), which leaves 101.
  EXPECT_EQ (Declared, 101u);
  // The loop has already found each row in the catalogue, so equal lengths leave no room for an
  // entry the table lacks.
  EXPECT_EQ (std::size (SetupPages::kSetupVariables), std::size (kVarStores)) << "the catalogue holds no other variable";
}

TEST_F (FormPackages, VariablesWrittenAtEntryHaveTheirAttributes)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // QzCpuFlags and BiosInstallDate come with the system information texts,
  // later; the other seven are there after the entry.
  std::size_t  Checked = 0;
  // Goes through the whole table but checks just the rows that state attributes and whose variable
  // exists at this point.
  for (const VarStoreRow &Row : kVarStores) {
    UINT32                     Attributes = 0;
    std::optional<Emu::Bytes>  Data       = Emu::FindVariable (Row.Name, Row.Guid, &Attributes);
    // An absent variable is skipped without a failure here; the count after the loop is what
    // notices that one was not written.
    if ((Row.Attributes == 0) || !Data.has_value ()) {
      continue;
    }

    SCOPED_TRACE (Emu::Utf8 (Row.Name));
    EXPECT_EQ (Data->size (), Row.Size);
    EXPECT_EQ (Attributes, Row.Attributes);
    ++Checked;
  }

  // Nine rows state attributes. Without QzCpuFlags and BiosInstallDate seven remain, so this
  // number has to follow when the entry writes another variable whose row has attributes.
  EXPECT_EQ (Checked, 7u);
}

TEST_F (FormPackages, StringsComeInFourteenLanguagesWithRealTranslations)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  ASSERT_NE (SetupPages::gModule.StringsHandle, nullptr);

  CHAR8  *Languages = HiiGetSupportedLanguages (SetupPages::gModule.StringsHandle);
  ASSERT_NE (Languages, nullptr);
  // The list is compared as one string, so the order of the languages counts as well as their
  // codes.
  EXPECT_STREQ (Languages, "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW");
  FreePool (Languages);

  // The title of the Main form set: "Main" in English, its own word elsewhere.
  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&gQzMainFormSetGuid);
  ASSERT_NE (Handles, nullptr);
  // Parsed just for the title's string id, so the test does not depend on a fixed number for it.
  FormSetImage  Main = ParseFormSet (ExportPackageList (Handles[0]));
  FreePool (Handles);

  // The id was read from the Main form set's package list but is looked up under StringsHandle.
  // This works as long as both lists give the title the same id, and the check for "Main" confirms
  // it before the other languages are tried.
  std::u16string  English = EnglishString (SetupPages::gModule.StringsHandle, Main.Title);
  EXPECT_EQ (English, u"Main");
  // The thirteen languages besides en-US, which serves as the text to compare against.
  for (const char *Language : { "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA", "nl-BE",
                                "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW" })
  {
    EFI_STRING  Text = HiiGetString (SetupPages::gModule.StringsHandle, Main.Title, Language);
    ASSERT_NE (Text, nullptr) << Language;
    // A string that merely repeats the English text counts as untranslated. The check suits this
    // title because its word differs from "Main" in all thirteen languages; a word spelled alike
    // in two languages would fail.
    EXPECT_NE (Emu::U16 (Text), English) << Language;
    FreePool (Text);
  }
}

} // namespace
} // namespace SetupPagesTests
