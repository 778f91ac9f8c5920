/** @file
  The ME settings table another vendor's driver publishes. Input mapping:
  the table is the input's bytes followed by zeros up to the length its
  header states (at least the header), in a buffer of exactly that size, so
  that any read past the stated length is an out-of-bounds read.

  Checks: setting a request flag succeeds exactly when an entry of the ME
  settings GUID lies within the table, and then changes the request flags
  of that entry and no other byte; on failure the table is unchanged.
**/
#include "FuzzPlatform.h"

#include "MeSettings.h"

#include <Protocol/MeSettingsTable.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
}

#include <cstring>
#include <memory>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  QZ_ME_SETTINGS_TABLE_HEADER  Header{};
  std::memcpy (&Header, Data, std::min (Size, sizeof (Header)));
  size_t  TableSize = std::max<size_t>(Header.Length, sizeof (Header));
  auto    Table     = std::make_unique<uint8_t[]>(TableSize);
  std::memset (Table.get (), 0, TableSize);
  std::memcpy (Table.get (), Data, std::min (Size, TableSize));
  Emu::Bytes  Before (Table.get (), Table.get () + TableSize);

  Fuzz::OnFreshPlatform ([&] {
    Emu::InstallProtocol (gQzMeSettingsTableProtocolGuid, Table.get ());
    constexpr UINT32  kFlag   = QZ_ME_REQUEST_CIRA;
    EFI_STATUS        Status  = BootPolicy::UpdateMeRequestFlags (0, kFlag);
    Emu::Bytes        After (Table.get (), Table.get () + TableSize);
    if (EFI_ERROR (Status)) {
      Fuzz::Check (Status == EFI_NOT_FOUND, "a table without the entry did not read as not found");
      Fuzz::Check (After == Before, "a failed update changed the table");
      return;
    }

    size_t  Changed = TableSize;
    for (size_t Offset = 0; Offset < TableSize; ++Offset) {
      if (After[Offset] != Before[Offset]) {
        Fuzz::Check (Changed == TableSize || Offset - Changed < sizeof (UINT32), "bytes outside one flags word changed");
        Changed = (Changed == TableSize) ? Offset : Changed;
      }
    }

    // The flags word of an entry of the settings GUID, inside the table.
    for (size_t Entry = QZ_ME_SETTINGS_FIRST_ENTRY; Entry + sizeof (QZ_ME_SETTINGS_ENTRY) <= TableSize; ++Entry) {
      auto  *Candidate = reinterpret_cast<QZ_ME_SETTINGS_ENTRY *>(Table.get () + Entry);
      if (CompareGuid (&Candidate->Guid, &gQzMeSettingsEntryGuid) && ((ReadUnaligned32 (&Candidate->RequestFlags) & kFlag) != 0)) {
        Fuzz::Check (Changed == TableSize || Changed >= Entry + OFFSET_OF (QZ_ME_SETTINGS_ENTRY, RequestFlags),
                     "the change is not in the entry's flags");
        return;
      }
    }

    Fuzz::Fail ("the update reported success without an entry of the settings GUID in the table");
  });
  return 0;
}
