/** @file
  Question ids of the setup questions that carry the callback flag and are
  served by this driver's own question handlers, and the form ids they sit
  on. Read by the C++ sources and by VfrCompile.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_QUESTION_IDS_H_
#define QZ_SETUP_QUESTION_IDS_H_

//
// Main form set.
//
#define QZ_QID_SYSTEM_DIAGNOSTICS           0x1001
#define QZ_QID_UPDATE_BIOS_LOCAL_MEDIA      0x1002
#define QZ_QID_SAVE_CUSTOM_DEFAULTS         0x1003
#define QZ_QID_APPLY_CUSTOM_DEFAULTS        0x1004
#define QZ_QID_APPLY_FACTORY_DEFAULTS       0x1005
#define QZ_QID_IGNORE_CHANGES_AND_EXIT      0x1006
#define QZ_QID_SAVE_CHANGES_AND_EXIT        0x1007
#define QZ_QID_FEATURE_BYTE                 0x1008
#define QZ_QID_BUILD_ID                     0x1009
#define QZ_QID_SERIAL_NUMBER                0x100A
#define QZ_QID_SKU_NUMBER                   0x100B
#define QZ_QID_PRODUCT_FAMILY               0x100C
#define QZ_QID_SYSTEM_BOARD_CT_NUMBER       0x100D
#define QZ_QID_PRODUCT_NAME                 0x100E
#define QZ_QID_ASSET_TRACKING_NUMBER        0x2000
#define QZ_QID_OWNERSHIP_TAG                0x2005

//
// Security form set.
//
#define QZ_QID_CHANGE_POWER_ON_PASSWORD     0x2014
#define QZ_QID_CHANGE_ADMIN_PASSWORD        0x2015
#define QZ_QID_RESTORE_SECURITY_DEFAULTS    0x201C
#define QZ_QID_RESTORE_SECURITY_CONFIRM     0x201D
#define QZ_QID_CREATE_ADMIN_PASSWORD        0x2027
#define QZ_QID_CREATE_POWER_ON_PASSWORD     0x2028

//
// Advanced form set.
//
#define QZ_QID_OPTION_ROM_LAUNCH_POLICY     0x3001
#define QZ_QID_FAST_BOOT                    0x3002

//
// UEFI Drivers form set.
//
#define QZ_QID_OPTION_ROM_MANAGEMENT        0xF001

#endif
