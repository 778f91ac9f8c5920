/** @file
  Boot settings of the platform kept in variables under the platform vendor
  GUID (gQzPlatformVariableGuid): the QZ_BootOptions switches and the
  104-byte boot-order record shared by QZ_UefiBootOrder and
  QZ_LegacyBootOrder.

  Multi-byte fields are little-endian and unaligned; the layouts are packed
  and their size is the stored size of the variable.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

#include <Library/CxxSupportLib.h>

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

#pragma pack(push, 1)

/// QZ_BootOptions: the boot switches written by the setup pages.
struct BootOptionsSetting {
  UINT8  NetworkBoot;       ///< 1 = network (PXE) boot enabled
  UINT8  Reserved1;
  UINT8  FastBoot;          ///< 1 = enabled; mirrored into extended CMOS 0x6B bit 0
  UINT8  StartupDelay;      ///< 0..12: 0, 5, 10 ... 60 seconds
  UINT8  CdRomBoot;         ///< 0 = removable-device options disabled
  UINT8  UsbStorageBoot;    ///< 0 = USB options disabled
};

/// QZ_UefiBootOrder / QZ_LegacyBootOrder. Entry i is (Numbers[i],
/// EntryEnabled[i]); the first Count bytes of Order are a permutation of
/// 1..Count (1-based indices into Numbers), the bytes past Count are 0.
struct PlatformBootOrder {
  UINT16  Count;                                   ///< entries in use, at most 25
  UINT8   Order[kPlatformBootOrderEntries];
  UINT16  Numbers[kPlatformBootOrderEntries];      ///< Boot#### numbers
  UINT8   ListEnabled;                             ///< 0 = the whole list is disabled
  UINT8   Reserved78;                              ///< written back as read
  UINT8   EntryEnabled[kPlatformBootOrderEntries]; ///< 0 = that entry is disabled
};

#pragma pack(pop)

static_assert (sizeof (BootOptionsSetting) == 6);
static_assert (offsetof (BootOptionsSetting, FastBoot) == 2);
static_assert (offsetof (BootOptionsSetting, UsbStorageBoot) == 5);

static_assert (sizeof (PlatformBootOrder) == 104);
static_assert (offsetof (PlatformBootOrder, Order) == 2);
static_assert (offsetof (PlatformBootOrder, Numbers) == 27);
static_assert (offsetof (PlatformBootOrder, ListEnabled) == 77);
static_assert (offsetof (PlatformBootOrder, Reserved78) == 78);
static_assert (offsetof (PlatformBootOrder, EntryEnabled) == 79);

} // namespace BootOption
