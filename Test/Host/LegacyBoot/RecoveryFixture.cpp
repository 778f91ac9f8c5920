/** @file
  Fixture of the recovery boot tests.
**/
#include "RecoveryFixture.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
}

#include <Guid/QzBootSettings.h>

#include <cstring>

namespace LegacyBootTest {

// Reads back what recovery code leaves behind and prepares the state its tests start from. SetUp
// fills the mailbox with 0xEE, so a test can tell untouched bytes from written ones. TearDown
// removes the boot variables before it reloads the settings cache. SetUp does not call AllowBoots,
// so a test that needs booting options calls it itself.
Mailbox
ReadMailbox ()
{
  Bytes    Raw = Emu::Legacy::Peek (0xF807A, 5);
  Mailbox  Box{ Raw[0], 0 };
  // The LBA starts at the odd address 0xF807B, directly behind the flag, while the struct pads it,
  // so the two parts are copied separately.
  std::memcpy (&Box.Lba, Raw.data () + 1, sizeof (Box.Lba));
  return Box;
}

std::optional<Bytes>
PlatformVariable (const std::u16string &Name, UINT32 *Attributes)
{
  return Emu::FindVariable (Name, gQzPlatformVariableGuid, Attributes);
}

EFI_HANDLE
RecoveryHandle (const std::u16string &Name)
{
  std::optional<Bytes>  Value = PlatformVariable (Name);
  if (!Value) {
    return nullptr;
  }

  EXPECT_EQ (Value->size (), 8u);
  UINT64  Handle = 0;
  // A failed EXPECT_EQ does not return, so the copy is bounded; a shorter value leaves the upper
  // bytes zero.
  std::memcpy (&Handle, Value->data (), std::min<std::size_t>(Value->size (), sizeof (Handle)));
  return reinterpret_cast<EFI_HANDLE>(Handle);
}

void
Recovery::SetUp ()
{
  LegacyBoot::SetUp ();
  Emu::Legacy::Install ();
  // Before any recovery search the mailbox holds what the legacy BIOS left.
  Emu::Legacy::Poke (0xF807A, { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE });
}

void
Recovery::TearDown ()
{
  for (const char16_t *Name : { u"QZ_UefiBootOrder", u"QZ_LegacyBootOrder", u"QZ_BootOptions" }) {
    Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
  }

  BootOption::LoadBootSettingsCache (TRUE);
  LegacyBoot::TearDown ();
}

void
Recovery::AllowBoots ()
{
  Bytes  List (sizeof (BootOption::PlatformBootOrder), 0);
  List[offsetof (BootOption::PlatformBootOrder, ListEnabled)] = 1;
  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, List);
  Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, List);
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, Bytes{ 0, 0, 0, 0, 1, 1 });
}

} // namespace LegacyBootTest
