/** @file
  GUIDs of the setup form sets, their form set classes and the setup
  string package list, in the form that both C and VfrCompile read.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_FORM_SETS_H_
#define QZ_SETUP_FORM_SETS_H_

#define QZ_UEFI_DRIVERS_FORMSET_GUID \
  { 0x23D6D0FE, 0x1F6F, 0x4260, { 0x8A, 0xE2, 0x5E, 0x97, 0xBF, 0x09, 0xB0, 0xC9 } }
#define QZ_ADVANCED_FORMSET_GUID \
  { 0x61F90F18, 0x922D, 0x4F5A, { 0xBA, 0x21, 0x5D, 0x11, 0xED, 0x8D, 0xD1, 0xD5 } }
#define QZ_SECURITY_FORMSET_GUID \
  { 0xD6E5D4DD, 0x1537, 0x4680, { 0xB8, 0x04, 0x67, 0x6F, 0xB7, 0xE3, 0x6D, 0xB5 } }
#define QZ_MAIN_FORMSET_GUID \
  { 0x4D2B0B66, 0x3C1E, 0x4115, { 0xB8, 0x10, 0x30, 0xEF, 0x86, 0x69, 0xEB, 0x08 } }

/// Class GUID of the Main, Security and Advanced form sets.
#define QZ_SETUP_FORMSET_CLASS_GUID \
  { 0x940591D7, 0xBF74, 0x4A56, { 0xAF, 0xAC, 0xF7, 0xA0, 0x2B, 0xEA, 0xE0, 0x23 } }
/// Class GUID of the UEFI Drivers form set.
#define QZ_DRIVERS_FORMSET_CLASS_GUID \
  { 0xE58809F8, 0xFBC1, 0x48E2, { 0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E } }

/// Package list that carries the setup strings alone, for dialog texts.
#define QZ_SETUP_STRINGS_PACKAGE_LIST_GUID \
  { 0xA0A3FEC9, 0xFE9D, 0x4CE7, { 0x8D, 0xB4, 0x9C, 0x54, 0xF3, 0xF1, 0x9E, 0x5A } }

//
// EDK II class values of the form sets (subclass 0 for all four).
//
#define QZ_MAIN_FORMSET_CLASS          0x00C1
#define QZ_SECURITY_FORMSET_CLASS      0x00C2
#define QZ_ADVANCED_FORMSET_CLASS      0x00C8
#define QZ_UEFI_DRIVERS_FORMSET_CLASS  0x00C9
#define QZ_SETUP_FORMSET_SUBCLASS      0x0000

//
// Insertion points of the Advanced form set's Boot Options form: the boot
// order lists go between a list's start label and the end label after it.
//
#define QZ_LABEL_LEGACY_BOOT_ORDER     0x0003
#define QZ_LABEL_UEFI_BOOT_ORDER       0x0004
#define QZ_LABEL_END                   0xFFFF

#endif
