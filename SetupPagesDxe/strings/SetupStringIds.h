/** @file
  Fixed ids of the setup string package: written by
  strings/fixed_string_ids.py from strings/FixedStringIds.txt, do not edit.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace SetupPages {

enum class SetupStringId : EFI_STRING_ID {
  AfterPowerLossHelp               = 26,
  RuntimePowerManagementHelp       = 33,
  ExtendedIdlePowerStatesHelp      = 35,
  S5MaximumPowerSavingsHelp        = 37,
  PciExpressPowerManagementHelp    = 42,
  PowerOnFromKeyboardPortsHelp     = 44,
  HyperthreadingHelp               = 50,
  VtxVtdLockedByTxt                = 54,
  HideSlotHelp                     = 70,
  SataPortHelp                     = 101,
  FrontUsbPortsHelp                = 103,
  RearUsbPortsHelp                 = 105,
  LeftUsbPortsHelp                 = 107,
  RightUsbPortsHelp                = 109,
  TopUsbPortsHelp                  = 111,
  BottomUsbPortsHelp               = 113,
  UsbPortHelp                      = 114,
  UsbOptionPortHelp                = 134,
  DockingUsbPortsHelp              = 160,
  UsbChargingHelp                  = 162,
  DisableChargingPort              = 163,
  AudioDeviceHelp                  = 184,
  IncreaseIdleFanSpeedHelp         = 188,
  Empty                            = 191,
  UnconfigureAmtHelp               = 195,
  WatchdogTimerHelp                = 204,
  OsWatchdogTimerHelp              = 206,
  BiosWatchdogTimerHelp            = 208,
  CiraTimeoutHelp                  = 217,
  ChipsetOptionsActiveHelp         = 224,
  IgdApertureSizeHelp              = 232,
  DynamicVideoMemorySizeHelp       = 240,
  GttStolenMemorySizeHelp          = 261,
  MmioSizeHelp                     = 266,
  MmioSizeDecreaseHelp             = 280,
  DmiMaxLinkSpeedHelp              = 289,
  DmiEqPhase2Help                  = 295,
  DmiGen3EqPhase3Help              = 300,
  Peg0AspmHelp                     = 307,
  Peg0AspmL0sHelp                  = 314,
  Peg0MaxLinkSpeedHelp             = 320,
  Peg0LinkWidthHelp                = 326,
  Peg0PowerDownUnusedLanesHelp     = 333,
  Peg0Gen3EqPhase2Help             = 337,
  Peg0Gen3EqPhase3Help             = 342,
  PegGen3EqPhase1PresetsHelp       = 349,
  PegDisableSscHelp                = 353,
  DmiLinkAspmSaHelp                = 357,
  PrmrrSizeHelp                    = 360,
  PackageCStateLimitHelp           = 365,
  DmiLinkAspmHelp                  = 422,
  PowerOnDaysHelp                  = 441,
  PowerOnHourHelp                  = 443,
  PowerOnMinuteHelp                = 445,
  OptionRomPolicyHelp              = 473,
  GraphicsConfigurationHelp        = 483,
  SelectLanguage                   = 485,
  LanguageEnglish                  = 486,
  LanguageGerman                   = 487,
  LanguageSpanish                  = 488,
  LanguageItalian                  = 489,
  LanguageFrench                   = 490,
  LanguageJapanese                 = 491,
  LanguagePortuguese               = 492,
  LanguageDanish                   = 493,
  LanguageSwedish                  = 494,
  LanguageDutch                    = 495,
  LanguageNorwegian                = 496,
  LanguageFinnish                  = 497,
  LanguageSimplifiedChinese        = 498,
  LanguageTraditionalChinese       = 499,
  SecureBootKeyManagement          = 507,
  SelectionDisablesSecureBoot      = 511,
  DeviceGuardHelp                  = 533,
  DeviceGuardRequirements          = 534,
  MsUefiCaNotReady                 = 535,
  CheckVideoForDeviceGuard         = 536,
  AdminPasswordHelp                = 538,
  TpmDeviceHelp                    = 539,
  TpmStateHelp                     = 540,
  CurrentSetting                   = 541,
  ClearSettingHint                 = 542,
  InvalidFeatureByte               = 546,
  BiosUpdatePreferencesHelp        = 550,
  CheckBiosUpdatesHelp             = 553,
  AllowNetworkUpdateHelp           = 555,
  BiosSourceHelp                   = 557,
  EditCustomUrlHelp                = 561,
  UpdateFrequencyHelp              = 563,
  AutomaticUpdateHelp              = 568,
  CheckOnNextRebootHelp            = 574,
  NetworkConfigurationHelp         = 583,
  ProxyServerHelp                  = 585,
  EditProxyServerHelp              = 587,
  DnsConfigurationHelp             = 591,
  DnsAddressesHelp                 = 593,
  Ipv4ConfigurationHelp            = 597,
  Ipv4SubnetMaskHelp               = 600,
  Ipv4GatewayHelp                  = 602,
  DataTransferTimeoutHelp          = 604,
  ForceHttpNoCacheHelp             = 606,
  TestNetworkConnectionHelp        = 608,
  UsbTypeCVersions                 = 609,
  UsbTypeCVersionPrompt            = 610,
  UsbTypeCVersion1Value            = 611,
  UsbTypeCVersion2Value            = 612,
  UsbTypeCVersion3Value            = 613,
  UsbTypeCVersion4Value            = 614,
  UsbTypeCVersion5Value            = 615,
  UsbTypeCVersion6Value            = 616,
  ProductNameValue                 = 620,
  BuildId                          = 621,
  BuildIdValue                     = 622,
  ProductFamilyPrompt              = 623,
  ProductFamilyValue               = 624,
  SystemBoardId                    = 625,
  SystemBoardIdValue               = 626,
  SystemBoardCtNumber              = 627,
  SystemBoardCtNumberValue         = 628,
  SkuNumber                        = 629,
  SkuNumberValue                   = 630,
  BaseSerialNumberValue            = 632,
  BaseSkuNumberValue               = 634,
  BaseKbcVersionValue              = 636,
  BornOnDatePrompt                 = 637,
  BornOnDateValue                  = 638,
  Processor1Value                  = 639,
  Processor2Value                  = 640,
  ProcessorSpeedPrompt             = 641,
  Processor1SpeedValue             = 642,
  Processor2SpeedValue             = 643,
  MemorySizeValue                  = 644,
  SystemBiosValue                  = 645,
  SerialNumberValue                = 646,
  UuidValue                        = 647,
  ChassisAssetTag1Value            = 648,
  ChassisAssetTag2Value            = 649,
  AssetTrackingNumber1Value        = 650,
  AssetTrackingNumber2Value        = 651,
  VideoBiosVersionValue            = 652,
  EcFirmwareVersionValue           = 653,
  SuperIoFirmwareVersionValue      = 654,
  PrimaryBatterySerial             = 655,
  PrimaryBatterySerialValue        = 656,
  SecondaryBatterySerial           = 657,
  SecondaryBatterySerialValue      = 658,
  SystemInfo659Value               = 659,
  SystemInfo660Value               = 660,
  SystemInfo661Value               = 661,
  SystemInfo662Value               = 662,
  SystemBiosPrompt                 = 663,
  VideoBiosVersion                 = 664,
  EcFirmwareVersion                = 665,
  SuperIoFirmwareVersion           = 666,
  ProductName                      = 667,
  PanelType                        = 668,
  PanelTypeValue                   = 669,
  PanelSerialNumber                = 670,
  PanelSerialNumberValue           = 671,
  ProcessorType                    = 672,
  Processor1Prompt                 = 673,
  Processor2Prompt                 = 674,
  MemorySizePrompt                 = 675,
  SerialNumber                     = 676,
  UuidPrompt                       = 677,
  CurrentBiosVersionPrompt         = 685,
  CurrentBiosVersionValue          = 686,
  CurrentBiosDatePrompt            = 687,
  CurrentBiosDateValue             = 688,
  BiosInstallDatePrompt            = 689,
  BiosInstallDateValue             = 690,
  LastUpdateCheckPrompt            = 691,
  LastUpdateCheckValue             = 692,
  Memory1Slot1Value                = 695,
  Memory1Slot1                     = 696,
  Memory1Slot2Value                = 697,
  Memory1Slot2                     = 698,
  Memory1Slot3Value                = 699,
  Memory1Slot3                     = 700,
  Memory1Slot4Value                = 701,
  Memory1Slot4                     = 702,
  Memory1Slot5Value                = 703,
  Memory1Slot5                     = 704,
  Memory1Slot6Value                = 705,
  Memory1Slot6                     = 706,
  Memory1Slot7Value                = 707,
  Memory1Slot7                     = 708,
  Memory1Slot8Value                = 709,
  Memory1Slot8                     = 710,
  Memory2Slot1Value                = 711,
  Memory2Slot1                     = 712,
  Memory2Slot2Value                = 713,
  Memory2Slot2                     = 714,
  Memory2Slot3Value                = 715,
  Memory2Slot3                     = 716,
  Memory2Slot4Value                = 717,
  Memory2Slot4                     = 718,
  Memory2Slot5Value                = 719,
  Memory2Slot5                     = 720,
  Memory2Slot6Value                = 721,
  Memory2Slot6                     = 722,
  Memory2Slot7Value                = 723,
  Memory2Slot7                     = 724,
  Memory2Slot8Value                = 725,
  Memory2Slot8                     = 726,
  FeatureByte                      = 727,
  FeatureByte1Value                = 728,
  FeatureByte2Value                = 729,
  FeatureByte3Value                = 730,
  FeatureByte4Value                = 731,
  FeatureByte5Value                = 732,
  CacheSize                        = 738,
  Processor1CacheValue             = 739,
  Processor2CacheValue             = 740,
  MicrocodeRevision                = 741,
  Processor1MicrocodeValue         = 742,
  Processor2MicrocodeValue         = 743,
  ProcessorStepping                = 744,
  Processor1SteppingValue          = 745,
  Processor2SteppingValue          = 746,
  MemorySpeed                      = 747,
  MemorySpeedValue                 = 748,
  MeFirmwareVersion                = 749,
  MeFirmwareVersionValue           = 750,
  MacAddress1                      = 752,
  MacAddress1Value                 = 753,
  MacAddress2                      = 754,
  MacAddress2Value                 = 755,
  AssetTrackingNumber              = 767,
  OwnershipTag                     = 768,
  ProductFamily                    = 769,
  ReferenceCodeRevision            = 774,
  ReferenceCodeRevisionValue       = 775,
  AdminPassword                    = 779,
  PowerOnPassword                  = 780,
  ChangeAdminPassword              = 782,
  ChangePowerOnPassword            = 784,
  EnterAdminPassword               = 785,
  EnterPowerOnPassword             = 786,
  ConfirmPassword                  = 787,
  PasswordsDiffer                  = 788,
  PasswordEmpty                    = 789,
  Ok                               = 790,
  EnterOldPassword                 = 791,
  EnterNewPassword                 = 792,
  InvalidPassword                  = 793,
  PolicyNotMet                     = 794,
  PolicyCriteria                   = 795,
  PolicyMinLength                  = 796,
  PolicyNoSpaces                   = 797,
  TxtRequirement                   = 809,
  SgxHelp                          = 811,
  PersistenceState                 = 825,
  PersistenceDisabledYes           = 826,
  PersistenceDisabledNo            = 827,
  PersistenceActive                = 828,
  PersistenceInactive              = 829,
  SetVeyraMasterHelp               = 835,
  ChangeVeyraMasterHelp            = 837,
  EnableVeyraHelp                  = 839,
  ChangeVeyraUserHelp              = 841,
  DisableVeyraHelp                 = 843,
  VeyraStateLocked                 = 845,
  VeyraCyclePower                  = 846,
  AutomaticVeyraHelp               = 850,
  AutomaticVeyraNeedsAdmin         = 851,
  AutoVeyraOtherSystem             = 852,
  AutoVeyraEnableHere              = 853,
  AutoVeyraMasterMatch             = 854,
  VeyraPasswordsLocked1            = 855,
  VeyraPasswordsLocked2            = 856,
  AutoVeyraRegularEnabled          = 857,
  AutoVeyraOtherSystem2            = 858,
  AutoVeyraDefineAdmin             = 859,
  MbrSaveRestoreHelp               = 861,
  GptSaveRestoreHelp               = 864,
  PpiHelp                          = 889,
  PasswordPolicies                 = 905,
  PolicySymbol                     = 906,
  PolicyNumber                     = 907,
  PolicyUpperCase                  = 908,
  PolicyLowerCase                  = 909,
  ClearPasswordJumperHelp          = 916,
  TpmSpecVersion                   = 921,
  TpmSpecVersionValue              = 922,
  JumperRemoved                    = 930,
  JumperReplace                    = 931,
  JumperBlank                      = 932,
  JumperError                      = 933,
  Confirm                          = 934,
  PortOptionsHelp                  = 938,
  OptionRomManagement              = 946,
};

} // namespace SetupPages

//
// In the EDK II build AutoGen.h defines the ids its string gathering gave.
//
#ifdef STR_EMPTY
static_assert (STR_AFTER_POWER_LOSS_HELP == 26, "STR_AFTER_POWER_LOSS_HELP must be string id 26");
static_assert (STR_RUNTIME_POWER_MANAGEMENT_HELP == 33, "STR_RUNTIME_POWER_MANAGEMENT_HELP must be string id 33");
static_assert (STR_EXTENDED_IDLE_POWER_STATES_HELP == 35, "STR_EXTENDED_IDLE_POWER_STATES_HELP must be string id 35");
static_assert (STR_S5_MAXIMUM_POWER_SAVINGS_HELP == 37, "STR_S5_MAXIMUM_POWER_SAVINGS_HELP must be string id 37");
static_assert (STR_PCI_EXPRESS_POWER_MANAGEMENT_HELP == 42, "STR_PCI_EXPRESS_POWER_MANAGEMENT_HELP must be string id 42");
static_assert (STR_POWER_ON_FROM_KEYBOARD_PORTS_HELP == 44, "STR_POWER_ON_FROM_KEYBOARD_PORTS_HELP must be string id 44");
static_assert (STR_HYPERTHREADING_HELP == 50, "STR_HYPERTHREADING_HELP must be string id 50");
static_assert (STR_VTX_VTD_LOCKED_BY_TXT == 54, "STR_VTX_VTD_LOCKED_BY_TXT must be string id 54");
static_assert (STR_HIDE_SLOT_HELP == 70, "STR_HIDE_SLOT_HELP must be string id 70");
static_assert (STR_SATA_PORT_HELP == 101, "STR_SATA_PORT_HELP must be string id 101");
static_assert (STR_FRONT_USB_PORTS_HELP == 103, "STR_FRONT_USB_PORTS_HELP must be string id 103");
static_assert (STR_REAR_USB_PORTS_HELP == 105, "STR_REAR_USB_PORTS_HELP must be string id 105");
static_assert (STR_LEFT_USB_PORTS_HELP == 107, "STR_LEFT_USB_PORTS_HELP must be string id 107");
static_assert (STR_RIGHT_USB_PORTS_HELP == 109, "STR_RIGHT_USB_PORTS_HELP must be string id 109");
static_assert (STR_TOP_USB_PORTS_HELP == 111, "STR_TOP_USB_PORTS_HELP must be string id 111");
static_assert (STR_BOTTOM_USB_PORTS_HELP == 113, "STR_BOTTOM_USB_PORTS_HELP must be string id 113");
static_assert (STR_USB_PORT_HELP == 114, "STR_USB_PORT_HELP must be string id 114");
static_assert (STR_USB_OPTION_PORT_HELP == 134, "STR_USB_OPTION_PORT_HELP must be string id 134");
static_assert (STR_DOCKING_USB_PORTS_HELP == 160, "STR_DOCKING_USB_PORTS_HELP must be string id 160");
static_assert (STR_USB_CHARGING_HELP == 162, "STR_USB_CHARGING_HELP must be string id 162");
static_assert (STR_DISABLE_CHARGING_PORT == 163, "STR_DISABLE_CHARGING_PORT must be string id 163");
static_assert (STR_AUDIO_DEVICE_HELP == 184, "STR_AUDIO_DEVICE_HELP must be string id 184");
static_assert (STR_INCREASE_IDLE_FAN_SPEED_HELP == 188, "STR_INCREASE_IDLE_FAN_SPEED_HELP must be string id 188");
static_assert (STR_EMPTY == 191, "STR_EMPTY must be string id 191");
static_assert (STR_UNCONFIGURE_AMT_HELP == 195, "STR_UNCONFIGURE_AMT_HELP must be string id 195");
static_assert (STR_WATCHDOG_TIMER_HELP == 204, "STR_WATCHDOG_TIMER_HELP must be string id 204");
static_assert (STR_OS_WATCHDOG_TIMER_HELP == 206, "STR_OS_WATCHDOG_TIMER_HELP must be string id 206");
static_assert (STR_BIOS_WATCHDOG_TIMER_HELP == 208, "STR_BIOS_WATCHDOG_TIMER_HELP must be string id 208");
static_assert (STR_CIRA_TIMEOUT_HELP == 217, "STR_CIRA_TIMEOUT_HELP must be string id 217");
static_assert (STR_CHIPSET_OPTIONS_ACTIVE_HELP == 224, "STR_CHIPSET_OPTIONS_ACTIVE_HELP must be string id 224");
static_assert (STR_IGD_APERTURE_SIZE_HELP == 232, "STR_IGD_APERTURE_SIZE_HELP must be string id 232");
static_assert (STR_DYNAMIC_VIDEO_MEMORY_SIZE_HELP == 240, "STR_DYNAMIC_VIDEO_MEMORY_SIZE_HELP must be string id 240");
static_assert (STR_GTT_STOLEN_MEMORY_SIZE_HELP == 261, "STR_GTT_STOLEN_MEMORY_SIZE_HELP must be string id 261");
static_assert (STR_MMIO_SIZE_HELP == 266, "STR_MMIO_SIZE_HELP must be string id 266");
static_assert (STR_MMIO_SIZE_DECREASE_HELP == 280, "STR_MMIO_SIZE_DECREASE_HELP must be string id 280");
static_assert (STR_DMI_MAX_LINK_SPEED_HELP == 289, "STR_DMI_MAX_LINK_SPEED_HELP must be string id 289");
static_assert (STR_DMI_EQ_PHASE2_HELP == 295, "STR_DMI_EQ_PHASE2_HELP must be string id 295");
static_assert (STR_DMI_GEN3_EQ_PHASE3_HELP == 300, "STR_DMI_GEN3_EQ_PHASE3_HELP must be string id 300");
static_assert (STR_PEG0_ASPM_HELP == 307, "STR_PEG0_ASPM_HELP must be string id 307");
static_assert (STR_PEG0_ASPM_L0S_HELP == 314, "STR_PEG0_ASPM_L0S_HELP must be string id 314");
static_assert (STR_PEG0_MAX_LINK_SPEED_HELP == 320, "STR_PEG0_MAX_LINK_SPEED_HELP must be string id 320");
static_assert (STR_PEG0_LINK_WIDTH_HELP == 326, "STR_PEG0_LINK_WIDTH_HELP must be string id 326");
static_assert (STR_PEG0_POWER_DOWN_UNUSED_LANES_HELP == 333, "STR_PEG0_POWER_DOWN_UNUSED_LANES_HELP must be string id 333");
static_assert (STR_PEG0_GEN3_EQ_PHASE2_HELP == 337, "STR_PEG0_GEN3_EQ_PHASE2_HELP must be string id 337");
static_assert (STR_PEG0_GEN3_EQ_PHASE3_HELP == 342, "STR_PEG0_GEN3_EQ_PHASE3_HELP must be string id 342");
static_assert (STR_PEG_GEN3_EQ_PHASE1_PRESETS_HELP == 349, "STR_PEG_GEN3_EQ_PHASE1_PRESETS_HELP must be string id 349");
static_assert (STR_PEG_DISABLE_SSC_HELP == 353, "STR_PEG_DISABLE_SSC_HELP must be string id 353");
static_assert (STR_DMI_LINK_ASPM_SA_HELP == 357, "STR_DMI_LINK_ASPM_SA_HELP must be string id 357");
static_assert (STR_PRMRR_SIZE_HELP == 360, "STR_PRMRR_SIZE_HELP must be string id 360");
static_assert (STR_PACKAGE_C_STATE_LIMIT_HELP == 365, "STR_PACKAGE_C_STATE_LIMIT_HELP must be string id 365");
static_assert (STR_DMI_LINK_ASPM_HELP == 422, "STR_DMI_LINK_ASPM_HELP must be string id 422");
static_assert (STR_POWER_ON_DAYS_HELP == 441, "STR_POWER_ON_DAYS_HELP must be string id 441");
static_assert (STR_POWER_ON_HOUR_HELP == 443, "STR_POWER_ON_HOUR_HELP must be string id 443");
static_assert (STR_POWER_ON_MINUTE_HELP == 445, "STR_POWER_ON_MINUTE_HELP must be string id 445");
static_assert (STR_OPTION_ROM_POLICY_HELP == 473, "STR_OPTION_ROM_POLICY_HELP must be string id 473");
static_assert (STR_GRAPHICS_CONFIGURATION_HELP == 483, "STR_GRAPHICS_CONFIGURATION_HELP must be string id 483");
static_assert (STR_SELECT_LANGUAGE == 485, "STR_SELECT_LANGUAGE must be string id 485");
static_assert (STR_LANGUAGE_ENGLISH == 486, "STR_LANGUAGE_ENGLISH must be string id 486");
static_assert (STR_LANGUAGE_GERMAN == 487, "STR_LANGUAGE_GERMAN must be string id 487");
static_assert (STR_LANGUAGE_SPANISH == 488, "STR_LANGUAGE_SPANISH must be string id 488");
static_assert (STR_LANGUAGE_ITALIAN == 489, "STR_LANGUAGE_ITALIAN must be string id 489");
static_assert (STR_LANGUAGE_FRENCH == 490, "STR_LANGUAGE_FRENCH must be string id 490");
static_assert (STR_LANGUAGE_JAPANESE == 491, "STR_LANGUAGE_JAPANESE must be string id 491");
static_assert (STR_LANGUAGE_PORTUGUESE == 492, "STR_LANGUAGE_PORTUGUESE must be string id 492");
static_assert (STR_LANGUAGE_DANISH == 493, "STR_LANGUAGE_DANISH must be string id 493");
static_assert (STR_LANGUAGE_SWEDISH == 494, "STR_LANGUAGE_SWEDISH must be string id 494");
static_assert (STR_LANGUAGE_DUTCH == 495, "STR_LANGUAGE_DUTCH must be string id 495");
static_assert (STR_LANGUAGE_NORWEGIAN == 496, "STR_LANGUAGE_NORWEGIAN must be string id 496");
static_assert (STR_LANGUAGE_FINNISH == 497, "STR_LANGUAGE_FINNISH must be string id 497");
static_assert (STR_LANGUAGE_SIMPLIFIED_CHINESE == 498, "STR_LANGUAGE_SIMPLIFIED_CHINESE must be string id 498");
static_assert (STR_LANGUAGE_TRADITIONAL_CHINESE == 499, "STR_LANGUAGE_TRADITIONAL_CHINESE must be string id 499");
static_assert (STR_SECURE_BOOT_KEY_MANAGEMENT == 507, "STR_SECURE_BOOT_KEY_MANAGEMENT must be string id 507");
static_assert (STR_SELECTION_DISABLES_SECURE_BOOT == 511, "STR_SELECTION_DISABLES_SECURE_BOOT must be string id 511");
static_assert (STR_DEVICE_GUARD_HELP == 533, "STR_DEVICE_GUARD_HELP must be string id 533");
static_assert (STR_DEVICE_GUARD_REQUIREMENTS == 534, "STR_DEVICE_GUARD_REQUIREMENTS must be string id 534");
static_assert (STR_MS_UEFI_CA_NOT_READY == 535, "STR_MS_UEFI_CA_NOT_READY must be string id 535");
static_assert (STR_CHECK_VIDEO_FOR_DEVICE_GUARD == 536, "STR_CHECK_VIDEO_FOR_DEVICE_GUARD must be string id 536");
static_assert (STR_ADMIN_PASSWORD_HELP == 538, "STR_ADMIN_PASSWORD_HELP must be string id 538");
static_assert (STR_TPM_DEVICE_HELP == 539, "STR_TPM_DEVICE_HELP must be string id 539");
static_assert (STR_TPM_STATE_HELP == 540, "STR_TPM_STATE_HELP must be string id 540");
static_assert (STR_CURRENT_SETTING == 541, "STR_CURRENT_SETTING must be string id 541");
static_assert (STR_CLEAR_SETTING_HINT == 542, "STR_CLEAR_SETTING_HINT must be string id 542");
static_assert (STR_INVALID_FEATURE_BYTE == 546, "STR_INVALID_FEATURE_BYTE must be string id 546");
static_assert (STR_BIOS_UPDATE_PREFERENCES_HELP == 550, "STR_BIOS_UPDATE_PREFERENCES_HELP must be string id 550");
static_assert (STR_CHECK_BIOS_UPDATES_HELP == 553, "STR_CHECK_BIOS_UPDATES_HELP must be string id 553");
static_assert (STR_ALLOW_NETWORK_UPDATE_HELP == 555, "STR_ALLOW_NETWORK_UPDATE_HELP must be string id 555");
static_assert (STR_BIOS_SOURCE_HELP == 557, "STR_BIOS_SOURCE_HELP must be string id 557");
static_assert (STR_EDIT_CUSTOM_URL_HELP == 561, "STR_EDIT_CUSTOM_URL_HELP must be string id 561");
static_assert (STR_UPDATE_FREQUENCY_HELP == 563, "STR_UPDATE_FREQUENCY_HELP must be string id 563");
static_assert (STR_AUTOMATIC_UPDATE_HELP == 568, "STR_AUTOMATIC_UPDATE_HELP must be string id 568");
static_assert (STR_CHECK_ON_NEXT_REBOOT_HELP == 574, "STR_CHECK_ON_NEXT_REBOOT_HELP must be string id 574");
static_assert (STR_NETWORK_CONFIGURATION_HELP == 583, "STR_NETWORK_CONFIGURATION_HELP must be string id 583");
static_assert (STR_PROXY_SERVER_HELP == 585, "STR_PROXY_SERVER_HELP must be string id 585");
static_assert (STR_EDIT_PROXY_SERVER_HELP == 587, "STR_EDIT_PROXY_SERVER_HELP must be string id 587");
static_assert (STR_DNS_CONFIGURATION_HELP == 591, "STR_DNS_CONFIGURATION_HELP must be string id 591");
static_assert (STR_DNS_ADDRESSES_HELP == 593, "STR_DNS_ADDRESSES_HELP must be string id 593");
static_assert (STR_IPV4_CONFIGURATION_HELP == 597, "STR_IPV4_CONFIGURATION_HELP must be string id 597");
static_assert (STR_IPV4_SUBNET_MASK_HELP == 600, "STR_IPV4_SUBNET_MASK_HELP must be string id 600");
static_assert (STR_IPV4_GATEWAY_HELP == 602, "STR_IPV4_GATEWAY_HELP must be string id 602");
static_assert (STR_DATA_TRANSFER_TIMEOUT_HELP == 604, "STR_DATA_TRANSFER_TIMEOUT_HELP must be string id 604");
static_assert (STR_FORCE_HTTP_NO_CACHE_HELP == 606, "STR_FORCE_HTTP_NO_CACHE_HELP must be string id 606");
static_assert (STR_TEST_NETWORK_CONNECTION_HELP == 608, "STR_TEST_NETWORK_CONNECTION_HELP must be string id 608");
static_assert (STR_USB_TYPE_C_VERSIONS == 609, "STR_USB_TYPE_C_VERSIONS must be string id 609");
static_assert (STR_USB_TYPE_C_VERSION_PROMPT == 610, "STR_USB_TYPE_C_VERSION_PROMPT must be string id 610");
static_assert (STR_USB_TYPE_C_VERSION_1_VALUE == 611, "STR_USB_TYPE_C_VERSION_1_VALUE must be string id 611");
static_assert (STR_USB_TYPE_C_VERSION_2_VALUE == 612, "STR_USB_TYPE_C_VERSION_2_VALUE must be string id 612");
static_assert (STR_USB_TYPE_C_VERSION_3_VALUE == 613, "STR_USB_TYPE_C_VERSION_3_VALUE must be string id 613");
static_assert (STR_USB_TYPE_C_VERSION_4_VALUE == 614, "STR_USB_TYPE_C_VERSION_4_VALUE must be string id 614");
static_assert (STR_USB_TYPE_C_VERSION_5_VALUE == 615, "STR_USB_TYPE_C_VERSION_5_VALUE must be string id 615");
static_assert (STR_USB_TYPE_C_VERSION_6_VALUE == 616, "STR_USB_TYPE_C_VERSION_6_VALUE must be string id 616");
static_assert (STR_PRODUCT_NAME_VALUE == 620, "STR_PRODUCT_NAME_VALUE must be string id 620");
static_assert (STR_BUILD_ID == 621, "STR_BUILD_ID must be string id 621");
static_assert (STR_BUILD_ID_VALUE == 622, "STR_BUILD_ID_VALUE must be string id 622");
static_assert (STR_PRODUCT_FAMILY_PROMPT == 623, "STR_PRODUCT_FAMILY_PROMPT must be string id 623");
static_assert (STR_PRODUCT_FAMILY_VALUE == 624, "STR_PRODUCT_FAMILY_VALUE must be string id 624");
static_assert (STR_SYSTEM_BOARD_ID == 625, "STR_SYSTEM_BOARD_ID must be string id 625");
static_assert (STR_SYSTEM_BOARD_ID_VALUE == 626, "STR_SYSTEM_BOARD_ID_VALUE must be string id 626");
static_assert (STR_SYSTEM_BOARD_CT_NUMBER == 627, "STR_SYSTEM_BOARD_CT_NUMBER must be string id 627");
static_assert (STR_SYSTEM_BOARD_CT_NUMBER_VALUE == 628, "STR_SYSTEM_BOARD_CT_NUMBER_VALUE must be string id 628");
static_assert (STR_SKU_NUMBER == 629, "STR_SKU_NUMBER must be string id 629");
static_assert (STR_SKU_NUMBER_VALUE == 630, "STR_SKU_NUMBER_VALUE must be string id 630");
static_assert (STR_BASE_SERIAL_NUMBER_VALUE == 632, "STR_BASE_SERIAL_NUMBER_VALUE must be string id 632");
static_assert (STR_BASE_SKU_NUMBER_VALUE == 634, "STR_BASE_SKU_NUMBER_VALUE must be string id 634");
static_assert (STR_BASE_KBC_VERSION_VALUE == 636, "STR_BASE_KBC_VERSION_VALUE must be string id 636");
static_assert (STR_BORN_ON_DATE_PROMPT == 637, "STR_BORN_ON_DATE_PROMPT must be string id 637");
static_assert (STR_BORN_ON_DATE_VALUE == 638, "STR_BORN_ON_DATE_VALUE must be string id 638");
static_assert (STR_PROCESSOR_1_VALUE == 639, "STR_PROCESSOR_1_VALUE must be string id 639");
static_assert (STR_PROCESSOR_2_VALUE == 640, "STR_PROCESSOR_2_VALUE must be string id 640");
static_assert (STR_PROCESSOR_SPEED_PROMPT == 641, "STR_PROCESSOR_SPEED_PROMPT must be string id 641");
static_assert (STR_PROCESSOR_1_SPEED_VALUE == 642, "STR_PROCESSOR_1_SPEED_VALUE must be string id 642");
static_assert (STR_PROCESSOR_2_SPEED_VALUE == 643, "STR_PROCESSOR_2_SPEED_VALUE must be string id 643");
static_assert (STR_MEMORY_SIZE_VALUE == 644, "STR_MEMORY_SIZE_VALUE must be string id 644");
static_assert (STR_SYSTEM_BIOS_VALUE == 645, "STR_SYSTEM_BIOS_VALUE must be string id 645");
static_assert (STR_SERIAL_NUMBER_VALUE == 646, "STR_SERIAL_NUMBER_VALUE must be string id 646");
static_assert (STR_UUID_VALUE == 647, "STR_UUID_VALUE must be string id 647");
static_assert (STR_CHASSIS_ASSET_TAG_1_VALUE == 648, "STR_CHASSIS_ASSET_TAG_1_VALUE must be string id 648");
static_assert (STR_CHASSIS_ASSET_TAG_2_VALUE == 649, "STR_CHASSIS_ASSET_TAG_2_VALUE must be string id 649");
static_assert (STR_ASSET_TRACKING_NUMBER_1_VALUE == 650, "STR_ASSET_TRACKING_NUMBER_1_VALUE must be string id 650");
static_assert (STR_ASSET_TRACKING_NUMBER_2_VALUE == 651, "STR_ASSET_TRACKING_NUMBER_2_VALUE must be string id 651");
static_assert (STR_VIDEO_BIOS_VERSION_VALUE == 652, "STR_VIDEO_BIOS_VERSION_VALUE must be string id 652");
static_assert (STR_EC_FIRMWARE_VERSION_VALUE == 653, "STR_EC_FIRMWARE_VERSION_VALUE must be string id 653");
static_assert (STR_SUPER_IO_FIRMWARE_VERSION_VALUE == 654, "STR_SUPER_IO_FIRMWARE_VERSION_VALUE must be string id 654");
static_assert (STR_PRIMARY_BATTERY_SERIAL == 655, "STR_PRIMARY_BATTERY_SERIAL must be string id 655");
static_assert (STR_PRIMARY_BATTERY_SERIAL_VALUE == 656, "STR_PRIMARY_BATTERY_SERIAL_VALUE must be string id 656");
static_assert (STR_SECONDARY_BATTERY_SERIAL == 657, "STR_SECONDARY_BATTERY_SERIAL must be string id 657");
static_assert (STR_SECONDARY_BATTERY_SERIAL_VALUE == 658, "STR_SECONDARY_BATTERY_SERIAL_VALUE must be string id 658");
static_assert (STR_SYSTEM_INFO_659_VALUE == 659, "STR_SYSTEM_INFO_659_VALUE must be string id 659");
static_assert (STR_SYSTEM_INFO_660_VALUE == 660, "STR_SYSTEM_INFO_660_VALUE must be string id 660");
static_assert (STR_SYSTEM_INFO_661_VALUE == 661, "STR_SYSTEM_INFO_661_VALUE must be string id 661");
static_assert (STR_SYSTEM_INFO_662_VALUE == 662, "STR_SYSTEM_INFO_662_VALUE must be string id 662");
static_assert (STR_SYSTEM_BIOS_PROMPT == 663, "STR_SYSTEM_BIOS_PROMPT must be string id 663");
static_assert (STR_VIDEO_BIOS_VERSION == 664, "STR_VIDEO_BIOS_VERSION must be string id 664");
static_assert (STR_EC_FIRMWARE_VERSION == 665, "STR_EC_FIRMWARE_VERSION must be string id 665");
static_assert (STR_SUPER_IO_FIRMWARE_VERSION == 666, "STR_SUPER_IO_FIRMWARE_VERSION must be string id 666");
static_assert (STR_PRODUCT_NAME == 667, "STR_PRODUCT_NAME must be string id 667");
static_assert (STR_PANEL_TYPE == 668, "STR_PANEL_TYPE must be string id 668");
static_assert (STR_PANEL_TYPE_VALUE == 669, "STR_PANEL_TYPE_VALUE must be string id 669");
static_assert (STR_PANEL_SERIAL_NUMBER == 670, "STR_PANEL_SERIAL_NUMBER must be string id 670");
static_assert (STR_PANEL_SERIAL_NUMBER_VALUE == 671, "STR_PANEL_SERIAL_NUMBER_VALUE must be string id 671");
static_assert (STR_PROCESSOR_TYPE == 672, "STR_PROCESSOR_TYPE must be string id 672");
static_assert (STR_PROCESSOR_1_PROMPT == 673, "STR_PROCESSOR_1_PROMPT must be string id 673");
static_assert (STR_PROCESSOR_2_PROMPT == 674, "STR_PROCESSOR_2_PROMPT must be string id 674");
static_assert (STR_MEMORY_SIZE_PROMPT == 675, "STR_MEMORY_SIZE_PROMPT must be string id 675");
static_assert (STR_SERIAL_NUMBER == 676, "STR_SERIAL_NUMBER must be string id 676");
static_assert (STR_UUID_PROMPT == 677, "STR_UUID_PROMPT must be string id 677");
static_assert (STR_CURRENT_BIOS_VERSION_PROMPT == 685, "STR_CURRENT_BIOS_VERSION_PROMPT must be string id 685");
static_assert (STR_CURRENT_BIOS_VERSION_VALUE == 686, "STR_CURRENT_BIOS_VERSION_VALUE must be string id 686");
static_assert (STR_CURRENT_BIOS_DATE_PROMPT == 687, "STR_CURRENT_BIOS_DATE_PROMPT must be string id 687");
static_assert (STR_CURRENT_BIOS_DATE_VALUE == 688, "STR_CURRENT_BIOS_DATE_VALUE must be string id 688");
static_assert (STR_BIOS_INSTALL_DATE_PROMPT == 689, "STR_BIOS_INSTALL_DATE_PROMPT must be string id 689");
static_assert (STR_BIOS_INSTALL_DATE_VALUE == 690, "STR_BIOS_INSTALL_DATE_VALUE must be string id 690");
static_assert (STR_LAST_UPDATE_CHECK_PROMPT == 691, "STR_LAST_UPDATE_CHECK_PROMPT must be string id 691");
static_assert (STR_LAST_UPDATE_CHECK_VALUE == 692, "STR_LAST_UPDATE_CHECK_VALUE must be string id 692");
static_assert (STR_MEMORY_1_SLOT_1_VALUE == 695, "STR_MEMORY_1_SLOT_1_VALUE must be string id 695");
static_assert (STR_MEMORY_1_SLOT_1 == 696, "STR_MEMORY_1_SLOT_1 must be string id 696");
static_assert (STR_MEMORY_1_SLOT_2_VALUE == 697, "STR_MEMORY_1_SLOT_2_VALUE must be string id 697");
static_assert (STR_MEMORY_1_SLOT_2 == 698, "STR_MEMORY_1_SLOT_2 must be string id 698");
static_assert (STR_MEMORY_1_SLOT_3_VALUE == 699, "STR_MEMORY_1_SLOT_3_VALUE must be string id 699");
static_assert (STR_MEMORY_1_SLOT_3 == 700, "STR_MEMORY_1_SLOT_3 must be string id 700");
static_assert (STR_MEMORY_1_SLOT_4_VALUE == 701, "STR_MEMORY_1_SLOT_4_VALUE must be string id 701");
static_assert (STR_MEMORY_1_SLOT_4 == 702, "STR_MEMORY_1_SLOT_4 must be string id 702");
static_assert (STR_MEMORY_1_SLOT_5_VALUE == 703, "STR_MEMORY_1_SLOT_5_VALUE must be string id 703");
static_assert (STR_MEMORY_1_SLOT_5 == 704, "STR_MEMORY_1_SLOT_5 must be string id 704");
static_assert (STR_MEMORY_1_SLOT_6_VALUE == 705, "STR_MEMORY_1_SLOT_6_VALUE must be string id 705");
static_assert (STR_MEMORY_1_SLOT_6 == 706, "STR_MEMORY_1_SLOT_6 must be string id 706");
static_assert (STR_MEMORY_1_SLOT_7_VALUE == 707, "STR_MEMORY_1_SLOT_7_VALUE must be string id 707");
static_assert (STR_MEMORY_1_SLOT_7 == 708, "STR_MEMORY_1_SLOT_7 must be string id 708");
static_assert (STR_MEMORY_1_SLOT_8_VALUE == 709, "STR_MEMORY_1_SLOT_8_VALUE must be string id 709");
static_assert (STR_MEMORY_1_SLOT_8 == 710, "STR_MEMORY_1_SLOT_8 must be string id 710");
static_assert (STR_MEMORY_2_SLOT_1_VALUE == 711, "STR_MEMORY_2_SLOT_1_VALUE must be string id 711");
static_assert (STR_MEMORY_2_SLOT_1 == 712, "STR_MEMORY_2_SLOT_1 must be string id 712");
static_assert (STR_MEMORY_2_SLOT_2_VALUE == 713, "STR_MEMORY_2_SLOT_2_VALUE must be string id 713");
static_assert (STR_MEMORY_2_SLOT_2 == 714, "STR_MEMORY_2_SLOT_2 must be string id 714");
static_assert (STR_MEMORY_2_SLOT_3_VALUE == 715, "STR_MEMORY_2_SLOT_3_VALUE must be string id 715");
static_assert (STR_MEMORY_2_SLOT_3 == 716, "STR_MEMORY_2_SLOT_3 must be string id 716");
static_assert (STR_MEMORY_2_SLOT_4_VALUE == 717, "STR_MEMORY_2_SLOT_4_VALUE must be string id 717");
static_assert (STR_MEMORY_2_SLOT_4 == 718, "STR_MEMORY_2_SLOT_4 must be string id 718");
static_assert (STR_MEMORY_2_SLOT_5_VALUE == 719, "STR_MEMORY_2_SLOT_5_VALUE must be string id 719");
static_assert (STR_MEMORY_2_SLOT_5 == 720, "STR_MEMORY_2_SLOT_5 must be string id 720");
static_assert (STR_MEMORY_2_SLOT_6_VALUE == 721, "STR_MEMORY_2_SLOT_6_VALUE must be string id 721");
static_assert (STR_MEMORY_2_SLOT_6 == 722, "STR_MEMORY_2_SLOT_6 must be string id 722");
static_assert (STR_MEMORY_2_SLOT_7_VALUE == 723, "STR_MEMORY_2_SLOT_7_VALUE must be string id 723");
static_assert (STR_MEMORY_2_SLOT_7 == 724, "STR_MEMORY_2_SLOT_7 must be string id 724");
static_assert (STR_MEMORY_2_SLOT_8_VALUE == 725, "STR_MEMORY_2_SLOT_8_VALUE must be string id 725");
static_assert (STR_MEMORY_2_SLOT_8 == 726, "STR_MEMORY_2_SLOT_8 must be string id 726");
static_assert (STR_FEATURE_BYTE == 727, "STR_FEATURE_BYTE must be string id 727");
static_assert (STR_FEATURE_BYTE_1_VALUE == 728, "STR_FEATURE_BYTE_1_VALUE must be string id 728");
static_assert (STR_FEATURE_BYTE_2_VALUE == 729, "STR_FEATURE_BYTE_2_VALUE must be string id 729");
static_assert (STR_FEATURE_BYTE_3_VALUE == 730, "STR_FEATURE_BYTE_3_VALUE must be string id 730");
static_assert (STR_FEATURE_BYTE_4_VALUE == 731, "STR_FEATURE_BYTE_4_VALUE must be string id 731");
static_assert (STR_FEATURE_BYTE_5_VALUE == 732, "STR_FEATURE_BYTE_5_VALUE must be string id 732");
static_assert (STR_CACHE_SIZE == 738, "STR_CACHE_SIZE must be string id 738");
static_assert (STR_PROCESSOR_1_CACHE_VALUE == 739, "STR_PROCESSOR_1_CACHE_VALUE must be string id 739");
static_assert (STR_PROCESSOR_2_CACHE_VALUE == 740, "STR_PROCESSOR_2_CACHE_VALUE must be string id 740");
static_assert (STR_MICROCODE_REVISION == 741, "STR_MICROCODE_REVISION must be string id 741");
static_assert (STR_PROCESSOR_1_MICROCODE_VALUE == 742, "STR_PROCESSOR_1_MICROCODE_VALUE must be string id 742");
static_assert (STR_PROCESSOR_2_MICROCODE_VALUE == 743, "STR_PROCESSOR_2_MICROCODE_VALUE must be string id 743");
static_assert (STR_PROCESSOR_STEPPING == 744, "STR_PROCESSOR_STEPPING must be string id 744");
static_assert (STR_PROCESSOR_1_STEPPING_VALUE == 745, "STR_PROCESSOR_1_STEPPING_VALUE must be string id 745");
static_assert (STR_PROCESSOR_2_STEPPING_VALUE == 746, "STR_PROCESSOR_2_STEPPING_VALUE must be string id 746");
static_assert (STR_MEMORY_SPEED == 747, "STR_MEMORY_SPEED must be string id 747");
static_assert (STR_MEMORY_SPEED_VALUE == 748, "STR_MEMORY_SPEED_VALUE must be string id 748");
static_assert (STR_ME_FIRMWARE_VERSION == 749, "STR_ME_FIRMWARE_VERSION must be string id 749");
static_assert (STR_ME_FIRMWARE_VERSION_VALUE == 750, "STR_ME_FIRMWARE_VERSION_VALUE must be string id 750");
static_assert (STR_MAC_ADDRESS_1 == 752, "STR_MAC_ADDRESS_1 must be string id 752");
static_assert (STR_MAC_ADDRESS_1_VALUE == 753, "STR_MAC_ADDRESS_1_VALUE must be string id 753");
static_assert (STR_MAC_ADDRESS_2 == 754, "STR_MAC_ADDRESS_2 must be string id 754");
static_assert (STR_MAC_ADDRESS_2_VALUE == 755, "STR_MAC_ADDRESS_2_VALUE must be string id 755");
static_assert (STR_ASSET_TRACKING_NUMBER == 767, "STR_ASSET_TRACKING_NUMBER must be string id 767");
static_assert (STR_OWNERSHIP_TAG == 768, "STR_OWNERSHIP_TAG must be string id 768");
static_assert (STR_PRODUCT_FAMILY == 769, "STR_PRODUCT_FAMILY must be string id 769");
static_assert (STR_REFERENCE_CODE_REVISION == 774, "STR_REFERENCE_CODE_REVISION must be string id 774");
static_assert (STR_REFERENCE_CODE_REVISION_VALUE == 775, "STR_REFERENCE_CODE_REVISION_VALUE must be string id 775");
static_assert (STR_ADMIN_PASSWORD == 779, "STR_ADMIN_PASSWORD must be string id 779");
static_assert (STR_POWER_ON_PASSWORD == 780, "STR_POWER_ON_PASSWORD must be string id 780");
static_assert (STR_CHANGE_ADMIN_PASSWORD == 782, "STR_CHANGE_ADMIN_PASSWORD must be string id 782");
static_assert (STR_CHANGE_POWER_ON_PASSWORD == 784, "STR_CHANGE_POWER_ON_PASSWORD must be string id 784");
static_assert (STR_ENTER_ADMIN_PASSWORD == 785, "STR_ENTER_ADMIN_PASSWORD must be string id 785");
static_assert (STR_ENTER_POWER_ON_PASSWORD == 786, "STR_ENTER_POWER_ON_PASSWORD must be string id 786");
static_assert (STR_CONFIRM_PASSWORD == 787, "STR_CONFIRM_PASSWORD must be string id 787");
static_assert (STR_PASSWORDS_DIFFER == 788, "STR_PASSWORDS_DIFFER must be string id 788");
static_assert (STR_PASSWORD_EMPTY == 789, "STR_PASSWORD_EMPTY must be string id 789");
static_assert (STR_OK == 790, "STR_OK must be string id 790");
static_assert (STR_ENTER_OLD_PASSWORD == 791, "STR_ENTER_OLD_PASSWORD must be string id 791");
static_assert (STR_ENTER_NEW_PASSWORD == 792, "STR_ENTER_NEW_PASSWORD must be string id 792");
static_assert (STR_INVALID_PASSWORD == 793, "STR_INVALID_PASSWORD must be string id 793");
static_assert (STR_POLICY_NOT_MET == 794, "STR_POLICY_NOT_MET must be string id 794");
static_assert (STR_POLICY_CRITERIA == 795, "STR_POLICY_CRITERIA must be string id 795");
static_assert (STR_POLICY_MIN_LENGTH == 796, "STR_POLICY_MIN_LENGTH must be string id 796");
static_assert (STR_POLICY_NO_SPACES == 797, "STR_POLICY_NO_SPACES must be string id 797");
static_assert (STR_TXT_REQUIREMENT == 809, "STR_TXT_REQUIREMENT must be string id 809");
static_assert (STR_SGX_HELP == 811, "STR_SGX_HELP must be string id 811");
static_assert (STR_PERSISTENCE_STATE == 825, "STR_PERSISTENCE_STATE must be string id 825");
static_assert (STR_PERSISTENCE_DISABLED_YES == 826, "STR_PERSISTENCE_DISABLED_YES must be string id 826");
static_assert (STR_PERSISTENCE_DISABLED_NO == 827, "STR_PERSISTENCE_DISABLED_NO must be string id 827");
static_assert (STR_PERSISTENCE_ACTIVE == 828, "STR_PERSISTENCE_ACTIVE must be string id 828");
static_assert (STR_PERSISTENCE_INACTIVE == 829, "STR_PERSISTENCE_INACTIVE must be string id 829");
static_assert (STR_SET_VEYRA_MASTER_HELP == 835, "STR_SET_VEYRA_MASTER_HELP must be string id 835");
static_assert (STR_CHANGE_VEYRA_MASTER_HELP == 837, "STR_CHANGE_VEYRA_MASTER_HELP must be string id 837");
static_assert (STR_ENABLE_VEYRA_HELP == 839, "STR_ENABLE_VEYRA_HELP must be string id 839");
static_assert (STR_CHANGE_VEYRA_USER_HELP == 841, "STR_CHANGE_VEYRA_USER_HELP must be string id 841");
static_assert (STR_DISABLE_VEYRA_HELP == 843, "STR_DISABLE_VEYRA_HELP must be string id 843");
static_assert (STR_VEYRA_STATE_LOCKED == 845, "STR_VEYRA_STATE_LOCKED must be string id 845");
static_assert (STR_VEYRA_CYCLE_POWER == 846, "STR_VEYRA_CYCLE_POWER must be string id 846");
static_assert (STR_AUTOMATIC_VEYRA_HELP == 850, "STR_AUTOMATIC_VEYRA_HELP must be string id 850");
static_assert (STR_AUTOMATIC_VEYRA_NEEDS_ADMIN == 851, "STR_AUTOMATIC_VEYRA_NEEDS_ADMIN must be string id 851");
static_assert (STR_AUTO_VEYRA_OTHER_SYSTEM == 852, "STR_AUTO_VEYRA_OTHER_SYSTEM must be string id 852");
static_assert (STR_AUTO_VEYRA_ENABLE_HERE == 853, "STR_AUTO_VEYRA_ENABLE_HERE must be string id 853");
static_assert (STR_AUTO_VEYRA_MASTER_MATCH == 854, "STR_AUTO_VEYRA_MASTER_MATCH must be string id 854");
static_assert (STR_VEYRA_PASSWORDS_LOCKED_1 == 855, "STR_VEYRA_PASSWORDS_LOCKED_1 must be string id 855");
static_assert (STR_VEYRA_PASSWORDS_LOCKED_2 == 856, "STR_VEYRA_PASSWORDS_LOCKED_2 must be string id 856");
static_assert (STR_AUTO_VEYRA_REGULAR_ENABLED == 857, "STR_AUTO_VEYRA_REGULAR_ENABLED must be string id 857");
static_assert (STR_AUTO_VEYRA_OTHER_SYSTEM_2 == 858, "STR_AUTO_VEYRA_OTHER_SYSTEM_2 must be string id 858");
static_assert (STR_AUTO_VEYRA_DEFINE_ADMIN == 859, "STR_AUTO_VEYRA_DEFINE_ADMIN must be string id 859");
static_assert (STR_MBR_SAVE_RESTORE_HELP == 861, "STR_MBR_SAVE_RESTORE_HELP must be string id 861");
static_assert (STR_GPT_SAVE_RESTORE_HELP == 864, "STR_GPT_SAVE_RESTORE_HELP must be string id 864");
static_assert (STR_PPI_HELP == 889, "STR_PPI_HELP must be string id 889");
static_assert (STR_PASSWORD_POLICIES == 905, "STR_PASSWORD_POLICIES must be string id 905");
static_assert (STR_POLICY_SYMBOL == 906, "STR_POLICY_SYMBOL must be string id 906");
static_assert (STR_POLICY_NUMBER == 907, "STR_POLICY_NUMBER must be string id 907");
static_assert (STR_POLICY_UPPER_CASE == 908, "STR_POLICY_UPPER_CASE must be string id 908");
static_assert (STR_POLICY_LOWER_CASE == 909, "STR_POLICY_LOWER_CASE must be string id 909");
static_assert (STR_CLEAR_PASSWORD_JUMPER_HELP == 916, "STR_CLEAR_PASSWORD_JUMPER_HELP must be string id 916");
static_assert (STR_TPM_SPEC_VERSION == 921, "STR_TPM_SPEC_VERSION must be string id 921");
static_assert (STR_TPM_SPEC_VERSION_VALUE == 922, "STR_TPM_SPEC_VERSION_VALUE must be string id 922");
static_assert (STR_JUMPER_REMOVED == 930, "STR_JUMPER_REMOVED must be string id 930");
static_assert (STR_JUMPER_REPLACE == 931, "STR_JUMPER_REPLACE must be string id 931");
static_assert (STR_JUMPER_BLANK == 932, "STR_JUMPER_BLANK must be string id 932");
static_assert (STR_JUMPER_ERROR == 933, "STR_JUMPER_ERROR must be string id 933");
static_assert (STR_CONFIRM == 934, "STR_CONFIRM must be string id 934");
static_assert (STR_PORT_OPTIONS_HELP == 938, "STR_PORT_OPTIONS_HELP must be string id 938");
static_assert (STR_OPTION_ROM_MANAGEMENT == 946, "STR_OPTION_ROM_MANAGEMENT must be string id 946");
#endif

//
// Every string of the layout, referenced so that EDK II's string gathering
// numbers each in its place:
// STRING_TOKEN(STR_UNUSED_0002) STRING_TOKEN(STR_UNUSED_0003) STRING_TOKEN(STR_UNUSED_0004) STRING_TOKEN(STR_UNUSED_0005)
// STRING_TOKEN(STR_UNUSED_0006) STRING_TOKEN(STR_UNUSED_0007) STRING_TOKEN(STR_UNUSED_0008) STRING_TOKEN(STR_UNUSED_0009)
// STRING_TOKEN(STR_UNUSED_0010) STRING_TOKEN(STR_UNUSED_0011) STRING_TOKEN(STR_UNUSED_0012) STRING_TOKEN(STR_UNUSED_0013)
// STRING_TOKEN(STR_UNUSED_0014) STRING_TOKEN(STR_UNUSED_0015) STRING_TOKEN(STR_UNUSED_0016) STRING_TOKEN(STR_UNUSED_0017)
// STRING_TOKEN(STR_UNUSED_0018) STRING_TOKEN(STR_UNUSED_0019) STRING_TOKEN(STR_UNUSED_0020) STRING_TOKEN(STR_UNUSED_0021)
// STRING_TOKEN(STR_UNUSED_0022) STRING_TOKEN(STR_UNUSED_0023) STRING_TOKEN(STR_UNUSED_0024) STRING_TOKEN(STR_UNUSED_0025)
// STRING_TOKEN(STR_AFTER_POWER_LOSS_HELP) STRING_TOKEN(STR_UNUSED_0027) STRING_TOKEN(STR_UNUSED_0028) STRING_TOKEN(STR_UNUSED_0029)
// STRING_TOKEN(STR_UNUSED_0030) STRING_TOKEN(STR_UNUSED_0031) STRING_TOKEN(STR_UNUSED_0032) STRING_TOKEN(STR_RUNTIME_POWER_MANAGEMENT_HELP)
// STRING_TOKEN(STR_UNUSED_0034) STRING_TOKEN(STR_EXTENDED_IDLE_POWER_STATES_HELP) STRING_TOKEN(STR_UNUSED_0036) STRING_TOKEN(STR_S5_MAXIMUM_POWER_SAVINGS_HELP)
// STRING_TOKEN(STR_UNUSED_0038) STRING_TOKEN(STR_UNUSED_0039) STRING_TOKEN(STR_UNUSED_0040) STRING_TOKEN(STR_UNUSED_0041)
// STRING_TOKEN(STR_PCI_EXPRESS_POWER_MANAGEMENT_HELP) STRING_TOKEN(STR_UNUSED_0043) STRING_TOKEN(STR_POWER_ON_FROM_KEYBOARD_PORTS_HELP) STRING_TOKEN(STR_UNUSED_0045)
// STRING_TOKEN(STR_UNUSED_0046) STRING_TOKEN(STR_UNUSED_0047) STRING_TOKEN(STR_UNUSED_0048) STRING_TOKEN(STR_UNUSED_0049)
// STRING_TOKEN(STR_HYPERTHREADING_HELP) STRING_TOKEN(STR_UNUSED_0051) STRING_TOKEN(STR_UNUSED_0052) STRING_TOKEN(STR_UNUSED_0053)
// STRING_TOKEN(STR_VTX_VTD_LOCKED_BY_TXT) STRING_TOKEN(STR_UNUSED_0055) STRING_TOKEN(STR_UNUSED_0056) STRING_TOKEN(STR_UNUSED_0057)
// STRING_TOKEN(STR_UNUSED_0058) STRING_TOKEN(STR_UNUSED_0059) STRING_TOKEN(STR_UNUSED_0060) STRING_TOKEN(STR_UNUSED_0061)
// STRING_TOKEN(STR_UNUSED_0062) STRING_TOKEN(STR_UNUSED_0063) STRING_TOKEN(STR_UNUSED_0064) STRING_TOKEN(STR_UNUSED_0065)
// STRING_TOKEN(STR_UNUSED_0066) STRING_TOKEN(STR_UNUSED_0067) STRING_TOKEN(STR_UNUSED_0068) STRING_TOKEN(STR_UNUSED_0069)
// STRING_TOKEN(STR_HIDE_SLOT_HELP) STRING_TOKEN(STR_UNUSED_0071) STRING_TOKEN(STR_UNUSED_0072) STRING_TOKEN(STR_UNUSED_0073)
// STRING_TOKEN(STR_UNUSED_0074) STRING_TOKEN(STR_UNUSED_0075) STRING_TOKEN(STR_UNUSED_0076) STRING_TOKEN(STR_UNUSED_0077)
// STRING_TOKEN(STR_UNUSED_0078) STRING_TOKEN(STR_UNUSED_0079) STRING_TOKEN(STR_UNUSED_0080) STRING_TOKEN(STR_UNUSED_0081)
// STRING_TOKEN(STR_UNUSED_0082) STRING_TOKEN(STR_UNUSED_0083) STRING_TOKEN(STR_UNUSED_0084) STRING_TOKEN(STR_UNUSED_0085)
// STRING_TOKEN(STR_UNUSED_0086) STRING_TOKEN(STR_UNUSED_0087) STRING_TOKEN(STR_UNUSED_0088) STRING_TOKEN(STR_UNUSED_0089)
// STRING_TOKEN(STR_UNUSED_0090) STRING_TOKEN(STR_UNUSED_0091) STRING_TOKEN(STR_UNUSED_0092) STRING_TOKEN(STR_UNUSED_0093)
// STRING_TOKEN(STR_UNUSED_0094) STRING_TOKEN(STR_UNUSED_0095) STRING_TOKEN(STR_UNUSED_0096) STRING_TOKEN(STR_UNUSED_0097)
// STRING_TOKEN(STR_UNUSED_0098) STRING_TOKEN(STR_UNUSED_0099) STRING_TOKEN(STR_UNUSED_0100) STRING_TOKEN(STR_SATA_PORT_HELP)
// STRING_TOKEN(STR_UNUSED_0102) STRING_TOKEN(STR_FRONT_USB_PORTS_HELP) STRING_TOKEN(STR_UNUSED_0104) STRING_TOKEN(STR_REAR_USB_PORTS_HELP)
// STRING_TOKEN(STR_UNUSED_0106) STRING_TOKEN(STR_LEFT_USB_PORTS_HELP) STRING_TOKEN(STR_UNUSED_0108) STRING_TOKEN(STR_RIGHT_USB_PORTS_HELP)
// STRING_TOKEN(STR_UNUSED_0110) STRING_TOKEN(STR_TOP_USB_PORTS_HELP) STRING_TOKEN(STR_UNUSED_0112) STRING_TOKEN(STR_BOTTOM_USB_PORTS_HELP)
// STRING_TOKEN(STR_USB_PORT_HELP) STRING_TOKEN(STR_UNUSED_0115) STRING_TOKEN(STR_UNUSED_0116) STRING_TOKEN(STR_UNUSED_0117)
// STRING_TOKEN(STR_UNUSED_0118) STRING_TOKEN(STR_UNUSED_0119) STRING_TOKEN(STR_UNUSED_0120) STRING_TOKEN(STR_UNUSED_0121)
// STRING_TOKEN(STR_UNUSED_0122) STRING_TOKEN(STR_UNUSED_0123) STRING_TOKEN(STR_UNUSED_0124) STRING_TOKEN(STR_UNUSED_0125)
// STRING_TOKEN(STR_UNUSED_0126) STRING_TOKEN(STR_UNUSED_0127) STRING_TOKEN(STR_UNUSED_0128) STRING_TOKEN(STR_UNUSED_0129)
// STRING_TOKEN(STR_UNUSED_0130) STRING_TOKEN(STR_UNUSED_0131) STRING_TOKEN(STR_UNUSED_0132) STRING_TOKEN(STR_UNUSED_0133)
// STRING_TOKEN(STR_USB_OPTION_PORT_HELP) STRING_TOKEN(STR_UNUSED_0135) STRING_TOKEN(STR_UNUSED_0136) STRING_TOKEN(STR_UNUSED_0137)
// STRING_TOKEN(STR_UNUSED_0138) STRING_TOKEN(STR_UNUSED_0139) STRING_TOKEN(STR_UNUSED_0140) STRING_TOKEN(STR_UNUSED_0141)
// STRING_TOKEN(STR_UNUSED_0142) STRING_TOKEN(STR_UNUSED_0143) STRING_TOKEN(STR_UNUSED_0144) STRING_TOKEN(STR_UNUSED_0145)
// STRING_TOKEN(STR_UNUSED_0146) STRING_TOKEN(STR_UNUSED_0147) STRING_TOKEN(STR_UNUSED_0148) STRING_TOKEN(STR_UNUSED_0149)
// STRING_TOKEN(STR_UNUSED_0150) STRING_TOKEN(STR_UNUSED_0151) STRING_TOKEN(STR_UNUSED_0152) STRING_TOKEN(STR_UNUSED_0153)
// STRING_TOKEN(STR_UNUSED_0154) STRING_TOKEN(STR_UNUSED_0155) STRING_TOKEN(STR_UNUSED_0156) STRING_TOKEN(STR_UNUSED_0157)
// STRING_TOKEN(STR_UNUSED_0158) STRING_TOKEN(STR_UNUSED_0159) STRING_TOKEN(STR_DOCKING_USB_PORTS_HELP) STRING_TOKEN(STR_UNUSED_0161)
// STRING_TOKEN(STR_USB_CHARGING_HELP) STRING_TOKEN(STR_DISABLE_CHARGING_PORT) STRING_TOKEN(STR_UNUSED_0164) STRING_TOKEN(STR_UNUSED_0165)
// STRING_TOKEN(STR_UNUSED_0166) STRING_TOKEN(STR_UNUSED_0167) STRING_TOKEN(STR_UNUSED_0168) STRING_TOKEN(STR_UNUSED_0169)
// STRING_TOKEN(STR_UNUSED_0170) STRING_TOKEN(STR_UNUSED_0171) STRING_TOKEN(STR_UNUSED_0172) STRING_TOKEN(STR_UNUSED_0173)
// STRING_TOKEN(STR_UNUSED_0174) STRING_TOKEN(STR_UNUSED_0175) STRING_TOKEN(STR_UNUSED_0176) STRING_TOKEN(STR_UNUSED_0177)
// STRING_TOKEN(STR_UNUSED_0178) STRING_TOKEN(STR_UNUSED_0179) STRING_TOKEN(STR_UNUSED_0180) STRING_TOKEN(STR_UNUSED_0181)
// STRING_TOKEN(STR_UNUSED_0182) STRING_TOKEN(STR_UNUSED_0183) STRING_TOKEN(STR_AUDIO_DEVICE_HELP) STRING_TOKEN(STR_UNUSED_0185)
// STRING_TOKEN(STR_UNUSED_0186) STRING_TOKEN(STR_UNUSED_0187) STRING_TOKEN(STR_INCREASE_IDLE_FAN_SPEED_HELP) STRING_TOKEN(STR_UNUSED_0189)
// STRING_TOKEN(STR_UNUSED_0190) STRING_TOKEN(STR_EMPTY) STRING_TOKEN(STR_UNUSED_0192) STRING_TOKEN(STR_UNUSED_0193)
// STRING_TOKEN(STR_UNUSED_0194) STRING_TOKEN(STR_UNCONFIGURE_AMT_HELP) STRING_TOKEN(STR_UNUSED_0196) STRING_TOKEN(STR_UNUSED_0197)
// STRING_TOKEN(STR_UNUSED_0198) STRING_TOKEN(STR_UNUSED_0199) STRING_TOKEN(STR_UNUSED_0200) STRING_TOKEN(STR_UNUSED_0201)
// STRING_TOKEN(STR_UNUSED_0202) STRING_TOKEN(STR_UNUSED_0203) STRING_TOKEN(STR_WATCHDOG_TIMER_HELP) STRING_TOKEN(STR_UNUSED_0205)
// STRING_TOKEN(STR_OS_WATCHDOG_TIMER_HELP) STRING_TOKEN(STR_UNUSED_0207) STRING_TOKEN(STR_BIOS_WATCHDOG_TIMER_HELP) STRING_TOKEN(STR_UNUSED_0209)
// STRING_TOKEN(STR_UNUSED_0210) STRING_TOKEN(STR_UNUSED_0211) STRING_TOKEN(STR_UNUSED_0212) STRING_TOKEN(STR_UNUSED_0213)
// STRING_TOKEN(STR_UNUSED_0214) STRING_TOKEN(STR_UNUSED_0215) STRING_TOKEN(STR_UNUSED_0216) STRING_TOKEN(STR_CIRA_TIMEOUT_HELP)
// STRING_TOKEN(STR_UNUSED_0218) STRING_TOKEN(STR_UNUSED_0219) STRING_TOKEN(STR_UNUSED_0220) STRING_TOKEN(STR_UNUSED_0221)
// STRING_TOKEN(STR_UNUSED_0222) STRING_TOKEN(STR_UNUSED_0223) STRING_TOKEN(STR_CHIPSET_OPTIONS_ACTIVE_HELP) STRING_TOKEN(STR_UNUSED_0225)
// STRING_TOKEN(STR_UNUSED_0226) STRING_TOKEN(STR_UNUSED_0227) STRING_TOKEN(STR_UNUSED_0228) STRING_TOKEN(STR_UNUSED_0229)
// STRING_TOKEN(STR_UNUSED_0230) STRING_TOKEN(STR_UNUSED_0231) STRING_TOKEN(STR_IGD_APERTURE_SIZE_HELP) STRING_TOKEN(STR_UNUSED_0233)
// STRING_TOKEN(STR_UNUSED_0234) STRING_TOKEN(STR_UNUSED_0235) STRING_TOKEN(STR_UNUSED_0236) STRING_TOKEN(STR_UNUSED_0237)
// STRING_TOKEN(STR_UNUSED_0238) STRING_TOKEN(STR_UNUSED_0239) STRING_TOKEN(STR_DYNAMIC_VIDEO_MEMORY_SIZE_HELP) STRING_TOKEN(STR_UNUSED_0241)
// STRING_TOKEN(STR_UNUSED_0242) STRING_TOKEN(STR_UNUSED_0243) STRING_TOKEN(STR_UNUSED_0244) STRING_TOKEN(STR_UNUSED_0245)
// STRING_TOKEN(STR_UNUSED_0246) STRING_TOKEN(STR_UNUSED_0247) STRING_TOKEN(STR_UNUSED_0248) STRING_TOKEN(STR_UNUSED_0249)
// STRING_TOKEN(STR_UNUSED_0250) STRING_TOKEN(STR_UNUSED_0251) STRING_TOKEN(STR_UNUSED_0252) STRING_TOKEN(STR_UNUSED_0253)
// STRING_TOKEN(STR_UNUSED_0254) STRING_TOKEN(STR_UNUSED_0255) STRING_TOKEN(STR_UNUSED_0256) STRING_TOKEN(STR_UNUSED_0257)
// STRING_TOKEN(STR_UNUSED_0258) STRING_TOKEN(STR_UNUSED_0259) STRING_TOKEN(STR_UNUSED_0260) STRING_TOKEN(STR_GTT_STOLEN_MEMORY_SIZE_HELP)
// STRING_TOKEN(STR_UNUSED_0262) STRING_TOKEN(STR_UNUSED_0263) STRING_TOKEN(STR_UNUSED_0264) STRING_TOKEN(STR_UNUSED_0265)
// STRING_TOKEN(STR_MMIO_SIZE_HELP) STRING_TOKEN(STR_UNUSED_0267) STRING_TOKEN(STR_UNUSED_0268) STRING_TOKEN(STR_UNUSED_0269)
// STRING_TOKEN(STR_UNUSED_0270) STRING_TOKEN(STR_UNUSED_0271) STRING_TOKEN(STR_UNUSED_0272) STRING_TOKEN(STR_UNUSED_0273)
// STRING_TOKEN(STR_UNUSED_0274) STRING_TOKEN(STR_UNUSED_0275) STRING_TOKEN(STR_UNUSED_0276) STRING_TOKEN(STR_UNUSED_0277)
// STRING_TOKEN(STR_UNUSED_0278) STRING_TOKEN(STR_UNUSED_0279) STRING_TOKEN(STR_MMIO_SIZE_DECREASE_HELP) STRING_TOKEN(STR_UNUSED_0281)
// STRING_TOKEN(STR_UNUSED_0282) STRING_TOKEN(STR_UNUSED_0283) STRING_TOKEN(STR_UNUSED_0284) STRING_TOKEN(STR_UNUSED_0285)
// STRING_TOKEN(STR_UNUSED_0286) STRING_TOKEN(STR_UNUSED_0287) STRING_TOKEN(STR_UNUSED_0288) STRING_TOKEN(STR_DMI_MAX_LINK_SPEED_HELP)
// STRING_TOKEN(STR_UNUSED_0290) STRING_TOKEN(STR_UNUSED_0291) STRING_TOKEN(STR_UNUSED_0292) STRING_TOKEN(STR_UNUSED_0293)
// STRING_TOKEN(STR_UNUSED_0294) STRING_TOKEN(STR_DMI_EQ_PHASE2_HELP) STRING_TOKEN(STR_UNUSED_0296) STRING_TOKEN(STR_UNUSED_0297)
// STRING_TOKEN(STR_UNUSED_0298) STRING_TOKEN(STR_UNUSED_0299) STRING_TOKEN(STR_DMI_GEN3_EQ_PHASE3_HELP) STRING_TOKEN(STR_UNUSED_0301)
// STRING_TOKEN(STR_UNUSED_0302) STRING_TOKEN(STR_UNUSED_0303) STRING_TOKEN(STR_UNUSED_0304) STRING_TOKEN(STR_UNUSED_0305)
// STRING_TOKEN(STR_UNUSED_0306) STRING_TOKEN(STR_PEG0_ASPM_HELP) STRING_TOKEN(STR_UNUSED_0308) STRING_TOKEN(STR_UNUSED_0309)
// STRING_TOKEN(STR_UNUSED_0310) STRING_TOKEN(STR_UNUSED_0311) STRING_TOKEN(STR_UNUSED_0312) STRING_TOKEN(STR_UNUSED_0313)
// STRING_TOKEN(STR_PEG0_ASPM_L0S_HELP) STRING_TOKEN(STR_UNUSED_0315) STRING_TOKEN(STR_UNUSED_0316) STRING_TOKEN(STR_UNUSED_0317)
// STRING_TOKEN(STR_UNUSED_0318) STRING_TOKEN(STR_UNUSED_0319) STRING_TOKEN(STR_PEG0_MAX_LINK_SPEED_HELP) STRING_TOKEN(STR_UNUSED_0321)
// STRING_TOKEN(STR_UNUSED_0322) STRING_TOKEN(STR_UNUSED_0323) STRING_TOKEN(STR_UNUSED_0324) STRING_TOKEN(STR_UNUSED_0325)
// STRING_TOKEN(STR_PEG0_LINK_WIDTH_HELP) STRING_TOKEN(STR_UNUSED_0327) STRING_TOKEN(STR_UNUSED_0328) STRING_TOKEN(STR_UNUSED_0329)
// STRING_TOKEN(STR_UNUSED_0330) STRING_TOKEN(STR_UNUSED_0331) STRING_TOKEN(STR_UNUSED_0332) STRING_TOKEN(STR_PEG0_POWER_DOWN_UNUSED_LANES_HELP)
// STRING_TOKEN(STR_UNUSED_0334) STRING_TOKEN(STR_UNUSED_0335) STRING_TOKEN(STR_UNUSED_0336) STRING_TOKEN(STR_PEG0_GEN3_EQ_PHASE2_HELP)
// STRING_TOKEN(STR_UNUSED_0338) STRING_TOKEN(STR_UNUSED_0339) STRING_TOKEN(STR_UNUSED_0340) STRING_TOKEN(STR_UNUSED_0341)
// STRING_TOKEN(STR_PEG0_GEN3_EQ_PHASE3_HELP) STRING_TOKEN(STR_UNUSED_0343) STRING_TOKEN(STR_UNUSED_0344) STRING_TOKEN(STR_UNUSED_0345)
// STRING_TOKEN(STR_UNUSED_0346) STRING_TOKEN(STR_UNUSED_0347) STRING_TOKEN(STR_UNUSED_0348) STRING_TOKEN(STR_PEG_GEN3_EQ_PHASE1_PRESETS_HELP)
// STRING_TOKEN(STR_UNUSED_0350) STRING_TOKEN(STR_UNUSED_0351) STRING_TOKEN(STR_UNUSED_0352) STRING_TOKEN(STR_PEG_DISABLE_SSC_HELP)
// STRING_TOKEN(STR_UNUSED_0354) STRING_TOKEN(STR_UNUSED_0355) STRING_TOKEN(STR_UNUSED_0356) STRING_TOKEN(STR_DMI_LINK_ASPM_SA_HELP)
// STRING_TOKEN(STR_UNUSED_0358) STRING_TOKEN(STR_UNUSED_0359) STRING_TOKEN(STR_PRMRR_SIZE_HELP) STRING_TOKEN(STR_UNUSED_0361)
// STRING_TOKEN(STR_UNUSED_0362) STRING_TOKEN(STR_UNUSED_0363) STRING_TOKEN(STR_UNUSED_0364) STRING_TOKEN(STR_PACKAGE_C_STATE_LIMIT_HELP)
// STRING_TOKEN(STR_UNUSED_0366) STRING_TOKEN(STR_UNUSED_0367) STRING_TOKEN(STR_UNUSED_0368) STRING_TOKEN(STR_UNUSED_0369)
// STRING_TOKEN(STR_UNUSED_0370) STRING_TOKEN(STR_UNUSED_0371) STRING_TOKEN(STR_UNUSED_0372) STRING_TOKEN(STR_UNUSED_0373)
// STRING_TOKEN(STR_UNUSED_0374) STRING_TOKEN(STR_UNUSED_0375) STRING_TOKEN(STR_UNUSED_0376) STRING_TOKEN(STR_UNUSED_0377)
// STRING_TOKEN(STR_UNUSED_0378) STRING_TOKEN(STR_UNUSED_0379) STRING_TOKEN(STR_UNUSED_0380) STRING_TOKEN(STR_UNUSED_0381)
// STRING_TOKEN(STR_UNUSED_0382) STRING_TOKEN(STR_UNUSED_0383) STRING_TOKEN(STR_UNUSED_0384) STRING_TOKEN(STR_UNUSED_0385)
// STRING_TOKEN(STR_UNUSED_0386) STRING_TOKEN(STR_UNUSED_0387) STRING_TOKEN(STR_UNUSED_0388) STRING_TOKEN(STR_UNUSED_0389)
// STRING_TOKEN(STR_UNUSED_0390) STRING_TOKEN(STR_UNUSED_0391) STRING_TOKEN(STR_UNUSED_0392) STRING_TOKEN(STR_UNUSED_0393)
// STRING_TOKEN(STR_UNUSED_0394) STRING_TOKEN(STR_UNUSED_0395) STRING_TOKEN(STR_UNUSED_0396) STRING_TOKEN(STR_UNUSED_0397)
// STRING_TOKEN(STR_UNUSED_0398) STRING_TOKEN(STR_UNUSED_0399) STRING_TOKEN(STR_UNUSED_0400) STRING_TOKEN(STR_UNUSED_0401)
// STRING_TOKEN(STR_UNUSED_0402) STRING_TOKEN(STR_UNUSED_0403) STRING_TOKEN(STR_UNUSED_0404) STRING_TOKEN(STR_UNUSED_0405)
// STRING_TOKEN(STR_UNUSED_0406) STRING_TOKEN(STR_UNUSED_0407) STRING_TOKEN(STR_UNUSED_0408) STRING_TOKEN(STR_UNUSED_0409)
// STRING_TOKEN(STR_UNUSED_0410) STRING_TOKEN(STR_UNUSED_0411) STRING_TOKEN(STR_UNUSED_0412) STRING_TOKEN(STR_UNUSED_0413)
// STRING_TOKEN(STR_UNUSED_0414) STRING_TOKEN(STR_UNUSED_0415) STRING_TOKEN(STR_UNUSED_0416) STRING_TOKEN(STR_UNUSED_0417)
// STRING_TOKEN(STR_UNUSED_0418) STRING_TOKEN(STR_UNUSED_0419) STRING_TOKEN(STR_UNUSED_0420) STRING_TOKEN(STR_UNUSED_0421)
// STRING_TOKEN(STR_DMI_LINK_ASPM_HELP) STRING_TOKEN(STR_UNUSED_0423) STRING_TOKEN(STR_UNUSED_0424) STRING_TOKEN(STR_UNUSED_0425)
// STRING_TOKEN(STR_UNUSED_0426) STRING_TOKEN(STR_UNUSED_0427) STRING_TOKEN(STR_UNUSED_0428) STRING_TOKEN(STR_UNUSED_0429)
// STRING_TOKEN(STR_UNUSED_0430) STRING_TOKEN(STR_UNUSED_0431) STRING_TOKEN(STR_UNUSED_0432) STRING_TOKEN(STR_UNUSED_0433)
// STRING_TOKEN(STR_UNUSED_0434) STRING_TOKEN(STR_UNUSED_0435) STRING_TOKEN(STR_UNUSED_0436) STRING_TOKEN(STR_UNUSED_0437)
// STRING_TOKEN(STR_UNUSED_0438) STRING_TOKEN(STR_UNUSED_0439) STRING_TOKEN(STR_UNUSED_0440) STRING_TOKEN(STR_POWER_ON_DAYS_HELP)
// STRING_TOKEN(STR_UNUSED_0442) STRING_TOKEN(STR_POWER_ON_HOUR_HELP) STRING_TOKEN(STR_UNUSED_0444) STRING_TOKEN(STR_POWER_ON_MINUTE_HELP)
// STRING_TOKEN(STR_UNUSED_0446) STRING_TOKEN(STR_UNUSED_0447) STRING_TOKEN(STR_UNUSED_0448) STRING_TOKEN(STR_UNUSED_0449)
// STRING_TOKEN(STR_UNUSED_0450) STRING_TOKEN(STR_UNUSED_0451) STRING_TOKEN(STR_UNUSED_0452) STRING_TOKEN(STR_UNUSED_0453)
// STRING_TOKEN(STR_UNUSED_0454) STRING_TOKEN(STR_UNUSED_0455) STRING_TOKEN(STR_UNUSED_0456) STRING_TOKEN(STR_UNUSED_0457)
// STRING_TOKEN(STR_UNUSED_0458) STRING_TOKEN(STR_UNUSED_0459) STRING_TOKEN(STR_UNUSED_0460) STRING_TOKEN(STR_UNUSED_0461)
// STRING_TOKEN(STR_UNUSED_0462) STRING_TOKEN(STR_UNUSED_0463) STRING_TOKEN(STR_UNUSED_0464) STRING_TOKEN(STR_UNUSED_0465)
// STRING_TOKEN(STR_UNUSED_0466) STRING_TOKEN(STR_UNUSED_0467) STRING_TOKEN(STR_UNUSED_0468) STRING_TOKEN(STR_UNUSED_0469)
// STRING_TOKEN(STR_UNUSED_0470) STRING_TOKEN(STR_UNUSED_0471) STRING_TOKEN(STR_UNUSED_0472) STRING_TOKEN(STR_OPTION_ROM_POLICY_HELP)
// STRING_TOKEN(STR_UNUSED_0474) STRING_TOKEN(STR_UNUSED_0475) STRING_TOKEN(STR_UNUSED_0476) STRING_TOKEN(STR_UNUSED_0477)
// STRING_TOKEN(STR_UNUSED_0478) STRING_TOKEN(STR_UNUSED_0479) STRING_TOKEN(STR_UNUSED_0480) STRING_TOKEN(STR_UNUSED_0481)
// STRING_TOKEN(STR_UNUSED_0482) STRING_TOKEN(STR_GRAPHICS_CONFIGURATION_HELP) STRING_TOKEN(STR_UNUSED_0484) STRING_TOKEN(STR_SELECT_LANGUAGE)
// STRING_TOKEN(STR_LANGUAGE_ENGLISH) STRING_TOKEN(STR_LANGUAGE_GERMAN) STRING_TOKEN(STR_LANGUAGE_SPANISH) STRING_TOKEN(STR_LANGUAGE_ITALIAN)
// STRING_TOKEN(STR_LANGUAGE_FRENCH) STRING_TOKEN(STR_LANGUAGE_JAPANESE) STRING_TOKEN(STR_LANGUAGE_PORTUGUESE) STRING_TOKEN(STR_LANGUAGE_DANISH)
// STRING_TOKEN(STR_LANGUAGE_SWEDISH) STRING_TOKEN(STR_LANGUAGE_DUTCH) STRING_TOKEN(STR_LANGUAGE_NORWEGIAN) STRING_TOKEN(STR_LANGUAGE_FINNISH)
// STRING_TOKEN(STR_LANGUAGE_SIMPLIFIED_CHINESE) STRING_TOKEN(STR_LANGUAGE_TRADITIONAL_CHINESE) STRING_TOKEN(STR_UNUSED_0500) STRING_TOKEN(STR_UNUSED_0501)
// STRING_TOKEN(STR_UNUSED_0502) STRING_TOKEN(STR_UNUSED_0503) STRING_TOKEN(STR_UNUSED_0504) STRING_TOKEN(STR_UNUSED_0505)
// STRING_TOKEN(STR_UNUSED_0506) STRING_TOKEN(STR_SECURE_BOOT_KEY_MANAGEMENT) STRING_TOKEN(STR_UNUSED_0508) STRING_TOKEN(STR_UNUSED_0509)
// STRING_TOKEN(STR_UNUSED_0510) STRING_TOKEN(STR_SELECTION_DISABLES_SECURE_BOOT) STRING_TOKEN(STR_UNUSED_0512) STRING_TOKEN(STR_UNUSED_0513)
// STRING_TOKEN(STR_UNUSED_0514) STRING_TOKEN(STR_UNUSED_0515) STRING_TOKEN(STR_UNUSED_0516) STRING_TOKEN(STR_UNUSED_0517)
// STRING_TOKEN(STR_UNUSED_0518) STRING_TOKEN(STR_UNUSED_0519) STRING_TOKEN(STR_UNUSED_0520) STRING_TOKEN(STR_UNUSED_0521)
// STRING_TOKEN(STR_UNUSED_0522) STRING_TOKEN(STR_UNUSED_0523) STRING_TOKEN(STR_UNUSED_0524) STRING_TOKEN(STR_UNUSED_0525)
// STRING_TOKEN(STR_UNUSED_0526) STRING_TOKEN(STR_UNUSED_0527) STRING_TOKEN(STR_UNUSED_0528) STRING_TOKEN(STR_UNUSED_0529)
// STRING_TOKEN(STR_UNUSED_0530) STRING_TOKEN(STR_UNUSED_0531) STRING_TOKEN(STR_UNUSED_0532) STRING_TOKEN(STR_DEVICE_GUARD_HELP)
// STRING_TOKEN(STR_DEVICE_GUARD_REQUIREMENTS) STRING_TOKEN(STR_MS_UEFI_CA_NOT_READY) STRING_TOKEN(STR_CHECK_VIDEO_FOR_DEVICE_GUARD) STRING_TOKEN(STR_UNUSED_0537)
// STRING_TOKEN(STR_ADMIN_PASSWORD_HELP) STRING_TOKEN(STR_TPM_DEVICE_HELP) STRING_TOKEN(STR_TPM_STATE_HELP) STRING_TOKEN(STR_CURRENT_SETTING)
// STRING_TOKEN(STR_CLEAR_SETTING_HINT) STRING_TOKEN(STR_UNUSED_0543) STRING_TOKEN(STR_UNUSED_0544) STRING_TOKEN(STR_UNUSED_0545)
// STRING_TOKEN(STR_INVALID_FEATURE_BYTE) STRING_TOKEN(STR_UNUSED_0547) STRING_TOKEN(STR_UNUSED_0548) STRING_TOKEN(STR_UNUSED_0549)
// STRING_TOKEN(STR_BIOS_UPDATE_PREFERENCES_HELP) STRING_TOKEN(STR_UNUSED_0551) STRING_TOKEN(STR_UNUSED_0552) STRING_TOKEN(STR_CHECK_BIOS_UPDATES_HELP)
// STRING_TOKEN(STR_UNUSED_0554) STRING_TOKEN(STR_ALLOW_NETWORK_UPDATE_HELP) STRING_TOKEN(STR_UNUSED_0556) STRING_TOKEN(STR_BIOS_SOURCE_HELP)
// STRING_TOKEN(STR_UNUSED_0558) STRING_TOKEN(STR_UNUSED_0559) STRING_TOKEN(STR_UNUSED_0560) STRING_TOKEN(STR_EDIT_CUSTOM_URL_HELP)
// STRING_TOKEN(STR_UNUSED_0562) STRING_TOKEN(STR_UPDATE_FREQUENCY_HELP) STRING_TOKEN(STR_UNUSED_0564) STRING_TOKEN(STR_UNUSED_0565)
// STRING_TOKEN(STR_UNUSED_0566) STRING_TOKEN(STR_UNUSED_0567) STRING_TOKEN(STR_AUTOMATIC_UPDATE_HELP) STRING_TOKEN(STR_UNUSED_0569)
// STRING_TOKEN(STR_UNUSED_0570) STRING_TOKEN(STR_UNUSED_0571) STRING_TOKEN(STR_UNUSED_0572) STRING_TOKEN(STR_UNUSED_0573)
// STRING_TOKEN(STR_CHECK_ON_NEXT_REBOOT_HELP) STRING_TOKEN(STR_UNUSED_0575) STRING_TOKEN(STR_UNUSED_0576) STRING_TOKEN(STR_UNUSED_0577)
// STRING_TOKEN(STR_UNUSED_0578) STRING_TOKEN(STR_UNUSED_0579) STRING_TOKEN(STR_UNUSED_0580) STRING_TOKEN(STR_UNUSED_0581)
// STRING_TOKEN(STR_UNUSED_0582) STRING_TOKEN(STR_NETWORK_CONFIGURATION_HELP) STRING_TOKEN(STR_UNUSED_0584) STRING_TOKEN(STR_PROXY_SERVER_HELP)
// STRING_TOKEN(STR_UNUSED_0586) STRING_TOKEN(STR_EDIT_PROXY_SERVER_HELP) STRING_TOKEN(STR_UNUSED_0588) STRING_TOKEN(STR_UNUSED_0589)
// STRING_TOKEN(STR_UNUSED_0590) STRING_TOKEN(STR_DNS_CONFIGURATION_HELP) STRING_TOKEN(STR_UNUSED_0592) STRING_TOKEN(STR_DNS_ADDRESSES_HELP)
// STRING_TOKEN(STR_UNUSED_0594) STRING_TOKEN(STR_UNUSED_0595) STRING_TOKEN(STR_UNUSED_0596) STRING_TOKEN(STR_IPV4_CONFIGURATION_HELP)
// STRING_TOKEN(STR_UNUSED_0598) STRING_TOKEN(STR_UNUSED_0599) STRING_TOKEN(STR_IPV4_SUBNET_MASK_HELP) STRING_TOKEN(STR_UNUSED_0601)
// STRING_TOKEN(STR_IPV4_GATEWAY_HELP) STRING_TOKEN(STR_UNUSED_0603) STRING_TOKEN(STR_DATA_TRANSFER_TIMEOUT_HELP) STRING_TOKEN(STR_UNUSED_0605)
// STRING_TOKEN(STR_FORCE_HTTP_NO_CACHE_HELP) STRING_TOKEN(STR_UNUSED_0607) STRING_TOKEN(STR_TEST_NETWORK_CONNECTION_HELP) STRING_TOKEN(STR_USB_TYPE_C_VERSIONS)
// STRING_TOKEN(STR_USB_TYPE_C_VERSION_PROMPT) STRING_TOKEN(STR_USB_TYPE_C_VERSION_1_VALUE) STRING_TOKEN(STR_USB_TYPE_C_VERSION_2_VALUE) STRING_TOKEN(STR_USB_TYPE_C_VERSION_3_VALUE)
// STRING_TOKEN(STR_USB_TYPE_C_VERSION_4_VALUE) STRING_TOKEN(STR_USB_TYPE_C_VERSION_5_VALUE) STRING_TOKEN(STR_USB_TYPE_C_VERSION_6_VALUE) STRING_TOKEN(STR_UNUSED_0617)
// STRING_TOKEN(STR_UNUSED_0618) STRING_TOKEN(STR_UNUSED_0619) STRING_TOKEN(STR_PRODUCT_NAME_VALUE) STRING_TOKEN(STR_BUILD_ID)
// STRING_TOKEN(STR_BUILD_ID_VALUE) STRING_TOKEN(STR_PRODUCT_FAMILY_PROMPT) STRING_TOKEN(STR_PRODUCT_FAMILY_VALUE) STRING_TOKEN(STR_SYSTEM_BOARD_ID)
// STRING_TOKEN(STR_SYSTEM_BOARD_ID_VALUE) STRING_TOKEN(STR_SYSTEM_BOARD_CT_NUMBER) STRING_TOKEN(STR_SYSTEM_BOARD_CT_NUMBER_VALUE) STRING_TOKEN(STR_SKU_NUMBER)
// STRING_TOKEN(STR_SKU_NUMBER_VALUE) STRING_TOKEN(STR_UNUSED_0631) STRING_TOKEN(STR_BASE_SERIAL_NUMBER_VALUE) STRING_TOKEN(STR_UNUSED_0633)
// STRING_TOKEN(STR_BASE_SKU_NUMBER_VALUE) STRING_TOKEN(STR_UNUSED_0635) STRING_TOKEN(STR_BASE_KBC_VERSION_VALUE) STRING_TOKEN(STR_BORN_ON_DATE_PROMPT)
// STRING_TOKEN(STR_BORN_ON_DATE_VALUE) STRING_TOKEN(STR_PROCESSOR_1_VALUE) STRING_TOKEN(STR_PROCESSOR_2_VALUE) STRING_TOKEN(STR_PROCESSOR_SPEED_PROMPT)
// STRING_TOKEN(STR_PROCESSOR_1_SPEED_VALUE) STRING_TOKEN(STR_PROCESSOR_2_SPEED_VALUE) STRING_TOKEN(STR_MEMORY_SIZE_VALUE) STRING_TOKEN(STR_SYSTEM_BIOS_VALUE)
// STRING_TOKEN(STR_SERIAL_NUMBER_VALUE) STRING_TOKEN(STR_UUID_VALUE) STRING_TOKEN(STR_CHASSIS_ASSET_TAG_1_VALUE) STRING_TOKEN(STR_CHASSIS_ASSET_TAG_2_VALUE)
// STRING_TOKEN(STR_ASSET_TRACKING_NUMBER_1_VALUE) STRING_TOKEN(STR_ASSET_TRACKING_NUMBER_2_VALUE) STRING_TOKEN(STR_VIDEO_BIOS_VERSION_VALUE) STRING_TOKEN(STR_EC_FIRMWARE_VERSION_VALUE)
// STRING_TOKEN(STR_SUPER_IO_FIRMWARE_VERSION_VALUE) STRING_TOKEN(STR_PRIMARY_BATTERY_SERIAL) STRING_TOKEN(STR_PRIMARY_BATTERY_SERIAL_VALUE) STRING_TOKEN(STR_SECONDARY_BATTERY_SERIAL)
// STRING_TOKEN(STR_SECONDARY_BATTERY_SERIAL_VALUE) STRING_TOKEN(STR_SYSTEM_INFO_659_VALUE) STRING_TOKEN(STR_SYSTEM_INFO_660_VALUE) STRING_TOKEN(STR_SYSTEM_INFO_661_VALUE)
// STRING_TOKEN(STR_SYSTEM_INFO_662_VALUE) STRING_TOKEN(STR_SYSTEM_BIOS_PROMPT) STRING_TOKEN(STR_VIDEO_BIOS_VERSION) STRING_TOKEN(STR_EC_FIRMWARE_VERSION)
// STRING_TOKEN(STR_SUPER_IO_FIRMWARE_VERSION) STRING_TOKEN(STR_PRODUCT_NAME) STRING_TOKEN(STR_PANEL_TYPE) STRING_TOKEN(STR_PANEL_TYPE_VALUE)
// STRING_TOKEN(STR_PANEL_SERIAL_NUMBER) STRING_TOKEN(STR_PANEL_SERIAL_NUMBER_VALUE) STRING_TOKEN(STR_PROCESSOR_TYPE) STRING_TOKEN(STR_PROCESSOR_1_PROMPT)
// STRING_TOKEN(STR_PROCESSOR_2_PROMPT) STRING_TOKEN(STR_MEMORY_SIZE_PROMPT) STRING_TOKEN(STR_SERIAL_NUMBER) STRING_TOKEN(STR_UUID_PROMPT)
// STRING_TOKEN(STR_UNUSED_0678) STRING_TOKEN(STR_UNUSED_0679) STRING_TOKEN(STR_UNUSED_0680) STRING_TOKEN(STR_UNUSED_0681)
// STRING_TOKEN(STR_UNUSED_0682) STRING_TOKEN(STR_UNUSED_0683) STRING_TOKEN(STR_UNUSED_0684) STRING_TOKEN(STR_CURRENT_BIOS_VERSION_PROMPT)
// STRING_TOKEN(STR_CURRENT_BIOS_VERSION_VALUE) STRING_TOKEN(STR_CURRENT_BIOS_DATE_PROMPT) STRING_TOKEN(STR_CURRENT_BIOS_DATE_VALUE) STRING_TOKEN(STR_BIOS_INSTALL_DATE_PROMPT)
// STRING_TOKEN(STR_BIOS_INSTALL_DATE_VALUE) STRING_TOKEN(STR_LAST_UPDATE_CHECK_PROMPT) STRING_TOKEN(STR_LAST_UPDATE_CHECK_VALUE) STRING_TOKEN(STR_UNUSED_0693)
// STRING_TOKEN(STR_UNUSED_0694) STRING_TOKEN(STR_MEMORY_1_SLOT_1_VALUE) STRING_TOKEN(STR_MEMORY_1_SLOT_1) STRING_TOKEN(STR_MEMORY_1_SLOT_2_VALUE)
// STRING_TOKEN(STR_MEMORY_1_SLOT_2) STRING_TOKEN(STR_MEMORY_1_SLOT_3_VALUE) STRING_TOKEN(STR_MEMORY_1_SLOT_3) STRING_TOKEN(STR_MEMORY_1_SLOT_4_VALUE)
// STRING_TOKEN(STR_MEMORY_1_SLOT_4) STRING_TOKEN(STR_MEMORY_1_SLOT_5_VALUE) STRING_TOKEN(STR_MEMORY_1_SLOT_5) STRING_TOKEN(STR_MEMORY_1_SLOT_6_VALUE)
// STRING_TOKEN(STR_MEMORY_1_SLOT_6) STRING_TOKEN(STR_MEMORY_1_SLOT_7_VALUE) STRING_TOKEN(STR_MEMORY_1_SLOT_7) STRING_TOKEN(STR_MEMORY_1_SLOT_8_VALUE)
// STRING_TOKEN(STR_MEMORY_1_SLOT_8) STRING_TOKEN(STR_MEMORY_2_SLOT_1_VALUE) STRING_TOKEN(STR_MEMORY_2_SLOT_1) STRING_TOKEN(STR_MEMORY_2_SLOT_2_VALUE)
// STRING_TOKEN(STR_MEMORY_2_SLOT_2) STRING_TOKEN(STR_MEMORY_2_SLOT_3_VALUE) STRING_TOKEN(STR_MEMORY_2_SLOT_3) STRING_TOKEN(STR_MEMORY_2_SLOT_4_VALUE)
// STRING_TOKEN(STR_MEMORY_2_SLOT_4) STRING_TOKEN(STR_MEMORY_2_SLOT_5_VALUE) STRING_TOKEN(STR_MEMORY_2_SLOT_5) STRING_TOKEN(STR_MEMORY_2_SLOT_6_VALUE)
// STRING_TOKEN(STR_MEMORY_2_SLOT_6) STRING_TOKEN(STR_MEMORY_2_SLOT_7_VALUE) STRING_TOKEN(STR_MEMORY_2_SLOT_7) STRING_TOKEN(STR_MEMORY_2_SLOT_8_VALUE)
// STRING_TOKEN(STR_MEMORY_2_SLOT_8) STRING_TOKEN(STR_FEATURE_BYTE) STRING_TOKEN(STR_FEATURE_BYTE_1_VALUE) STRING_TOKEN(STR_FEATURE_BYTE_2_VALUE)
// STRING_TOKEN(STR_FEATURE_BYTE_3_VALUE) STRING_TOKEN(STR_FEATURE_BYTE_4_VALUE) STRING_TOKEN(STR_FEATURE_BYTE_5_VALUE) STRING_TOKEN(STR_UNUSED_0733)
// STRING_TOKEN(STR_UNUSED_0734) STRING_TOKEN(STR_UNUSED_0735) STRING_TOKEN(STR_UNUSED_0736) STRING_TOKEN(STR_UNUSED_0737)
// STRING_TOKEN(STR_CACHE_SIZE) STRING_TOKEN(STR_PROCESSOR_1_CACHE_VALUE) STRING_TOKEN(STR_PROCESSOR_2_CACHE_VALUE) STRING_TOKEN(STR_MICROCODE_REVISION)
// STRING_TOKEN(STR_PROCESSOR_1_MICROCODE_VALUE) STRING_TOKEN(STR_PROCESSOR_2_MICROCODE_VALUE) STRING_TOKEN(STR_PROCESSOR_STEPPING) STRING_TOKEN(STR_PROCESSOR_1_STEPPING_VALUE)
// STRING_TOKEN(STR_PROCESSOR_2_STEPPING_VALUE) STRING_TOKEN(STR_MEMORY_SPEED) STRING_TOKEN(STR_MEMORY_SPEED_VALUE) STRING_TOKEN(STR_ME_FIRMWARE_VERSION)
// STRING_TOKEN(STR_ME_FIRMWARE_VERSION_VALUE) STRING_TOKEN(STR_UNUSED_0751) STRING_TOKEN(STR_MAC_ADDRESS_1) STRING_TOKEN(STR_MAC_ADDRESS_1_VALUE)
// STRING_TOKEN(STR_MAC_ADDRESS_2) STRING_TOKEN(STR_MAC_ADDRESS_2_VALUE) STRING_TOKEN(STR_UNUSED_0756) STRING_TOKEN(STR_UNUSED_0757)
// STRING_TOKEN(STR_UNUSED_0758) STRING_TOKEN(STR_UNUSED_0759) STRING_TOKEN(STR_UNUSED_0760) STRING_TOKEN(STR_UNUSED_0761)
// STRING_TOKEN(STR_UNUSED_0762) STRING_TOKEN(STR_UNUSED_0763) STRING_TOKEN(STR_UNUSED_0764) STRING_TOKEN(STR_UNUSED_0765)
// STRING_TOKEN(STR_UNUSED_0766) STRING_TOKEN(STR_ASSET_TRACKING_NUMBER) STRING_TOKEN(STR_OWNERSHIP_TAG) STRING_TOKEN(STR_PRODUCT_FAMILY)
// STRING_TOKEN(STR_UNUSED_0770) STRING_TOKEN(STR_UNUSED_0771) STRING_TOKEN(STR_UNUSED_0772) STRING_TOKEN(STR_UNUSED_0773)
// STRING_TOKEN(STR_REFERENCE_CODE_REVISION) STRING_TOKEN(STR_REFERENCE_CODE_REVISION_VALUE) STRING_TOKEN(STR_UNUSED_0776) STRING_TOKEN(STR_UNUSED_0777)
// STRING_TOKEN(STR_UNUSED_0778) STRING_TOKEN(STR_ADMIN_PASSWORD) STRING_TOKEN(STR_POWER_ON_PASSWORD) STRING_TOKEN(STR_UNUSED_0781)
// STRING_TOKEN(STR_CHANGE_ADMIN_PASSWORD) STRING_TOKEN(STR_UNUSED_0783) STRING_TOKEN(STR_CHANGE_POWER_ON_PASSWORD) STRING_TOKEN(STR_ENTER_ADMIN_PASSWORD)
// STRING_TOKEN(STR_ENTER_POWER_ON_PASSWORD) STRING_TOKEN(STR_CONFIRM_PASSWORD) STRING_TOKEN(STR_PASSWORDS_DIFFER) STRING_TOKEN(STR_PASSWORD_EMPTY)
// STRING_TOKEN(STR_OK) STRING_TOKEN(STR_ENTER_OLD_PASSWORD) STRING_TOKEN(STR_ENTER_NEW_PASSWORD) STRING_TOKEN(STR_INVALID_PASSWORD)
// STRING_TOKEN(STR_POLICY_NOT_MET) STRING_TOKEN(STR_POLICY_CRITERIA) STRING_TOKEN(STR_POLICY_MIN_LENGTH) STRING_TOKEN(STR_POLICY_NO_SPACES)
// STRING_TOKEN(STR_UNUSED_0798) STRING_TOKEN(STR_UNUSED_0799) STRING_TOKEN(STR_UNUSED_0800) STRING_TOKEN(STR_UNUSED_0801)
// STRING_TOKEN(STR_UNUSED_0802) STRING_TOKEN(STR_UNUSED_0803) STRING_TOKEN(STR_UNUSED_0804) STRING_TOKEN(STR_UNUSED_0805)
// STRING_TOKEN(STR_UNUSED_0806) STRING_TOKEN(STR_UNUSED_0807) STRING_TOKEN(STR_UNUSED_0808) STRING_TOKEN(STR_TXT_REQUIREMENT)
// STRING_TOKEN(STR_UNUSED_0810) STRING_TOKEN(STR_SGX_HELP) STRING_TOKEN(STR_UNUSED_0812) STRING_TOKEN(STR_UNUSED_0813)
// STRING_TOKEN(STR_UNUSED_0814) STRING_TOKEN(STR_UNUSED_0815) STRING_TOKEN(STR_UNUSED_0816) STRING_TOKEN(STR_UNUSED_0817)
// STRING_TOKEN(STR_UNUSED_0818) STRING_TOKEN(STR_UNUSED_0819) STRING_TOKEN(STR_UNUSED_0820) STRING_TOKEN(STR_UNUSED_0821)
// STRING_TOKEN(STR_UNUSED_0822) STRING_TOKEN(STR_UNUSED_0823) STRING_TOKEN(STR_UNUSED_0824) STRING_TOKEN(STR_PERSISTENCE_STATE)
// STRING_TOKEN(STR_PERSISTENCE_DISABLED_YES) STRING_TOKEN(STR_PERSISTENCE_DISABLED_NO) STRING_TOKEN(STR_PERSISTENCE_ACTIVE) STRING_TOKEN(STR_PERSISTENCE_INACTIVE)
// STRING_TOKEN(STR_UNUSED_0830) STRING_TOKEN(STR_UNUSED_0831) STRING_TOKEN(STR_UNUSED_0832) STRING_TOKEN(STR_UNUSED_0833)
// STRING_TOKEN(STR_UNUSED_0834) STRING_TOKEN(STR_SET_VEYRA_MASTER_HELP) STRING_TOKEN(STR_UNUSED_0836) STRING_TOKEN(STR_CHANGE_VEYRA_MASTER_HELP)
// STRING_TOKEN(STR_UNUSED_0838) STRING_TOKEN(STR_ENABLE_VEYRA_HELP) STRING_TOKEN(STR_UNUSED_0840) STRING_TOKEN(STR_CHANGE_VEYRA_USER_HELP)
// STRING_TOKEN(STR_UNUSED_0842) STRING_TOKEN(STR_DISABLE_VEYRA_HELP) STRING_TOKEN(STR_UNUSED_0844) STRING_TOKEN(STR_VEYRA_STATE_LOCKED)
// STRING_TOKEN(STR_VEYRA_CYCLE_POWER) STRING_TOKEN(STR_UNUSED_0847) STRING_TOKEN(STR_UNUSED_0848) STRING_TOKEN(STR_UNUSED_0849)
// STRING_TOKEN(STR_AUTOMATIC_VEYRA_HELP) STRING_TOKEN(STR_AUTOMATIC_VEYRA_NEEDS_ADMIN) STRING_TOKEN(STR_AUTO_VEYRA_OTHER_SYSTEM) STRING_TOKEN(STR_AUTO_VEYRA_ENABLE_HERE)
// STRING_TOKEN(STR_AUTO_VEYRA_MASTER_MATCH) STRING_TOKEN(STR_VEYRA_PASSWORDS_LOCKED_1) STRING_TOKEN(STR_VEYRA_PASSWORDS_LOCKED_2) STRING_TOKEN(STR_AUTO_VEYRA_REGULAR_ENABLED)
// STRING_TOKEN(STR_AUTO_VEYRA_OTHER_SYSTEM_2) STRING_TOKEN(STR_AUTO_VEYRA_DEFINE_ADMIN) STRING_TOKEN(STR_UNUSED_0860) STRING_TOKEN(STR_MBR_SAVE_RESTORE_HELP)
// STRING_TOKEN(STR_UNUSED_0862) STRING_TOKEN(STR_UNUSED_0863) STRING_TOKEN(STR_GPT_SAVE_RESTORE_HELP) STRING_TOKEN(STR_UNUSED_0865)
// STRING_TOKEN(STR_UNUSED_0866) STRING_TOKEN(STR_UNUSED_0867) STRING_TOKEN(STR_UNUSED_0868) STRING_TOKEN(STR_UNUSED_0869)
// STRING_TOKEN(STR_UNUSED_0870) STRING_TOKEN(STR_UNUSED_0871) STRING_TOKEN(STR_UNUSED_0872) STRING_TOKEN(STR_UNUSED_0873)
// STRING_TOKEN(STR_UNUSED_0874) STRING_TOKEN(STR_UNUSED_0875) STRING_TOKEN(STR_UNUSED_0876) STRING_TOKEN(STR_UNUSED_0877)
// STRING_TOKEN(STR_UNUSED_0878) STRING_TOKEN(STR_UNUSED_0879) STRING_TOKEN(STR_UNUSED_0880) STRING_TOKEN(STR_UNUSED_0881)
// STRING_TOKEN(STR_UNUSED_0882) STRING_TOKEN(STR_UNUSED_0883) STRING_TOKEN(STR_UNUSED_0884) STRING_TOKEN(STR_UNUSED_0885)
// STRING_TOKEN(STR_UNUSED_0886) STRING_TOKEN(STR_UNUSED_0887) STRING_TOKEN(STR_UNUSED_0888) STRING_TOKEN(STR_PPI_HELP)
// STRING_TOKEN(STR_UNUSED_0890) STRING_TOKEN(STR_UNUSED_0891) STRING_TOKEN(STR_UNUSED_0892) STRING_TOKEN(STR_UNUSED_0893)
// STRING_TOKEN(STR_UNUSED_0894) STRING_TOKEN(STR_UNUSED_0895) STRING_TOKEN(STR_UNUSED_0896) STRING_TOKEN(STR_UNUSED_0897)
// STRING_TOKEN(STR_UNUSED_0898) STRING_TOKEN(STR_UNUSED_0899) STRING_TOKEN(STR_UNUSED_0900) STRING_TOKEN(STR_UNUSED_0901)
// STRING_TOKEN(STR_UNUSED_0902) STRING_TOKEN(STR_UNUSED_0903) STRING_TOKEN(STR_UNUSED_0904) STRING_TOKEN(STR_PASSWORD_POLICIES)
// STRING_TOKEN(STR_POLICY_SYMBOL) STRING_TOKEN(STR_POLICY_NUMBER) STRING_TOKEN(STR_POLICY_UPPER_CASE) STRING_TOKEN(STR_POLICY_LOWER_CASE)
// STRING_TOKEN(STR_UNUSED_0910) STRING_TOKEN(STR_UNUSED_0911) STRING_TOKEN(STR_UNUSED_0912) STRING_TOKEN(STR_UNUSED_0913)
// STRING_TOKEN(STR_UNUSED_0914) STRING_TOKEN(STR_UNUSED_0915) STRING_TOKEN(STR_CLEAR_PASSWORD_JUMPER_HELP) STRING_TOKEN(STR_UNUSED_0917)
// STRING_TOKEN(STR_UNUSED_0918) STRING_TOKEN(STR_UNUSED_0919) STRING_TOKEN(STR_UNUSED_0920) STRING_TOKEN(STR_TPM_SPEC_VERSION)
// STRING_TOKEN(STR_TPM_SPEC_VERSION_VALUE) STRING_TOKEN(STR_UNUSED_0923) STRING_TOKEN(STR_UNUSED_0924) STRING_TOKEN(STR_UNUSED_0925)
// STRING_TOKEN(STR_UNUSED_0926) STRING_TOKEN(STR_UNUSED_0927) STRING_TOKEN(STR_UNUSED_0928) STRING_TOKEN(STR_UNUSED_0929)
// STRING_TOKEN(STR_JUMPER_REMOVED) STRING_TOKEN(STR_JUMPER_REPLACE) STRING_TOKEN(STR_JUMPER_BLANK) STRING_TOKEN(STR_JUMPER_ERROR)
// STRING_TOKEN(STR_CONFIRM) STRING_TOKEN(STR_UNUSED_0935) STRING_TOKEN(STR_UNUSED_0936) STRING_TOKEN(STR_UNUSED_0937)
// STRING_TOKEN(STR_PORT_OPTIONS_HELP) STRING_TOKEN(STR_UNUSED_0939) STRING_TOKEN(STR_UNUSED_0940) STRING_TOKEN(STR_UNUSED_0941)
// STRING_TOKEN(STR_UNUSED_0942) STRING_TOKEN(STR_UNUSED_0943) STRING_TOKEN(STR_UNUSED_0944) STRING_TOKEN(STR_UNUSED_0945)
// STRING_TOKEN(STR_OPTION_ROM_MANAGEMENT)
