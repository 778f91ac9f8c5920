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
};

/// The exported package list of a form set's HII handle.
Emu::Bytes
ExportPackageList (EFI_HII_HANDLE Handle)
{
  UINTN  Size = 0;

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

struct FormSetExpectation {
  const char                *Title;
  EFI_GUID                  Guid;
  EFI_GUID                  ClassGuid;
  UINT16                    Class;
  std::vector<const char *> VarStores;      ///< in declaration order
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
        "QZ_UsbTypeCCount" },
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
  EFI_STRING      Text   = HiiGetString (Handle, Id, "en-US");
  std::u16string  Result = Emu::U16 (Text);

  if (Text != nullptr) {
    FreePool (Text);
  }

  return Result;
}

class FormPackages : public SetupPagesTest {};

TEST_F (FormPackages, EachFormSetCarriesItsHeaderVarStoresAndCallbackQuestions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (const FormSetExpectation &Expected : Expectations ()) {
    SCOPED_TRACE (Expected.Title);
    EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&Expected.Guid);
    ASSERT_NE (Handles, nullptr);
    ASSERT_NE (Handles[0], nullptr);
    EXPECT_EQ (Handles[1], nullptr) << "one package list per form set";
    EFI_HII_HANDLE  Handle = Handles[0];
    FreePool (Handles);

    FormSetImage  Image = ParseFormSet (ExportPackageList (Handle));
    EXPECT_TRUE (Emu::SameGuid (Image.Guid, Expected.Guid));
    EXPECT_EQ (Emu::Utf8 (EnglishString (Handle, Image.Title)), Expected.Title);
    ASSERT_EQ (Image.ClassGuids.size (), 1u);
    EXPECT_TRUE (Emu::SameGuid (Image.ClassGuids[0], Expected.ClassGuid));
    EXPECT_EQ (Image.ExtendedClass, std::vector<UINT16>{ Expected.Class });
    EXPECT_EQ (Image.ExtendedSubclass, std::vector<UINT16>{ 0 });
    EXPECT_EQ (Image.DefaultStores, (std::vector<UINT16>{ 0, 1 }));
    EXPECT_EQ (Image.DefaultStoreNames, (std::vector<EFI_STRING_ID>{ 0, 0 }));

    std::vector<std::string>  Names;
    for (const VarStore &Store : Image.VarStores) {
      Names.push_back (Store.Name);
      std::u16string               Name (Store.Name.begin (), Store.Name.end ());
      const SetupPages::SetupVariable  *Row = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Name.c_str ()), Store.Guid);
      ASSERT_NE (Row, nullptr) << Store.Name << " under " << Emu::GuidText (Store.Guid) << " is not catalogued";
      EXPECT_EQ (Store.Id, Row->VarStoreId) << Store.Name;
      EXPECT_EQ (Store.Size, Row->Size) << Store.Name;
    }

    EXPECT_EQ (Names, std::vector<std::string> (Expected.VarStores.begin (), Expected.VarStores.end ()));
    // Every question the driver's handlers serve is reachable with the
    // callback flag (the forms may carry more, served by other drivers).
    for (UINT16 Id : Expected.CallbackQuestions) {
      EXPECT_NE (std::find (Image.CallbackQuestions.begin (), Image.CallbackQuestions.end (), Id),
                 Image.CallbackQuestions.end ()) << std::hex << Id;
    }
  }
}

TEST_F (FormPackages, CatalogueHoldsEveryVarStoreOnceWithItsGuidSizeAndId)
{
  struct Known {
    const char16_t  *Name;
    EFI_GUID        Guid;
    UINT32          Size;
    UINT16          Id;
  };
  const Known  kSamples[] = {
    { u"PlatformSupport",             QZ_PLATFORM_VARIABLE_GUID,      39,  10    },
    { u"FactoryConfig",               QZ_MANUFACTURING_VARIABLE_GUID, 500, 18    },
    { u"QZ_MUD",                      QZ_MANUFACTURING_VARIABLE_GUID, 390, 7     },
    { u"TheftRecoveryFlags",          QZ_SYSTEM_DATA_VARIABLE_GUID,   33,  22    },
    { u"QzNetworkTransferOptDns",     QZ_NETWORK_DNS_VARIABLE_GUID,   512, 28934 },
    { u"ChipsetAdvancedSetupoptions", QZ_PLATFORM_VARIABLE_GUID,      172, 32851 },
    { u"QZ_UefiBootOrder",            QZ_PLATFORM_VARIABLE_GUID,      104, 9     },
    { u"QZ_IsTextModeUefiDriver",     QZ_PLATFORM_VARIABLE_GUID,      1,   0     },
  };

  for (const Known &Sample : kSamples) {
    const SetupPages::SetupVariable  *Row = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Sample.Name), Sample.Guid);
    ASSERT_NE (Row, nullptr) << Emu::Utf8 (Sample.Name);
    EXPECT_EQ (Row->Size, Sample.Size) << Emu::Utf8 (Sample.Name);
    EXPECT_EQ (Row->VarStoreId, Sample.Id) << Emu::Utf8 (Sample.Name);
  }

  std::vector<UINT16>  Ids;
  for (const SetupPages::SetupVariable &Row : SetupPages::kSetupVariables) {
    if (Row.VarStoreId != 0) {
      Ids.push_back (Row.VarStoreId);
    }
  }

  EXPECT_EQ (Ids.size (), 101u);
  std::sort (Ids.begin (), Ids.end ());
  EXPECT_EQ (std::adjacent_find (Ids.begin (), Ids.end ()), Ids.end ()) << "varstore ids are unique";
}

TEST_F (FormPackages, StringsComeInFourteenLanguagesWithRealTranslations)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  ASSERT_NE (SetupPages::gModule.StringsHandle, nullptr);

  CHAR8  *Languages = HiiGetSupportedLanguages (SetupPages::gModule.StringsHandle);
  ASSERT_NE (Languages, nullptr);
  EXPECT_STREQ (Languages, "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW");
  FreePool (Languages);

  // The title of the Main form set: "Main" in English, its own word elsewhere.
  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&gQzMainFormSetGuid);
  ASSERT_NE (Handles, nullptr);
  FormSetImage  Main = ParseFormSet (ExportPackageList (Handles[0]));
  FreePool (Handles);

  std::u16string  English = EnglishString (SetupPages::gModule.StringsHandle, Main.Title);
  EXPECT_EQ (English, u"Main");
  for (const char *Language : { "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA", "nl-BE",
                                "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW" })
  {
    EFI_STRING  Text = HiiGetString (SetupPages::gModule.StringsHandle, Main.Title, Language);
    ASSERT_NE (Text, nullptr) << Language;
    EXPECT_NE (Emu::U16 (Text), English) << Language;
    FreePool (Text);
  }
}

} // namespace
} // namespace SetupPagesTests
