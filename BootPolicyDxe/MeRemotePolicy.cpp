/** @file
  The remote-management policy record and the ME settings entry.
**/
#include "MeRemotePolicy.h"

#include <Guid/MeAmtData.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootPolicy {
namespace {

/// The policy fields read here end with the 16-bit value at 0x22.
constexpr UINTN  kPolicyRecordMinimumSize = 0x24;

/// Every entry holds at least its length and GUID.
constexpr UINTN  kEntryMinimumSize = OFFSET_OF (QZ_ME_SETTINGS_ENTRY, Guid) + sizeof (EFI_GUID);

} // namespace

CONST UINT8 *
LocateRemotePolicyRecord (
  VOID
  )
{
  VOID  *Hob = GetFirstGuidHob (&gQzRemoteManagementPolicyHobGuid);
  if ((Hob == nullptr) || (GET_GUID_HOB_DATA_SIZE (Hob) < kPolicyRecordMinimumSize)) {
    return nullptr;
  }

  return static_cast<CONST UINT8 *>(GET_GUID_HOB_DATA (Hob));
}

QZ_ME_SETTINGS_ENTRY *
LocateMeSettingsEntry (
  VOID
  )
{
  UINT8  *Table = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gQzMeSettingsTableProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Table)))
      || (Table == nullptr))
  {
    return nullptr;
  }

  auto   *Header = reinterpret_cast<QZ_ME_SETTINGS_TABLE_HEADER *>(Table);
  UINTN  Length  = Header->Length;
  UINTN  Offset  = QZ_ME_SETTINGS_FIRST_ENTRY;
  for (UINTN Index = 0; Index < Header->EntryCount; ++Index) {
    //
    // An entry must hold its GUID inside the table; a zero or lying
    // length ends the search.
    //
    if ((Offset > Length) || (Length - Offset < kEntryMinimumSize)) {
      return nullptr;
    }

    auto   *Entry     = reinterpret_cast<QZ_ME_SETTINGS_ENTRY *>(Table + Offset);
    UINTN  EntrySize  = Entry->Length;
    if ((EntrySize < kEntryMinimumSize) || (EntrySize > Length - Offset)) {
      return nullptr;
    }

    if (CompareGuid (&Entry->Guid, &gQzMeSettingsEntryGuid)) {
      return (EntrySize >= sizeof (QZ_ME_SETTINGS_ENTRY)) ? Entry : nullptr;
    }

    Offset += EntrySize;
  }

  return nullptr;
}

} // namespace BootPolicy
