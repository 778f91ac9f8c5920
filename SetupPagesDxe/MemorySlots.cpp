/** @file
  The memory slot texts: each memory device's locator as the slot's prompt
  and its size and maker as the value, under the memory array it belongs to,
  and the number of devices of the first two arrays in QzCpuFlags.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SystemInfo.h"
#include "SmbiosRecord.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/PrintLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;

constexpr const CHAR16  *kCpuFlagsName = u"QzCpuFlags"_s;
constexpr UINTN         kSlotsShown    = 8;

/// Size field values of a memory device (SMBIOS type 17, offset 0x0C).
constexpr UINT16  kSizeUnknown  = 0xFFFF;
constexpr UINT16  kSizeExtended = 0x7FFF;   ///< the size is the 32-bit Extended Size in MB
constexpr UINT16  kSizeInKb     = 0x8000;

struct SlotWalk {
  EFI_SMBIOS_HANDLE  Arrays[2] = {};
  UINTN              ArrayCount = 0;
  UINTN              Devices    = 0;      ///< devices of the current array seen so far
};

BOOLEAN
UpdateCpuFlags (
  const SmbiosRecord  &Array,
  UINTN               Number
  )
{
  QZ_SETUP_STORE_QzCpuFlags  Flags;
  UINTN                      Size = sizeof (Flags);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(kCpuFlagsName), &gQzPlatformVariableGuid, nullptr, &Size, &Flags)) ||
      (Size != sizeof (Flags)))
  {
    return FALSE;
  }

  (Number == 0 ? Flags.MemoryArray1Devices : Flags.MemoryArray2Devices) = Array.Word (0x0D);
  return !EFI_ERROR (
            gRT->SetVariable (const_cast<CHAR16 *>(kCpuFlagsName), &gQzPlatformVariableGuid, QZ_SETUP_VOLATILE_ATTRIBUTES, sizeof (Flags), &Flags)
            );
}

VOID
FillSlot (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Device,
  SlotWalk            &Walk
  )
{
  if (!Device.Has (0x0C, 2)) {
    return;
  }

  UINT16  Field = Device.Word (0x0C);
  UINT32  Gigabytes;

  if (Field == kSizeUnknown) {
    Gigabytes = 0;
  } else if (Field == kSizeExtended) {
    Gigabytes = Device.Dword (0x1C) / 1024;
  } else if ((Field & kSizeInKb) == 0) {
    Gigabytes = Field / 1024;
  } else {
    return;   // sizes in kilobytes are not shown
  }

  UINTN  Slot = ++Walk.Devices;

  if (Slot > 2 * kSlotsShown) {
    return;
  }

  if (Slot > kSlotsShown) {
    Slot -= kSlotsShown;
  }

  Text    Maker{ Device.String (0x17) };
  Text    Locator{ Device.String (0x10) };
  CHAR16  Value[80];

  if (Gigabytes == 0) {
    StrCpyS (Value, ARRAY_SIZE (Value), u"Empty"_s);
  } else if (Maker && (StrCmp (Maker.Get (), u"0000"_s) != 0)) {
    UnicodeSPrint (Value, sizeof (Value), u"%d GB %s"_s, Gigabytes, Maker.Get ());
  } else {
    UnicodeSPrint (Value, sizeof (Value), u"%d GB"_s, Gigabytes);
  }

  BOOLEAN  First = (Walk.ArrayCount > 0) && Device.Has (0x04, 2) && (Device.Word (0x04) == Walk.Arrays[0]);

  Writer.Set ((First ? InfoIndex::SlotLocatorBase1 : InfoIndex::SlotLocatorBase2) + Slot, Locator.Get ());
  Writer.Set ((First ? InfoIndex::SlotTextBase1 : InfoIndex::SlotTextBase2) + Slot, Value);
}

} // namespace

VOID
FillMemorySlots (
  IN EFI_SMBIOS_PROTOCOL  *Smbios,
  IN const InfoWriter     &Writer
  )
{
  SlotWalk                 Walk;
  EFI_SMBIOS_HANDLE        Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER  *Header = nullptr;

  while (!EFI_ERROR (Smbios->GetNext (Smbios, &Handle, nullptr, &Header, nullptr)) && (Header != nullptr)) {
    SmbiosRecord  Record (Header);
    if ((Record.Type () == SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY) && (Walk.ArrayCount < 2)) {
      if (!UpdateCpuFlags (Record, Walk.ArrayCount)) {
        return;
      }

      Walk.Arrays[Walk.ArrayCount++] = Header->Handle;
      Walk.Devices                   = 0;
    } else if (Record.Type () == SMBIOS_TYPE_MEMORY_DEVICE) {
      FillSlot (Writer, Record, Walk);
    }
  }
}

} // namespace SetupPages
