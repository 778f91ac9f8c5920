/** @file
  Boot settings of the platform kept in variables under the platform vendor
  GUID (gQzPlatformVariableGuid): the QZ_BootOptions switches and the
  104-byte boot-order record shared by QZ_UefiBootOrder and
  QZ_LegacyBootOrder.

  Multi-byte fields are little-endian and unaligned; the layouts are packed
  and their size is the stored size of the variable. They are the setup
  variable catalogue's (Guid/SetupVariables.h), named here for the boot
  option services.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

#include <Library/CxxSupportLib.h>
#include <Guid/SetupVariables.h>

extern "C" {
extern EFI_GUID  gQzPlatformVariableGuid;
}

namespace BootOption {

/// Variable names under gQzPlatformVariableGuid.
inline constexpr const CHAR16  *kBootOptionsVariableName     = u"QZ_BootOptions"_s;
inline constexpr const CHAR16  *kUefiBootOrderVariableName   = u"QZ_UefiBootOrder"_s;
inline constexpr const CHAR16  *kLegacyBootOrderVariableName = u"QZ_LegacyBootOrder"_s;

/// Entries a platform boot-order record can hold.
inline constexpr UINTN  kPlatformBootOrderEntries = 25;

//
// The layouts are those of the setup variable catalogue (the forms bind
// the same bytes), so each is defined once.
//

/// QZ_BootOptions: the boot switches written by the setup pages.
///   NetworkBoot     1 = network (PXE) boot enabled
///   FastBoot        1 = enabled; mirrored into extended CMOS 0x6B bit 0
///   StartupDelay    0..12: 0, 5, 10 ... 60 seconds
///   CdRomBoot       0 = removable-device options disabled
///   UsbStorageBoot  0 = USB options disabled
using BootOptionsSetting = ::QZ_SETUP_STORE_QZ_BootOptions;

/// QZ_UefiBootOrder / QZ_LegacyBootOrder. Entry i is (Numbers[i],
/// EntryEnabled[i]); the first Count (at most 25) bytes of Order are a
/// permutation of 1..Count (1-based indices into Numbers), the bytes past
/// Count are 0. ListEnabled 0 disables the whole list, EntryEnabled[i] 0
/// that entry; Reserved78 is written back as read.
using PlatformBootOrder = ::QZ_SETUP_STORE_QZ_UefiBootOrder;

static_assert (sizeof (BootOptionsSetting) == 6);
static_assert (offsetof (BootOptionsSetting, FastBoot) == 2);
static_assert (offsetof (BootOptionsSetting, UsbStorageBoot) == 5);

static_assert (sizeof (PlatformBootOrder) == 104);
static_assert (offsetof (PlatformBootOrder, Order) == 2);
static_assert (offsetof (PlatformBootOrder, Numbers) == 27);
static_assert (offsetof (PlatformBootOrder, ListEnabled) == 77);
static_assert (offsetof (PlatformBootOrder, Reserved78) == 78);
static_assert (offsetof (PlatformBootOrder, EntryEnabled) == 79);
static_assert (sizeof (PlatformBootOrder::Numbers) / sizeof (UINT16) == kPlatformBootOrderEntries);

// The legacy record is catalogued as a type of its own: the same layout.
static_assert (sizeof (::QZ_SETUP_STORE_QZ_LegacyBootOrder) == sizeof (PlatformBootOrder));
static_assert (offsetof (::QZ_SETUP_STORE_QZ_LegacyBootOrder, Order) == offsetof (PlatformBootOrder, Order));
static_assert (offsetof (::QZ_SETUP_STORE_QZ_LegacyBootOrder, Numbers) == offsetof (PlatformBootOrder, Numbers));
static_assert (offsetof (::QZ_SETUP_STORE_QZ_LegacyBootOrder, ListEnabled) == offsetof (PlatformBootOrder, ListEnabled));
static_assert (offsetof (::QZ_SETUP_STORE_QZ_LegacyBootOrder, Reserved78) == offsetof (PlatformBootOrder, Reserved78));
static_assert (offsetof (::QZ_SETUP_STORE_QZ_LegacyBootOrder, EntryEnabled) == offsetof (PlatformBootOrder, EntryEnabled));

} // namespace BootOption
