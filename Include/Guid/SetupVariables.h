/** @file
  Setup variable catalogue: every UEFI variable that the setup form sets
  declare as a buffer varstore, or that the setup pages driver reads or
  writes, with its vendor GUID, its layout (whose size is the variable's
  size) and its varstore id.

  The header is read by the C/C++ compilers and by VfrCompile's
  preprocessor. For each variable <Name> it defines
    QZ_SETUP_STORE_<Name>  the layout (the varstore type of the forms),
    QZ_GUID_<Name>         the vendor GUID,
    QZ_VARID_<Name>        the varstore id (0 for a variable that no form
                           declares),
  and QZ_SETUP_VARIABLES(_) applies _ to every <Name>. A form set declares a
  varstore with QZ_VARSTORE (<Name>).

  Multi-byte fields are little-endian and unaligned; texts are UTF-16
  without a byte-order mark, NUL-terminated within their field. Bytes named
  Data[] are owned by the drivers that write the variable; the forms name
  the bytes they bind.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_VARIABLES_H_
#define QZ_SETUP_VARIABLES_H_

//
// Vendor GUIDs of the setup variables.
//
#define QZ_PLATFORM_VARIABLE_GUID \
  { 0xFB3B9ECE, 0x4ABA, 0x4933, { 0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51 } }
#define QZ_MANUFACTURING_VARIABLE_GUID \
  { 0x20AB3EB1, 0x3C8F, 0x4A4C, { 0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97 } }
#define QZ_SYSTEM_DATA_VARIABLE_GUID \
  { 0x8C372886, 0xD814, 0x4E20, { 0xA7, 0xC9, 0x88, 0xF1, 0xA7, 0x62, 0x95, 0xFA } }
#define QZ_NETWORK_DNS_VARIABLE_GUID \
  { 0x6718CECF, 0xD788, 0x11E3, { 0xA2, 0x00, 0x78, 0xE7, 0xD1, 0xAF, 0x36, 0xD1 } }

//
// Attributes of the display and condition variables this driver writes:
// boot-service and runtime access, volatile.
//
#define QZ_SETUP_VOLATILE_ATTRIBUTES  0x00000006

#ifdef VFRCOMPILE
#define QZ_VARSTORE(Name) \
  varstore QZ_SETUP_STORE_##Name, varid = QZ_VARID_##Name, name = Name, guid = QZ_GUID_##Name;
#endif

#pragma pack(1)

// QZ_BootOptions: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 6
typedef struct {
  UINT8  NetworkBoot;
  UINT8  Reserved1;
  UINT8  FastBoot;  // mirrored into CMOS 0x6B bit 0
  UINT8  StartupDelay;
  UINT8  CdRomBoot;
  UINT8  UsbStorageBoot;
} QZ_SETUP_STORE_QZ_BootOptions;
#define QZ_GUID_QZ_BootOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_BootOptions  6

// PlatformSupport: QZ_PLATFORM_VARIABLE_GUID, 39 bytes, varstore id 10
typedef struct {
  UINT8  PrimaryBatteryPresent;  // 0 hides the primary battery serial number
  UINT8  SecondaryBatteryPresent;  // 0 hides the secondary battery serial number
  UINT8  Reserved2[5];  // always zero
  UINT8  MePresent;  // management engine present
  UINT8  PlatformInfo0;
  UINT8  PlatformInfo1;
  UINT8  Reserved10;  // always zero
  UINT8  PlatformInfo2;
  UINT8  PlatformInfo3;
  UINT8  Reserved13;  // always zero
  UINT8  PlatformInfo4;
  UINT8  PlatformInfo5;
  UINT8  EcFirmware;  // 0 hides the EC firmware version, 1 the Super I/O version
  UINT8  RaidSupported;  // 0 hides the RAID questions
  UINT8  SerialPortPresent[4];  // serial ports A..D
  UINT8  ParallelPortPresent[2];  // parallel ports A, B
  UINT8  TpmFormVisible;  // 0 hides the TPM form link
  UINT8  TpmChangeable;  // 0 grays TPM Device / TPM State once set
  UINT8  MacAddress2Present;
  UINT8  ClearPasswordJumperSupported;  // answer of the SMM platform query, selector 0
  UINT8  PlatformInfo20[3];
  UINT8  MacAddress1Present;
  UINT8  UsbBootHidden;  // refreshed at end of DXE; 1 hides USB boot and USB restriction
  UINT8  PlatformInfo25[3];
  UINT8  DustFilterPresent;
  UINT8  CdRomBootPresent;  // refreshed at end of DXE
  UINT8  PanelPresent;
} QZ_SETUP_STORE_PlatformSupport;
#define QZ_GUID_PlatformSupport  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PlatformSupport  10

// QzCpuFlags: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 13
typedef struct {
  UINT8  Processor1Present;
  UINT8  Processor2Present;
  UINT16 MemoryArray1Devices;
  UINT16 MemoryArray2Devices;
} QZ_SETUP_STORE_QzCpuFlags;
#define QZ_GUID_QzCpuFlags  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzCpuFlags  13

// SetupMiscMemFlags: QZ_PLATFORM_VARIABLE_GUID, 5 bytes, varstore id 14
typedef struct {
  UINT8  UserMayChange;
  UINT8  AdminPasswordSet;
  UINT8  PowerOnPasswordSet;
  UINT8  Reserved3;
  UINT8  FastBootLocked;
} QZ_SETUP_STORE_SetupMiscMemFlags;
#define QZ_GUID_SetupMiscMemFlags  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SetupMiscMemFlags  14

// FactoryConfig: QZ_MANUFACTURING_VARIABLE_GUID, 500 bytes, varstore id 18
typedef struct {
  UINT16 FeatureBytes[250];  // UTF-16, NUL-terminated
} QZ_SETUP_STORE_FactoryConfig;
#define QZ_GUID_FactoryConfig  QZ_MANUFACTURING_VARIABLE_GUID
#define QZ_VARID_FactoryConfig  18

// BuildId: QZ_MANUFACTURING_VARIABLE_GUID, 112 bytes, varstore id 19
typedef struct {
  UINT16 Text[56];  // UTF-16, 55 characters and terminator
} QZ_SETUP_STORE_BuildId;
#define QZ_GUID_BuildId  QZ_MANUFACTURING_VARIABLE_GUID
#define QZ_VARID_BuildId  19

// QZ_MUD: QZ_MANUFACTURING_VARIABLE_GUID, 390 bytes, varstore id 7
typedef struct {
  UINT16 SerialNumber[33];
  UINT16 SkuNumber[49];
  UINT16 ProductFamily[49];
  UINT16 SystemBoardCtNumber[15];
  UINT16 ProductName[41];
  UINT16 Reserved[8];
} QZ_SETUP_STORE_QZ_MUD;
#define QZ_GUID_QZ_MUD  QZ_MANUFACTURING_VARIABLE_GUID
#define QZ_VARID_QZ_MUD  7

// SecurtiyMemFlags: QZ_PLATFORM_VARIABLE_GUID, 9 bytes, varstore id 24
typedef struct {
  UINT8  TpmStateChangeable;
  UINT8  Reserved1;
  UINT8  LegacyAndSecureBoot;
  UINT8  ClearSecureBootKeys;
  UINT8  ImportCustomKeys;
  UINT8  ResetSecureBootKeys;
  UINT8  ClearKeysLocked;
  UINT8  SecurityState;  // from the security state service
  UINT8  SecureBootEnabled;
} QZ_SETUP_STORE_SecurtiyMemFlags;
#define QZ_GUID_SecurtiyMemFlags  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SecurtiyMemFlags  24

// SetupMemFlags: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 26
typedef struct {
  UINT8  AssetTagSecondLine;
  UINT8  FeatureByteLines;
  UINT8  AdvancedSystemInfo;  // 0 after entry: basic view
  UINT8  RaidMode;  // 1 when HddOptions.ControllerMode is 2
} QZ_SETUP_STORE_SetupMemFlags;
#define QZ_GUID_SetupMemFlags  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SetupMemFlags  26

// FactoryConfigFlags: QZ_MANUFACTURING_VARIABLE_GUID, 24 bytes, varstore id 11
typedef struct {
  UINT8  Reserved0[2];
  UINT8  PersistenceDisable;
  UINT8  Reserved3;
  UINT8  TpmHidden;  // 1 hides the TPM form link and TXT
  UINT8  Reserved5[9];
  UINT8  NetworkUpdateHidden;
  UINT8  Reserved15[9];
} QZ_SETUP_STORE_FactoryConfigFlags;
#define QZ_GUID_FactoryConfigFlags  QZ_MANUFACTURING_VARIABLE_GUID
#define QZ_VARID_FactoryConfigFlags  11

// BiosRollback: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 37
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_BiosRollback;
#define QZ_GUID_BiosRollback  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_BiosRollback  37

// BiosMajorMinorVersion: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 39
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_BiosMajorMinorVersion;
#define QZ_GUID_BiosMajorMinorVersion  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_BiosMajorMinorVersion  39

// RestoreApplyDisplay: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 46
typedef struct {
  UINT8  RestoreFromUsbGrayed;
  UINT8  SaveCustomGrayed;
  UINT8  ApplyCustomGrayed;
  UINT8  ApplyFactoryGrayed;
} QZ_SETUP_STORE_RestoreApplyDisplay;
#define QZ_GUID_RestoreApplyDisplay  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_RestoreApplyDisplay  46

// MudAndSysIdsDisplay: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 47
typedef struct {
  UINT8  MachineDataGrayed;
  UINT8  SystemIdsGrayed;
} QZ_SETUP_STORE_MudAndSysIdsDisplay;
#define QZ_GUID_MudAndSysIdsDisplay  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_MudAndSysIdsDisplay  47

// QzNetUpdateBiosViaNetwork: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28672
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetUpdateBiosViaNetwork;
#define QZ_GUID_QzNetUpdateBiosViaNetwork  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetUpdateBiosViaNetwork  28672

// QzNetBiosUpdateServerBaseSourceType: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28674
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetBiosUpdateServerBaseSourceType;
#define QZ_GUID_QzNetBiosUpdateServerBaseSourceType  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetBiosUpdateServerBaseSourceType  28674

// QzNetBiosUpdateFrequencyType: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28676
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetBiosUpdateFrequencyType;
#define QZ_GUID_QzNetBiosUpdateFrequencyType  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetBiosUpdateFrequencyType  28676

// QzNetBiosUpdateAutomaticSetting: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28677
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetBiosUpdateAutomaticSetting;
#define QZ_GUID_QzNetBiosUpdateAutomaticSetting  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetBiosUpdateAutomaticSetting  28677

// QzNetBiosUpdateForceCheckOnNextReboot: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28673
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetBiosUpdateForceCheckOnNextReboot;
#define QZ_GUID_QzNetBiosUpdateForceCheckOnNextReboot  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetBiosUpdateForceCheckOnNextReboot  28673

// QzNetBiosUpdateServerBaseUserDefinedUrl: QZ_PLATFORM_VARIABLE_GUID, 512 bytes, varstore id 28675
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetBiosUpdateServerBaseUserDefinedUrl;
#define QZ_GUID_QzNetBiosUpdateServerBaseUserDefinedUrl  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetBiosUpdateServerBaseUserDefinedUrl  28675

// QzNetworkTransferOptUseProxy: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28928
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetworkTransferOptUseProxy;
#define QZ_GUID_QzNetworkTransferOptUseProxy  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptUseProxy  28928

// QzNetworkTransferOptDnsOptions: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28931
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetworkTransferOptDnsOptions;
#define QZ_GUID_QzNetworkTransferOptDnsOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptDnsOptions  28931

// QzNetworkTransferOptIpConfigMethods: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28932
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetworkTransferOptIpConfigMethods;
#define QZ_GUID_QzNetworkTransferOptIpConfigMethods  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptIpConfigMethods  28932

// QzNetworkTransferOptDataTransferTimeout: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 28929
typedef struct { UINT16 Seconds; } QZ_SETUP_STORE_QzNetworkTransferOptDataTransferTimeout;  // 1..65535
#define QZ_GUID_QzNetworkTransferOptDataTransferTimeout  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptDataTransferTimeout  28929

// QzNetworkTransferOptForceHttpNoCache: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 28930
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QzNetworkTransferOptForceHttpNoCache;
#define QZ_GUID_QzNetworkTransferOptForceHttpNoCache  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptForceHttpNoCache  28930

// QzNetworkTransferOptProxyServer: QZ_PLATFORM_VARIABLE_GUID, 512 bytes, varstore id 28933
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetworkTransferOptProxyServer;
#define QZ_GUID_QzNetworkTransferOptProxyServer  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptProxyServer  28933

// QzNetworkTransferOptDns: QZ_NETWORK_DNS_VARIABLE_GUID, 512 bytes, varstore id 28934
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetworkTransferOptDns;
#define QZ_GUID_QzNetworkTransferOptDns  QZ_NETWORK_DNS_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptDns  28934

// QzNetworkTransferOptStaticIp: QZ_PLATFORM_VARIABLE_GUID, 512 bytes, varstore id 28935
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetworkTransferOptStaticIp;
#define QZ_GUID_QzNetworkTransferOptStaticIp  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptStaticIp  28935

// QzNetworkTransferOptStaticMask: QZ_PLATFORM_VARIABLE_GUID, 512 bytes, varstore id 28936
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetworkTransferOptStaticMask;
#define QZ_GUID_QzNetworkTransferOptStaticMask  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptStaticMask  28936

// QzNetworkTransferOptStaticGateway: QZ_PLATFORM_VARIABLE_GUID, 512 bytes, varstore id 28937
typedef struct { UINT8 Data[512]; } QZ_SETUP_STORE_QzNetworkTransferOptStaticGateway;
#define QZ_GUID_QzNetworkTransferOptStaticGateway  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QzNetworkTransferOptStaticGateway  28937

// QZ_UsbTypeCController: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 43
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_QZ_UsbTypeCController;
#define QZ_GUID_QZ_UsbTypeCController  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_UsbTypeCController  43

// QZ_UsbTypeCCount: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 44
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QZ_UsbTypeCCount;
#define QZ_GUID_QZ_UsbTypeCCount  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_UsbTypeCCount  44

// QZ_SecurityOptions: QZ_PLATFORM_VARIABLE_GUID, 15 bytes, varstore id 4
typedef struct {
  UINT16 MinPasswordLength;  // 4..32
  UINT8  SymbolRequired;
  UINT8  NumberRequired;
  UINT8  UpperCaseRequired;
  UINT8  LowerCaseRequired;
  UINT8  SpacesAllowed;
  UINT8  BootOrderChangeable;  // condition: 0 grays the boot order lists
  UINT8  SecureBootSpacer;  // condition
  UINT8  MsUefiCaLocked;  // condition
  UINT8  SystemManagementCommand;
  UINT8  ClearPasswordJumper;  // 1 honor, 0 ignore
  UINT8  AdminPasswordOnF9;
  UINT8  AdminPasswordOnF11;
  UINT8  AdminPasswordOnF12;
} QZ_SETUP_STORE_QZ_SecurityOptions;
#define QZ_GUID_QZ_SecurityOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_SecurityOptions  4

// TpmOptions: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 15
typedef struct {
  UINT8  TpmDevice;  // 1 available, 0 hidden
  UINT8  TpmState;
  UINT8  ClearTpm;
  UINT8  Reserved3;
} QZ_SETUP_STORE_TpmOptions;
#define QZ_GUID_TpmOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_TpmOptions  15

// QZ_TAGS: QZ_PLATFORM_VARIABLE_GUID, 324 bytes, varstore id 12
typedef struct {
  UINT16 AssetTrackingNumber[81];
  UINT16 OwnershipTag[81];
} QZ_SETUP_STORE_QZ_TAGS;
#define QZ_GUID_QZ_TAGS  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_TAGS  12

// TpmPolicy: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 36
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_TpmPolicy;
#define QZ_GUID_TpmPolicy  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_TpmPolicy  36

// PwDisplay: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 45
typedef struct {
  UINT8  AdminPasswordGrayed;
  UINT8  PowerOnPasswordGrayed;
} QZ_SETUP_STORE_PwDisplay;
#define QZ_GUID_PwDisplay  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PwDisplay  45

// WakeOnLanPowerOnPasswordPolicy: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 53
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_WakeOnLanPowerOnPasswordPolicy;
#define QZ_GUID_WakeOnLanPowerOnPasswordPolicy  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_WakeOnLanPowerOnPasswordPolicy  53

// A37B8ABB: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 55
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_A37B8ABB;
#define QZ_GUID_A37B8ABB  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_A37B8ABB  55

// QZ_Veyra: QZ_PLATFORM_VARIABLE_GUID, 12 bytes, varstore id 25
typedef struct { UINT8 Data[12]; } QZ_SETUP_STORE_QZ_Veyra;
#define QZ_GUID_QZ_Veyra  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_Veyra  25

// TheftRecoveryFlags: QZ_SYSTEM_DATA_VARIABLE_GUID, 33 bytes, varstore id 22
typedef struct { UINT8 Data[33]; } QZ_SETUP_STORE_TheftRecoveryFlags;
#define QZ_GUID_TheftRecoveryFlags  QZ_SYSTEM_DATA_VARIABLE_GUID
#define QZ_VARID_TheftRecoveryFlags  22

// TheftRecoveryUserDisable: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 23
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_TheftRecoveryUserDisable;
#define QZ_GUID_TheftRecoveryUserDisable  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_TheftRecoveryUserDisable  23

// TovrinInfo: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 32829
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_TovrinInfo;
#define QZ_GUID_TovrinInfo  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_TovrinInfo  32829

// IntelTechnologiesOptions: QZ_PLATFORM_VARIABLE_GUID, 12 bytes, varstore id 32768
typedef struct { UINT8 Data[12]; } QZ_SETUP_STORE_IntelTechnologiesOptions;
#define QZ_GUID_IntelTechnologiesOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_IntelTechnologiesOptions  32768

// SoftwareGuardTech: QZ_PLATFORM_VARIABLE_GUID, 8 bytes, varstore id 32846
typedef struct { UINT8 Data[8]; } QZ_SETUP_STORE_SoftwareGuardTech;
#define QZ_GUID_SoftwareGuardTech  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SoftwareGuardTech  32846

// MeoptionsFactoryConfigFlags: QZ_MANUFACTURING_VARIABLE_GUID, 1 bytes, varstore id 32880
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_MeoptionsFactoryConfigFlags;
#define QZ_GUID_MeoptionsFactoryConfigFlags  QZ_MANUFACTURING_VARIABLE_GUID
#define QZ_VARID_MeoptionsFactoryConfigFlags  32880

// QZ_MbrSaveRestore: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 27
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_QZ_MbrSaveRestore;
#define QZ_GUID_QZ_MbrSaveRestore  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_MbrSaveRestore  27

// QZ_GptSaveRestore: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 41
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_QZ_GptSaveRestore;
#define QZ_GUID_QZ_GptSaveRestore  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_GptSaveRestore  41

// A3521D6A: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 51
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_A3521D6A;
#define QZ_GUID_A3521D6A  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_A3521D6A  51

// BlockSidAuthSetup: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 49
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_BlockSidAuthSetup;
#define QZ_GUID_BlockSidAuthSetup  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_BlockSidAuthSetup  49

// QZ_SetupLanguage: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 16
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_QZ_SetupLanguage;
#define QZ_GUID_QZ_SetupLanguage  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_SetupLanguage  16

// LegacyPortOptions: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 1
typedef struct { UINT8 Data[6]; } QZ_SETUP_STORE_LegacyPortOptions;
#define QZ_GUID_LegacyPortOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_LegacyPortOptions  1

// QZ_AudioAlert: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 30
typedef struct {
  UINT8  AlertsDuringBoot;
  UINT8  AudioSupported;
} QZ_SETUP_STORE_QZ_AudioAlert;
#define QZ_GUID_QZ_AudioAlert  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_AudioAlert  30

// QZ_LegacyBootOrder: QZ_PLATFORM_VARIABLE_GUID, 104 bytes, varstore id 8
typedef struct {
  UINT16 Count;
  UINT8  Order[25];
  UINT16 Numbers[25];
  UINT8  ListEnabled;
  UINT8  Reserved78;
  UINT8  EntryEnabled[25];
} QZ_SETUP_STORE_QZ_LegacyBootOrder;
#define QZ_GUID_QZ_LegacyBootOrder  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_LegacyBootOrder  8

// QZ_UefiBootOrder: QZ_PLATFORM_VARIABLE_GUID, 104 bytes, varstore id 9
typedef struct {
  UINT16 Count;
  UINT8  Order[25];
  UINT16 Numbers[25];
  UINT8  ListEnabled;
  UINT8  Reserved78;
  UINT8  EntryEnabled[25];
} QZ_SETUP_STORE_QZ_UefiBootOrder;
#define QZ_GUID_QZ_UefiBootOrder  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_UefiBootOrder  9

// QZ_DeviceOptions: QZ_PLATFORM_VARIABLE_GUID, 5 bytes, varstore id 5
typedef struct { UINT8 Data[5]; } QZ_SETUP_STORE_QZ_DeviceOptions;
#define QZ_GUID_QZ_DeviceOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_DeviceOptions  5

// HddOptions: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 2
typedef struct {
  UINT8  ControllerMode;  // 2: RAID
  UINT8  Reserved1;
} QZ_SETUP_STORE_HddOptions;
#define QZ_GUID_HddOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_HddOptions  2

// UefiCAState: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 34
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_UefiCAState;
#define QZ_GUID_UefiCAState  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_UefiCAState  34

// DeviceGuardState: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 42
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_DeviceGuardState;
#define QZ_GUID_DeviceGuardState  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_DeviceGuardState  42

// UefiCaAllowDisable: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 50
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_UefiCaAllowDisable;
#define QZ_GUID_UefiCaAllowDisable  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_UefiCaAllowDisable  50

// BiosPowerOn: QZ_PLATFORM_VARIABLE_GUID, 11 bytes, varstore id 20
typedef struct {
  UINT8  Days[7];  // Sunday..Saturday
  UINT16 Hour;  // 0..23
  UINT16 Minute;  // 0..59
} QZ_SETUP_STORE_BiosPowerOn;
#define QZ_GUID_BiosPowerOn  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_BiosPowerOn  20

// DustFilterSetup: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 33
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_DustFilterSetup;
#define QZ_GUID_DustFilterSetup  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_DustFilterSetup  33

// PlatformPortOptions: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 32769
typedef struct { UINT8 Data[6]; } QZ_SETUP_STORE_PlatformPortOptions;
#define QZ_GUID_PlatformPortOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PlatformPortOptions  32769

// PlatfromMiscDeviceConfigurations: QZ_PLATFORM_VARIABLE_GUID, 3 bytes, varstore id 32771
typedef struct { UINT8 Data[3]; } QZ_SETUP_STORE_PlatfromMiscDeviceConfigurations;
#define QZ_GUID_PlatfromMiscDeviceConfigurations  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PlatfromMiscDeviceConfigurations  32771

// PlatfromMiscBuiltInDeviceOptions: QZ_PLATFORM_VARIABLE_GUID, 12 bytes, varstore id 32772
typedef struct { UINT8 Data[12]; } QZ_SETUP_STORE_PlatfromMiscBuiltInDeviceOptions;
#define QZ_GUID_PlatfromMiscBuiltInDeviceOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PlatfromMiscBuiltInDeviceOptions  32772

// PlatfromMiscBootOptions: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 32774
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_PlatfromMiscBootOptions;
#define QZ_GUID_PlatfromMiscBootOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PlatfromMiscBootOptions  32774

// QZ_GraphicsConfiguration: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 17
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_QZ_GraphicsConfiguration;
#define QZ_GUID_QZ_GraphicsConfiguration  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_GraphicsConfiguration  17

// AfterPowerLoss: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32828
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_AfterPowerLoss;
#define QZ_GUID_AfterPowerLoss  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_AfterPowerLoss  32828

// ConfigChangePrompt: QZ_PLATFORM_VARIABLE_GUID, 14 bytes, varstore id 32839
typedef struct { UINT8 Data[14]; } QZ_SETUP_STORE_ConfigChangePrompt;
#define QZ_GUID_ConfigChangePrompt  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ConfigChangePrompt  32839

// CpuPwrMgmt: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 32778
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_CpuPwrMgmt;
#define QZ_GUID_CpuPwrMgmt  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_CpuPwrMgmt  32778

// S5MaxPowerSavings: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32785
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_S5MaxPowerSavings;
#define QZ_GUID_S5MaxPowerSavings  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_S5MaxPowerSavings  32785

// DeepS3: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32787
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_DeepS3;
#define QZ_GUID_DeepS3  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_DeepS3  32787

// DeepS3Support: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32788
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_DeepS3Support;
#define QZ_GUID_DeepS3Support  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_DeepS3Support  32788

// SataPowerManagement: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32833
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_SataPowerManagement;
#define QZ_GUID_SataPowerManagement  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SataPowerManagement  32833

// PciePwrMgmt: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32786
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_PciePwrMgmt;
#define QZ_GUID_PciePwrMgmt  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PciePwrMgmt  32786

// PwrOnFromKBPort: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32834
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_PwrOnFromKBPort;
#define QZ_GUID_PwrOnFromKBPort  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PwrOnFromKBPort  32834

// UniqueSleepStateBlinkRatesOptions: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32823
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_UniqueSleepStateBlinkRatesOptions;
#define QZ_GUID_UniqueSleepStateBlinkRatesOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_UniqueSleepStateBlinkRatesOptions  32823

// PromptRaidOROM: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32849
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_PromptRaidOROM;
#define QZ_GUID_PromptRaidOROM  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PromptRaidOROM  32849

// IntelOptaneOptions: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 32887
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_IntelOptaneOptions;
#define QZ_GUID_IntelOptaneOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_IntelOptaneOptions  32887

// IntelOptaneOptionsImplemented: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32888
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_IntelOptaneOptionsImplemented;
#define QZ_GUID_IntelOptaneOptionsImplemented  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_IntelOptaneOptionsImplemented  32888

// ExpansionSlotConfig: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 32782
typedef struct { UINT8 Data[6]; } QZ_SETUP_STORE_ExpansionSlotConfig;
#define QZ_GUID_ExpansionSlotConfig  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ExpansionSlotConfig  32782

// ExpansionSlotInfo: QZ_PLATFORM_VARIABLE_GUID, 12 bytes, varstore id 32783
typedef struct { UINT8 Data[12]; } QZ_SETUP_STORE_ExpansionSlotInfo;
#define QZ_GUID_ExpansionSlotInfo  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ExpansionSlotInfo  32783

// SerrDisableOptions: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 32818
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_SerrDisableOptions;
#define QZ_GUID_SerrDisableOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SerrDisableOptions  32818

// PowerButtonOverrideConfig: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32842
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_PowerButtonOverrideConfig;
#define QZ_GUID_PowerButtonOverrideConfig  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_PowerButtonOverrideConfig  32842

// LockLegacyResources: QZ_PLATFORM_VARIABLE_GUID, 8 bytes, varstore id 32850
typedef struct { UINT8 Data[8]; } QZ_SETUP_STORE_LockLegacyResources;
#define QZ_GUID_LockLegacyResources  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_LockLegacyResources  32850

// SataPortConfig: QZ_PLATFORM_VARIABLE_GUID, 6 bytes, varstore id 32830
typedef struct { UINT8 Data[6]; } QZ_SETUP_STORE_SataPortConfig;
#define QZ_GUID_SataPortConfig  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SataPortConfig  32830

// SataPortImplemented: QZ_PLATFORM_VARIABLE_GUID, 7 bytes, varstore id 32843
typedef struct { UINT8 Data[7]; } QZ_SETUP_STORE_SataPortImplemented;
#define QZ_GUID_SataPortImplemented  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SataPortImplemented  32843

// ExUsbPortConfig2: QZ_PLATFORM_VARIABLE_GUID, 85 bytes, varstore id 32826
typedef struct {
  UINT8  Data[69];  // USB port switches by offset
  UINT16 ChargingBatteryLimit;  // percent: no charging in sleep/off below it
  UINT8  FrontTypeCCharging;
  UINT8  RearTypeCCharging;
  UINT8  LeftTypeCCharging;
  UINT8  RightTypeCCharging;
  UINT8  TopTypeCCharging;
  UINT8  BottomTypeCCharging;
  UINT8  Reserved77[8];
} QZ_SETUP_STORE_ExUsbPortConfig2;
#define QZ_GUID_ExUsbPortConfig2  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ExUsbPortConfig2  32826

// ExUsbPortImplementation2: QZ_PLATFORM_VARIABLE_GUID, 30 bytes, varstore id 32827
typedef struct { UINT8 Data[30]; } QZ_SETUP_STORE_ExUsbPortImplementation2;
#define QZ_GUID_ExUsbPortImplementation2  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ExUsbPortImplementation2  32827

// MediaCardReaderConfig: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 32841
typedef struct { UINT8 Data[2]; } QZ_SETUP_STORE_MediaCardReaderConfig;
#define QZ_GUID_MediaCardReaderConfig  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_MediaCardReaderConfig  32841

// MediaCardReaderImplemented: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32844
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_MediaCardReaderImplemented;
#define QZ_GUID_MediaCardReaderImplemented  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_MediaCardReaderImplemented  32844

// IgdPolicy2Setup: QZ_PLATFORM_VARIABLE_GUID, 17 bytes, varstore id 32853
typedef struct { UINT8 Data[17]; } QZ_SETUP_STORE_IgdPolicy2Setup;
#define QZ_GUID_IgdPolicy2Setup  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_IgdPolicy2Setup  32853

// UmaVideoMemory: QZ_PLATFORM_VARIABLE_GUID, 13 bytes, varstore id 32776
typedef struct { UINT8 Data[13]; } QZ_SETUP_STORE_UmaVideoMemory;
#define QZ_GUID_UmaVideoMemory  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_UmaVideoMemory  32776

// SystemAudioDevice: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 32836
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_SystemAudioDevice;
#define QZ_GUID_SystemAudioDevice  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SystemAudioDevice  32836

// SystemAudioInfo: QZ_PLATFORM_VARIABLE_GUID, 4 bytes, varstore id 32837
typedef struct { UINT8 Data[4]; } QZ_SETUP_STORE_SystemAudioInfo;
#define QZ_GUID_SystemAudioInfo  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SystemAudioInfo  32837

// IncreaseIdleFanSpeed: QZ_PLATFORM_VARIABLE_GUID, 2 bytes, varstore id 32825
typedef struct {
  UINT16 Percent;  // 0..100
} QZ_SETUP_STORE_IncreaseIdleFanSpeed;
#define QZ_GUID_IncreaseIdleFanSpeed  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_IncreaseIdleFanSpeed  32825

// InternalUSBPortConfig: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32854
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_InternalUSBPortConfig;
#define QZ_GUID_InternalUSBPortConfig  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_InternalUSBPortConfig  32854

// InternalUSBImplement: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 32855
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_InternalUSBImplement;
#define QZ_GUID_InternalUSBImplement  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_InternalUSBImplement  32855

// MeOptions: QZ_PLATFORM_VARIABLE_GUID, 42 bytes, varstore id 32770
typedef struct { UINT8 Data[42]; } QZ_SETUP_STORE_MeOptions;
#define QZ_GUID_MeOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_MeOptions  32770

// ChipsetAdvancedSetupoptions: QZ_PLATFORM_VARIABLE_GUID, 172 bytes, varstore id 32851
typedef struct {
  UINT8  Data[1];  // condition byte: 0 hides "Chipset Advanced Setup Options"
  UINT8  Active;  // 0 grays every chipset setting
  UINT8  IgdApertureSize;
  UINT32 DynamicVideoMemorySize;
  UINT16 GttStolenMemorySize;
  UINT16 MmioSize;  // 0 is Auto
  UINT16 MmioSizeDecrease;
  UINT8  DmiMaxLinkSpeed;
  UINT8  DmiEqPhase2;
  UINT8  DmiGen3EqPhase3Method;
  UINT8  Peg0Aspm;
  UINT8  Peg0AspmL0s;
  UINT8  Peg0MaxLinkSpeed;
  UINT8  Peg0LinkWidth;
  UINT8  Peg0PowerDownUnusedLanes;
  UINT8  Peg0Gen3EqPhase2;
  UINT8  Peg0Gen3EqPhase3Method;
  UINT8  PegGen3EqPhase1StaticPresets;
  UINT8  PegDisableSpreadSpectrum;
  UINT8  DmiLinkAspmSa;
  UINT32 PrmrrSize;
  UINT8  PackageCStateLimit;
  UINT8  RootPortEnable[24];  // PCIe root ports 0..23; 0 grays the port's other settings
  UINT8  RootPortClkReq[24];
  UINT8  RootPortAspm[24];
  UINT8  RootPortL1Substates[24];
  UINT8  RootPortGenSpeed[24];
  UINT8  DmiLinkAspm;
  UINT16 Gen3SwEqCm[5];  // coefficients 0..4
  UINT16 Gen3SwEqCp[5];
} QZ_SETUP_STORE_ChipsetAdvancedSetupoptions;
#define QZ_GUID_ChipsetAdvancedSetupoptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_ChipsetAdvancedSetupoptions  32851

// QZ_UsbControlOptions: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, varstore id 29
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QZ_UsbControlOptions;
#define QZ_GUID_QZ_UsbControlOptions  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_UsbControlOptions  29

// BiosInstallDate: QZ_PLATFORM_VARIABLE_GUID, 16 bytes, not a varstore
typedef struct {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
  UINT8  Pad1;
  UINT32 Nanosecond;
  UINT16 TimeZone;
  UINT8  Daylight;
  UINT8  Pad2;
} QZ_SETUP_STORE_BiosInstallDate;
#define QZ_GUID_BiosInstallDate  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_BiosInstallDate  0

// BornOnDate: QZ_SYSTEM_DATA_VARIABLE_GUID, 8 bytes, not a varstore
typedef struct {
  UINT8  Digits[8];  // ASCII YYYYMMDD
} QZ_SETUP_STORE_BornOnDate;
#define QZ_GUID_BornOnDate  QZ_SYSTEM_DATA_VARIABLE_GUID
#define QZ_VARID_BornOnDate  0

// SmcInProgress: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, not a varstore
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_SmcInProgress;
#define QZ_GUID_SmcInProgress  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_SmcInProgress  0

// QZ_IsTextModeUefiDriver: QZ_PLATFORM_VARIABLE_GUID, 1 bytes, not a varstore
typedef struct { UINT8 Data[1]; } QZ_SETUP_STORE_QZ_IsTextModeUefiDriver;
#define QZ_GUID_QZ_IsTextModeUefiDriver  QZ_PLATFORM_VARIABLE_GUID
#define QZ_VARID_QZ_IsTextModeUefiDriver  0

//
// Every catalogued variable, varstores first in the order they are first
// declared by the form sets (Main, Security, Advanced).
//
#define QZ_SETUP_VARIABLES(_) \
  _(QZ_BootOptions) \
  _(PlatformSupport) \
  _(QzCpuFlags) \
  _(SetupMiscMemFlags) \
  _(FactoryConfig) \
  _(BuildId) \
  _(QZ_MUD) \
  _(SecurtiyMemFlags) \
  _(SetupMemFlags) \
  _(FactoryConfigFlags) \
  _(BiosRollback) \
  _(BiosMajorMinorVersion) \
  _(RestoreApplyDisplay) \
  _(MudAndSysIdsDisplay) \
  _(QzNetUpdateBiosViaNetwork) \
  _(QzNetBiosUpdateServerBaseSourceType) \
  _(QzNetBiosUpdateFrequencyType) \
  _(QzNetBiosUpdateAutomaticSetting) \
  _(QzNetBiosUpdateForceCheckOnNextReboot) \
  _(QzNetBiosUpdateServerBaseUserDefinedUrl) \
  _(QzNetworkTransferOptUseProxy) \
  _(QzNetworkTransferOptDnsOptions) \
  _(QzNetworkTransferOptIpConfigMethods) \
  _(QzNetworkTransferOptDataTransferTimeout) \
  _(QzNetworkTransferOptForceHttpNoCache) \
  _(QzNetworkTransferOptProxyServer) \
  _(QzNetworkTransferOptDns) \
  _(QzNetworkTransferOptStaticIp) \
  _(QzNetworkTransferOptStaticMask) \
  _(QzNetworkTransferOptStaticGateway) \
  _(QZ_UsbTypeCController) \
  _(QZ_UsbTypeCCount) \
  _(QZ_SecurityOptions) \
  _(TpmOptions) \
  _(QZ_TAGS) \
  _(TpmPolicy) \
  _(PwDisplay) \
  _(WakeOnLanPowerOnPasswordPolicy) \
  _(A37B8ABB) \
  _(QZ_Veyra) \
  _(TheftRecoveryFlags) \
  _(TheftRecoveryUserDisable) \
  _(TovrinInfo) \
  _(IntelTechnologiesOptions) \
  _(SoftwareGuardTech) \
  _(MeoptionsFactoryConfigFlags) \
  _(QZ_MbrSaveRestore) \
  _(QZ_GptSaveRestore) \
  _(A3521D6A) \
  _(BlockSidAuthSetup) \
  _(QZ_SetupLanguage) \
  _(LegacyPortOptions) \
  _(QZ_AudioAlert) \
  _(QZ_LegacyBootOrder) \
  _(QZ_UefiBootOrder) \
  _(QZ_DeviceOptions) \
  _(HddOptions) \
  _(UefiCAState) \
  _(DeviceGuardState) \
  _(UefiCaAllowDisable) \
  _(BiosPowerOn) \
  _(DustFilterSetup) \
  _(PlatformPortOptions) \
  _(PlatfromMiscDeviceConfigurations) \
  _(PlatfromMiscBuiltInDeviceOptions) \
  _(PlatfromMiscBootOptions) \
  _(QZ_GraphicsConfiguration) \
  _(AfterPowerLoss) \
  _(ConfigChangePrompt) \
  _(CpuPwrMgmt) \
  _(S5MaxPowerSavings) \
  _(DeepS3) \
  _(DeepS3Support) \
  _(SataPowerManagement) \
  _(PciePwrMgmt) \
  _(PwrOnFromKBPort) \
  _(UniqueSleepStateBlinkRatesOptions) \
  _(PromptRaidOROM) \
  _(IntelOptaneOptions) \
  _(IntelOptaneOptionsImplemented) \
  _(ExpansionSlotConfig) \
  _(ExpansionSlotInfo) \
  _(SerrDisableOptions) \
  _(PowerButtonOverrideConfig) \
  _(LockLegacyResources) \
  _(SataPortConfig) \
  _(SataPortImplemented) \
  _(ExUsbPortConfig2) \
  _(ExUsbPortImplementation2) \
  _(MediaCardReaderConfig) \
  _(MediaCardReaderImplemented) \
  _(IgdPolicy2Setup) \
  _(UmaVideoMemory) \
  _(SystemAudioDevice) \
  _(SystemAudioInfo) \
  _(IncreaseIdleFanSpeed) \
  _(InternalUSBPortConfig) \
  _(InternalUSBImplement) \
  _(MeOptions) \
  _(ChipsetAdvancedSetupoptions) \
  _(QZ_UsbControlOptions) \
  _(BiosInstallDate) \
  _(BornOnDate) \
  _(SmcInProgress) \
  _(QZ_IsTextModeUefiDriver)

#pragma pack()

#endif
