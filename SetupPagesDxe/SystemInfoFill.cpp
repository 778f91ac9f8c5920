/** @file
  The system information texts: BIOS, system, board, chassis, processor,
  cache, memory and battery data from the SMBIOS records, the asset tracking
  number, the manufacturing values and the born-on and installation dates,
  filled once when the platform installs the system information trigger.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SystemInfo.h"
#include "SmbiosRecord.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;

constexpr UINT32  kMsrBiosSignId = 0x8B;   ///< IA32_BIOS_SIGN_ID: microcode revision in bits 63..32

/// The first two records of one kind.
struct RecordPair {
  // Pointers into the SMBIOS tables, not copies; they are used only within the same SystemInfoFill
  // call.
  const SMBIOS_STRUCTURE  *Records[2] = {};
  UINTN                   Count       = 0;

  // Later records are dropped without notice, so a caller that numbers records checks Count first.
  VOID Add (const SMBIOS_STRUCTURE *Record)
  {
    if (Count < 2) {
      Records[Count++] = Record;
    }
  }
};

/// What the first walk keeps for the cache sizes.
struct CacheLists {
  RecordPair  Processors;
  RecordPair  L1Data;
  RecordPair  L1Other;
  RecordPair  L2;
  RecordPair  L3;
};

/// A formatted text in a buffer of Chars characters with its terminator.
template <UINTN Chars>
struct Formatted {
  CHAR16  Buffer[Chars];

  // UnicodeSPrint takes the size in bytes and cuts the text to fit with its terminator. Arguments
  // pass as varargs, so each needs the width its format asks for: 32 bits for %d, 64 for %ld. A
  // temporary's Buffer lives until the full expression ends, long enough for the Set call.
  template <typename... Args>
  explicit Formatted (const CHAR16 *Format, Args... Arguments)
  {
    UnicodeSPrint (Buffer, sizeof (Buffer), Format, Arguments...);
  }
};

/// A copy of a UTF-16 variable's text of at most MaxChars characters.
Text
ReadVariableText (
  const CHAR16    *Name,
  const EFI_GUID  &Guid,
  UINTN           MaxChars
  )
{
  VOID   *Data = nullptr;
  UINTN  Size  = 0;

  if (EFI_ERROR (GetVariable2 (Name, &Guid, &Data, &Size))) {
    return Text{};
  }

  Cxx::PoolPtr<VOID>  Owner{ Data };
  // The data need not hold a terminator, so the scan is bounded by its whole characters and by
  // MaxChars: Size 21 and MaxChars 16 allow 10 characters.
  UINTN               Chars = StrnLenS (static_cast<CHAR16 *>(Data), (Size / sizeof (CHAR16) < MaxChars) ? Size / sizeof (CHAR16) : MaxChars);
  // The extra zeroed character terminates the copy. Without memory the result is empty, as for a
  // missing variable.
  auto                *Copy = static_cast<CHAR16 *>(AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)));

  if (Copy != nullptr) {
    CopyMem (Copy, Data, Chars * sizeof (CHAR16));
  }

  return Text{ Copy };
}

VOID
FillBios (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record
  )
{
  Text  Version{ Record.String (0x05) };
  Text  Date{ Record.String (0x08) };

  Writer.Set (InfoIndex::BiosVersion, Version.Get ());
  Writer.Set (InfoIndex::BiosDate, Date.Get ());

  // With neither text the combined line is left alone; with one, it shows just that one.
  if (!Version && !Date) {
    return;
  }

  CHAR16  Both[100] = {};

  if (Version) {
    UnicodeSPrint (Both, sizeof (Both), u"%s  "_s, Version.Get ());
  }

  if (Date) {
    // The count is the room left less the terminator, so a long date is cut; with a larger count
    // StrnCatS would refuse to append it at all.
    StrnCatS (Both, ARRAY_SIZE (Both), Date.Get (), ARRAY_SIZE (Both) - StrLen (Both) - 1);
  }

  Writer.Set (InfoIndex::SystemBios, Both);
}

VOID
FillSystem (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record
  )
{
  // The temporary owns the string and frees it at the end of the statement, after Set has
  // returned.
  Writer.Set (InfoIndex::ProductName, Text{ Record.String (0x05) }.Get ());
  Writer.Set (InfoIndex::SerialNumber, Text{ Record.String (0x07) }.Get ());
  Writer.Set (InfoIndex::SkuNumber, Text{ Record.String (0x19) }.Get ());

  if (Record.Has (0x08, sizeof (EFI_GUID))) {
    EFI_GUID  Uuid;
    CopyMem (&Uuid, reinterpret_cast<const UINT8 *>(Record.Header ()) + 0x08, sizeof (Uuid));
    //
    // Shown in the lower-case form of the UUID standard; PrintLib's digits
    // are upper case.
    //
    Formatted<50>  Text (u"%g"_s, &Uuid);
    for (CHAR16 &Char : Text.Buffer) {
      if ((Char >= L'A') && (Char <= L'F')) {
        Char = static_cast<CHAR16>(Char - L'A' + L'a');
      }
    }

    Writer.Set (InfoIndex::Uuid, Text.Buffer);
  }

  Writer.Set (InfoIndex::ProductFamily, Text{ Record.String (0x1A) }.Get ());
}

VOID
FillChassis (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record
  )
{
  Text  AssetTag{ Record.String (0x08) };

  // The whole text is stored first, because SplitInTwo cuts it in place and replaces it only when
  // it is over 50 characters. Success also means the pointer is not null, which SplitInTwo needs.
  if (Writer.Set (InfoIndex::ChassisAssetTag, AssetTag.Get ()) == EFI_SUCCESS) {
    SplitInTwo (AssetTag.Get (), static_cast<UINT32>(InfoIndex::ChassisAssetTag), static_cast<UINT32>(InfoIndex::ChassisAssetTag2));
  }

  //
  // The asset tracking number leads QZ_TAGS; a missing variable shows it empty.
  //
  Text  Tracking = ReadVariableText (u"QZ_TAGS"_s, gQzPlatformVariableGuid, ARRAY_SIZE (QZ_SETUP_STORE_QZ_TAGS{}.AssetTrackingNumber) - 1);

  // One zeroed character is an empty string, which Set passes on where it refuses null. If this
  // allocation fails, Set returns EFI_NOT_FOUND and the split is skipped.
  if (!Tracking) {
    Tracking.Reset (static_cast<CHAR16 *>(AllocateZeroPool (sizeof (CHAR16))));
  }

  if (Writer.Set (InfoIndex::AssetTrackingNumber, Tracking.Get ()) == EFI_SUCCESS) {
    SplitInTwo (Tracking.Get (), static_cast<UINT32>(InfoIndex::AssetTrackingNumber), static_cast<UINT32>(InfoIndex::AssetTrackingNumber2));
  }
}

/// The microcode revision of the running processor.
UINT64
MicrocodeRevision (
  VOID
  )
{
  QZ_SETUP_STORE_PlatformSupport  Support;
  UINTN                           Size = sizeof (Support);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"PlatformSupport"_s), &gQzPlatformVariableGuid, nullptr, &Size, &Support))) {
    // All ones marks an unknown revision; FillProcessor then leaves the microcode text alone.
    return MAX_UINT64;
  }

  if (Support.MePresent == 0) {
    return AsmReadMsr64 (kMsrBiosSignId);
  }

  //
  // The revision is loaded into the MSR by CPUID leaf 1 after clearing it.
  //
  AsmWriteMsr64 (kMsrBiosSignId, 0);
  AsmCpuid (1, nullptr, nullptr, nullptr, nullptr);
  // The clearing, CPUID and this read must stay in that order. The revision is in the upper half:
  // 0x000000F000000000 becomes 0xF0.
  return RShiftU64 (AsmReadMsr64 (kMsrBiosSignId), 32);
}

// Number must be 0 or 1. It is added to base indexes that are two apart: the second processor uses
// 44, 46, 48 and 50, while a Number of 2 would overwrite the next kind of text. CpuFlags changes
// only in memory here; SystemInfoFill stores it after the walk.
VOID
FillProcessor (
  const InfoWriter             &Writer,
  const SmbiosRecord           &Record,
  UINTN                        Number,
  QZ_SETUP_STORE_QzCpuFlags    &CpuFlags
  )
{
  (Number == 0 ? CpuFlags.Processor1Present : CpuFlags.Processor2Present) = 1;

  Writer.Set (InfoIndex::Processor + Number, Text{ Record.String (0x10) }.Get ());

  if (Record.Has (0x08, 4)) {
    // The stepping is the low four bits of the processor signature: 0x000906EA gives A. One digit
    // and the terminator fill the buffer.
    Writer.Set (InfoIndex::Stepping + Number, Formatted<2>(u"%X"_s, Record.Dword (0x08) & 0xF).Buffer);
  }

  if (Record.Has (0x16, 2)) {
    //
    // Nine characters with the terminator: a speed of five digits keeps
    // only its digits.
    //
    Formatted<9>  Speed (u"%d"_s, static_cast<UINT32>(Record.Word (0x16)));
    if (StrLen (Speed.Buffer) + 4 < ARRAY_SIZE (Speed.Buffer)) {
      StrCatS (Speed.Buffer, ARRAY_SIZE (Speed.Buffer), u" MHz"_s);
    }

    Writer.Set (InfoIndex::ProcessorSpeed + Number, Speed.Buffer);
  }

  UINT64  Revision = MicrocodeRevision ();

  if (Revision != MAX_UINT64) {
    Writer.Set (InfoIndex::Microcode + Number, Formatted<17>(u"%lX"_s, Revision).Buffer);
  }
}

VOID
SortCache (
  const SmbiosRecord  &Record,
  CacheLists          &Lists
  )
{
  // The low two bits hold the cache level less one: 0 is L1, 1 is L2 and 2 is L3. A record too
  // short for the field reads as 0 and so lands in an L1 list.
  switch (Record.Word (0x05) & 3) {
    case 2:
      Lists.L3.Add (Record.Header ());
      break;
    case 1:
      Lists.L2.Add (Record.Header ());
      break;
    default:
      (Record.Byte (0x11) == CacheTypeData ? Lists.L1Data : Lists.L1Other).Add (Record.Header ());
      break;
  }
}

VOID
FillMemoryArea (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record
  )
{
  // One check covers both 32-bit fields; Dword would read an absent one as 0 and give a false
  // size.
  if (!Record.Has (0x04, 8)) {
    return;
  }

  UINT64  Start = Record.Dword (0x04);
  UINT64  End   = Record.Dword (0x08);

  if (End < Start) {
    return;
  }

  // Addresses are in kilobytes and End is inclusive, hence the 1: 0 to 0xFFFFF is 1048576 KB,
  // shown as 1024 MB.
  Writer.Set (InfoIndex::MemorySize, Formatted<24>(u"%ld MB"_s, RShiftU64 (End - Start + 1, 10)).Buffer);
}

VOID
FillMemorySpeed (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record
  )
{
  // A device with speed 0 at offset 0x15 is passed over, so an empty slot does not replace the
  // text. The value shown is the configured speed at 0x20, from the last device that qualifies.
  if ((Record.Word (0x15) != 0) && Record.Has (0x20, 2)) {
    Writer.Set (InfoIndex::MemorySpeed, Formatted<16>(u"%d MHz"_s, static_cast<UINT32>(Record.Word (0x20))).Buffer);
  }
}

VOID
FillBattery (
  const InfoWriter    &Writer,
  const SmbiosRecord  &Record,
  UINTN               Number
  )
{
  if (!Record.Has (0x10, 4)) {
    return;
  }

  // Bits 15..9 count years from 1980, bits 8..5 are the month and bits 4..0 the day: 0x586F holds
  // 44, 3 and 15, shown as 2024/03/15.
  UINT32  Date = Record.Word (0x12);

  Writer.Set (
           InfoIndex::BatterySerial + Number,
           Formatted<24>(u"%05d %04d/%02d/%02d"_s, static_cast<UINT32>(Record.Word (0x10)), (Date >> 9) + 1980, (Date >> 5) & 0xF, Date & 0x1F).Buffer
           );
}

/// Size in kilobytes of the cache records of one list that belong to a processor.
UINT32
MatchingCache (
  const RecordPair    &List,
  const SmbiosRecord  &Processor,
  UINTN               HandleOffset,
  UINT8               L1Type
  )
{
  UINT32  Kilobytes = 0;

  for (UINTN Index = 0; Index < List.Count; ++Index) {
    SmbiosRecord  Cache (List.Records[Index]);
    BOOLEAN       Owned = Processor.Has (HandleOffset, 2) && (Cache.Header ()->Handle == Processor.Word (HandleOffset));
    // A processor record has one L1 handle, but data and instruction caches have separate records,
    // so L1 also matches by type. An L1Type of 0 turns this off for L2 and L3, which match by
    // handle alone.
    BOOLEAN       AnyL1 = (L1Type != 0) && ((Cache.Word (0x05) & 3) == 0) && (Cache.Byte (0x11) == L1Type);
    if (Owned || AnyL1) {
      // Assigned, not added: the last matching record gives the size, and no match leaves 0.
      Kilobytes = CacheKilobytes (Cache.Word (0x09));
    }
  }

  return Kilobytes;
}

VOID
FillCacheSizes (
  const InfoWriter  &Writer,
  const CacheLists  &Lists
  )
{
  for (UINTN Number = 0; Number < Lists.Processors.Count; ++Number) {
    SmbiosRecord  Processor (Lists.Processors.Records[Number]);
    UINT32        L1 = MatchingCache (Lists.L1Data, Processor, 0x1A, CacheTypeData) +
                       MatchingCache (Lists.L1Other, Processor, 0x1A, CacheTypeInstruction);
    CHAR16        Sizes[3][12];

    FormatCacheSize (L1, Sizes[0]);
    FormatCacheSize (MatchingCache (Lists.L2, Processor, 0x1C, 0), Sizes[1]);
    FormatCacheSize (MatchingCache (Lists.L3, Processor, 0x1E, 0), Sizes[2]);
    Writer.Set (InfoIndex::CacheSizes + Number, Formatted<48>(u"%s / %s / %s"_s, Sizes[0], Sizes[1], Sizes[2]).Buffer);
  }
}

VOID
FillManufacturingData (
  const InfoWriter  &Writer
  )
{
  // The full field length may be read, with no place kept for a terminator, because
  // ReadVariableText adds its own.
  Text  FeatureByte = ReadVariableText (u"FactoryConfig"_s, gQzManufacturingVariableGuid, ARRAY_SIZE (QZ_SETUP_STORE_FactoryConfig{}.FeatureBytes));

  if (Writer.Set (InfoIndex::FeatureByte, FeatureByte.Get ()) == EFI_SUCCESS) {
    SplitInFive (FeatureByte.Get (), static_cast<UINT32>(InfoIndex::FeatureByte));
  }

  Writer.Set (InfoIndex::BuildId, ReadVariableText (u"BuildId"_s, gQzManufacturingVariableGuid, ARRAY_SIZE (QZ_SETUP_STORE_BuildId{}.Text) - 1).Get ());
}

VOID
FillBornOnDate (
  const InfoWriter  &Writer
  )
{
  QZ_SETUP_STORE_BornOnDate  Born;
  UINTN                      Size = sizeof (Born);
  CHAR16                     Date[11];

  // This placeholder stays when the variable is missing or has another size. Its slashes also
  // serve a real date, since the loop skips positions 2 and 5.
  StrCpyS (Date, ARRAY_SIZE (Date), u"00/00/0000"_s);
  if (!EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"BornOnDate"_s), &gQzSystemDataVariableGuid, nullptr, &Size, &Born)) &&
      (Size == sizeof (Born)))
  {
    // YYYYMMDD shown as MM/DD/YYYY.
    constexpr UINTN  kFrom[] = { 4, 5, 6, 7, 0, 1, 2, 3 };
    constexpr UINTN  kTo[]   = { 0, 1, 3, 4, 6, 7, 8, 9 };
    // 20260314 becomes 03/14/2026: digits 4 to 7 go to places 0, 1, 3 and 4, the year to places 6
    // to 9.
    for (UINTN Index = 0; Index < ARRAY_SIZE (kFrom); ++Index) {
      Date[kTo[Index]] = Born.Digits[kFrom[Index]];
    }
  }

  Writer.Set (InfoIndex::BornOnDate, Date);
}

VOID
FillInstallDate (
  const InfoWriter  &Writer
  )
{
  constexpr const CHAR16  *kName = u"BiosInstallDate"_s;
  EFI_TIME                Installed;
  UINTN                   Size   = sizeof (Installed);
  EFI_STATUS              Status = gRT->GetVariable (const_cast<CHAR16 *>(kName), &gQzPlatformVariableGuid, nullptr, &Size, &Installed);

  static_assert (sizeof (EFI_TIME) == sizeof (QZ_SETUP_STORE_BiosInstallDate));

  // Only a variable that does not exist is created. Any other error or a wrong size ends without a
  // write, so a failed read cannot replace a stored date.
  if (Status == EFI_NOT_FOUND) {
    //
    // First boot of this BIOS: today is its installation date.
    //
    if (EFI_ERROR (gRT->GetTime (&Installed, nullptr)) ||
        EFI_ERROR (gRT->SetVariable (
                          const_cast<CHAR16 *>(kName),
                          &gQzPlatformVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof (Installed),
                          &Installed
                          )))
    {
      // A date that could not be stored is not shown.
      return;
    }
  } else if (EFI_ERROR (Status) || (Size != sizeof (Installed))) {
    return;
  }

  Writer.Set (
           InfoIndex::BiosInstallDate,
           Formatted<11>(u"%02d/%02d/%04d"_s, static_cast<UINT32>(Installed.Month), static_cast<UINT32>(Installed.Day), static_cast<UINT32>(Installed.Year)).Buffer
           );
}

} // namespace

EFI_STATUS
InfoWriter::Set (
  UINT32  Index,
  CHAR16  *Text
  ) const
{
  // Callers pass texts unchecked; a missing one ends here as an error they may ignore, and its
  // index stays untouched.
  return (Text == nullptr) ? EFI_NOT_FOUND : Update->SetIndexedString (Index, Text);
}

VOID
FormatCacheSize (
  IN  UINT32  Kilobytes,
  OUT CHAR16  (&Text)[12]
  )
{
  constexpr const CHAR16  *kUnits[] = { u" KB"_s, u" MB"_s, u" GB"_s };
  UINTN                   Unit      = 0;

  // Zero divides by 1024 at every step, so the loop would turn it into 0 GB.
  if (Kilobytes == 0) {
    StrCpyS (Text, ARRAY_SIZE (Text), u"0"_s);
    return;
  }

  // Only exact multiples move up a unit, so nothing is rounded: 2048 gives 2 MB, 1536 stays 1536
  // KB and 1048576 gives 1 GB.
  while ((Unit + 1 < ARRAY_SIZE (kUnits)) && (Kilobytes % 1024 == 0)) {
    Kilobytes /= 1024;
    ++Unit;
  }

  UnicodeSPrint (Text, sizeof (Text), u"%d%s"_s, Kilobytes, kUnits[Unit]);
}

// Writes most texts during one walk over the records and keeps the processor and cache records for
// FillCacheSizes, which can match them only once all are collected. Each way out closes Event, so
// the fill does not run again, even when a protocol was missing.
VOID
EFIAPI
SystemInfoFill (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_SMBIOS_PROTOCOL  *Smbios = nullptr;
  InfoWriter           Writer{ nullptr };

  if (EFI_ERROR (gBS->LocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Smbios))) ||
      EFI_ERROR (gBS->LocateProtocol (&gQzSetupStringUpdateProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Writer.Update))))
  {
    gBS->CloseEvent (Event);
    return;
  }

  QZ_SETUP_STORE_QzCpuFlags  CpuFlags{};
  CacheLists                 Lists;
  RecordPair                 Batteries;
  // This value makes GetNext start at the first record; each call then moves Handle on.
  EFI_SMBIOS_HANDLE          Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER    *Header = nullptr;

  while (!EFI_ERROR (Smbios->GetNext (Smbios, &Handle, nullptr, &Header, nullptr)) && (Header != nullptr)) {
    SmbiosRecord  Record (Header);
    switch (Record.Type ()) {
      case SMBIOS_TYPE_BIOS_INFORMATION:
        FillBios (Writer, Record);
        break;
      case SMBIOS_TYPE_SYSTEM_INFORMATION:
        FillSystem (Writer, Record);
        break;
      case SMBIOS_TYPE_BASEBOARD_INFORMATION:
        Writer.Set (InfoIndex::BoardCtNumber, Text{ Record.String (0x07) }.Get ());
        Writer.Set (InfoIndex::BoardId, Text{ Record.String (0x05) }.Get ());
        break;
      case SMBIOS_TYPE_SYSTEM_ENCLOSURE:
        FillChassis (Writer, Record);
        break;
      case SMBIOS_TYPE_PROCESSOR_INFORMATION:
        if (Lists.Processors.Count < 2) {
          // Count is this processor's number until Add raises it, so the fill comes first.
          FillProcessor (Writer, Record, Lists.Processors.Count, CpuFlags);
          Lists.Processors.Add (Header);
        }

        break;
      case SMBIOS_TYPE_CACHE_INFORMATION:
        SortCache (Record, Lists);
        break;
      case SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS:
        FillMemoryArea (Writer, Record);
        break;
      case SMBIOS_TYPE_MEMORY_DEVICE:
        FillMemorySpeed (Writer, Record);
        break;
      case SMBIOS_TYPE_PORTABLE_BATTERY:
        if (Batteries.Count < 2) {
          FillBattery (Writer, Record, Batteries.Count);
          Batteries.Add (Header);
        }

        break;
      default:
        break;
    }
  }

  gRT->SetVariable (
         const_cast<CHAR16 *>(u"QzCpuFlags"_s),
         &gQzPlatformVariableGuid,
         QZ_SETUP_VOLATILE_ATTRIBUTES,
         sizeof (CpuFlags),
         &CpuFlags
         );

  // Context is only a switch for the cache and manufacturing texts; it is not dereferenced.
  if (Context != nullptr) {
    FillCacheSizes (Writer, Lists);
    FillManufacturingData (Writer);
  }

  FillBornOnDate (Writer);
  FillMemorySlots (Smbios, Writer);
  FillInstallDate (Writer);
  gBS->CloseEvent (Event);
}

} // namespace SetupPages
