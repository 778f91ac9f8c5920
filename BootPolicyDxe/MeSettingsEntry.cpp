/** @file
  The ME settings entry in the ME settings table, and the ME request flags
  it carries.

  The table comes from outside this driver: every read stays within the
  length the table states, an entry too short to hold its own header ends
  the walk, and the walk never looks at more entries than the table counts.
**/
#include "MeSettings.h"
#include "ModuleState.h"

#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// An entry's header: its length and its GUID.
constexpr UINTN  kEntryHeaderSize = OFFSET_OF (QZ_ME_SETTINGS_ENTRY, Guid) + sizeof (EFI_GUID);
/// The ME settings entry reaches at least to the end of the request flags.
constexpr UINTN  kSettingsEntrySize = sizeof (QZ_ME_SETTINGS_ENTRY);

/// Walks the entries of Table; NULL when no well-formed ME settings entry
/// lies within the stated length.
QZ_ME_SETTINGS_ENTRY *
FindSettingsEntry (
  IN UINT8  *Table
  )
{
  auto   *Header = reinterpret_cast<QZ_ME_SETTINGS_TABLE_HEADER *>(Table);
  UINTN  Length  = Header->Length;
  UINTN  Count   = Header->EntryCount;
  UINTN  Offset  = QZ_ME_SETTINGS_FIRST_ENTRY;

  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Offset + kEntryHeaderSize > Length) {
      return nullptr;
    }

    auto   *Entry      = reinterpret_cast<QZ_ME_SETTINGS_ENTRY *>(Table + Offset);
    UINTN  EntryLength = Entry->Length;
    if (CompareGuid (&Entry->Guid, &gQzMeSettingsEntryGuid)) {
      BOOLEAN  Complete = (EntryLength >= kSettingsEntrySize) && (EntryLength <= Length - Offset);
      return Complete ? Entry : nullptr;
    }

    if (EntryLength < kEntryHeaderSize) {
      return nullptr;
    }

    Offset += EntryLength;
  }

  return nullptr;
}

} // namespace

EFI_STATUS
LocateMeSettingsEntry (
  VOID
  )
{
  if (gModule.MeSettingsEntry != nullptr) {
    return EFI_SUCCESS;
  }

  VOID  *Table = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzMeSettingsTableProtocolGuid, nullptr, &Table)) || (Table == nullptr)) {
    return EFI_UNSUPPORTED;
  }

  gModule.MeSettingsEntry = FindSettingsEntry (static_cast<UINT8 *>(Table));
  return (gModule.MeSettingsEntry != nullptr) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS
UpdateMeRequestFlags (
  IN UINT32  Clear,
  IN UINT32  Set
  )
{
  //
  // The menu entries may act before any prompt or key looked for the entry.
  //
  EFI_STATUS  Status = LocateMeSettingsEntry ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  QZ_ME_SETTINGS_ENTRY  *Entry = gModule.MeSettingsEntry;
  Entry->RequestFlags = (Entry->RequestFlags & ~Clear) | Set;
  return EFI_SUCCESS;
}

} // namespace BootPolicy
