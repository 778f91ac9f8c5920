/** @file
  Internal interfaces of the system information texts: writing a text by
  string index and splitting long texts over several indexes.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/Smbios.h>
#include <Protocol/SetupStringUpdate.h>
}

namespace SetupPages {

/// String indexes filled by the system information texts.
enum class InfoIndex : UINT32 {
  SystemBios = 1, ProductName = 3, SerialNumber = 4, SkuNumber = 6, Uuid = 8,
  BoardCtNumber = 9, ChassisAssetTag = 10, ChassisAssetTag2 = 11,
  AssetTrackingNumber = 12, AssetTrackingNumber2 = 13, MemorySize = 14,
  FeatureByte = 15, BuildId = 20, ProductFamily = 21, BoardId = 22,
  BatterySerial = 28, BornOnDate = 37, BiosInstallDate = 38,
  BiosVersion = 39, BiosDate = 40, CacheSizes = 41, Processor = 43,
  ProcessorSpeed = 45, Stepping = 47, Microcode = 49, MemorySpeed = 51,
  SlotLocatorBase1 = 51, SlotLocatorBase2 = 59, SlotTextBase1 = 67, SlotTextBase2 = 75,
};

constexpr UINT32
operator+ (
  InfoIndex  Base,
  UINTN      Offset
  )
{
  return static_cast<UINT32>(Base) + static_cast<UINT32>(Offset);
}

/// The outside service that stores texts by index, located for one fill.
struct InfoWriter {
  QZ_SETUP_STRING_UPDATE_PROTOCOL  *Update;

  /// SetIndexedString when Text exists; EFI_NOT_FOUND when it does not.
  EFI_STATUS Set (UINT32 Index, CHAR16 *Text) const;
  EFI_STATUS Set (InfoIndex Index, CHAR16 *Text) const { return Set (static_cast<UINT32>(Index), Text); }
};

/// Stores Text at the string of Index in every language of its package list.
EFI_STATUS SetStringByIndex (IN UINT32 Index, IN CONST CHAR16 *Text);

/**
  Texts over 50 characters are split over indexes First and Second, half
  (rounded up) on the first; SetupMemFlags byte 0 tells whether the second
  line is used. Text is cut in place.
**/
VOID SplitInTwo (IN OUT CHAR16 *Text, IN UINT32 First, IN UINT32 Second);

/// Texts of 51 characters or more are split over up to five indexes from
/// First on, SetupMemFlags byte 1 counts the lines. Text is cut in place.
VOID SplitInFive (IN OUT CHAR16 *Text, IN UINT32 First);

/// "%d%s" of a cache size in kilobytes, as KB, MB or GB while it divides by 1024.
VOID FormatCacheSize (IN UINT32 Kilobytes, OUT CHAR16 (&Text)[12]);

/// Kilobytes of an SMBIOS cache size field (bit 15: 64 KB granularity).
constexpr UINT32
CacheKilobytes (
  UINT16  Field
  )
{
  return ((Field & 0x8000) != 0) ? static_cast<UINT32>(Field & 0x7FFF) * 64 : Field;
}

/// The memory slot texts, from a second walk over the SMBIOS records.
VOID FillMemorySlots (IN EFI_SMBIOS_PROTOCOL *Smbios, IN const InfoWriter &Writer);

} // namespace SetupPages
