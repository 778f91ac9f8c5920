/** @file
  Fixture of the setup pages host tests.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstdio>

namespace SetupPagesTests {

std::u16string
ConfigHeader (const EFI_GUID &Guid, const std::u16string &Name)
{
  char            Hex[8];
  std::u16string  Text = u"GUID=";
  auto            *Bytes = reinterpret_cast<const UINT8 *>(&Guid);

  for (UINTN Index = 0; Index < sizeof (EFI_GUID); ++Index) {
    std::snprintf (Hex, sizeof (Hex), "%02x", Bytes[Index]);
    Text += Hex[0];
    Text += Hex[1];
  }

  Text += u"&NAME=";
  for (char16_t Char : Name) {
    std::snprintf (Hex, sizeof (Hex), "%04x", static_cast<unsigned>(Char));
    Text += std::u16string (Hex, Hex + 4);
  }

  // A hardware vendor node and an end node, as the driver's instances carry.
  Text += u"&PATH=0104140066" u"0b2b4d1e3c154115b81030ef8669eb08" u"7fff0400";
  return Text;
}

std::vector<CHAR16>
ExactString (const std::u16string &Text)
{
  std::vector<CHAR16>  Copy (Text.begin (), Text.end ());
  Copy.push_back (0);
  Copy.shrink_to_fit ();
  return Copy;
}

Emu::Bytes
BlockOf (CHAR16 *Config, UINTN Size)
{
  Emu::Bytes  Block (Size, 0);
  EFI_STRING  Progress = nullptr;
  UINTN       BlockSize = Size;

  EXPECT_EQ (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config, Block.data (), &BlockSize, &Progress), EFI_SUCCESS);
  return Block;
}

void
SetupPagesTest::BeforeConstructors ()
{
  SetupPages::gModule = {};
  SetupStandIns::Reset ();
  if (WithRegistry) {
    SetupStandIns::InstallQuestionRegistry ();
  }

  if (WithDefaults) {
    SetupStandIns::InstallSettingsDefaults ();
  }

  if (WithExit) {
    SetupStandIns::InstallSetupExit ();
  }

  if (WithSecurityState) {
    SetupStandIns::InstallSecurityState ();
  }

  if (WithPlatformInfo) {
    SetupStandIns::InstallPlatformInfo ();
  }

  if (WithSmm) {
    SetupStandIns::InstallSmmCommunication ();
  }

  SetupStandIns::InstallFormBrowser ();
}

EFI_STATUS
SetupPagesTest::RunEntry ()
{
  EFI_STATUS  Status = SetupPagesDxeEntry (Emu::ModuleImageHandle (), Emu::SystemTable ());

  Emu::KeepAllocations ();
  return Status;
}

EFI_STATUS
SetupPagesTest::Press (UINT16 QuestionId, EFI_BROWSER_ACTION Action)
{
  EFI_IFR_TYPE_VALUE          Value{};
  EFI_BROWSER_ACTION_REQUEST  Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const EFI_HII_CONFIG_ACCESS_PROTOCOL  *This =
    (SetupPages::gModule.Instances != nullptr) ? &SetupPages::gModule.Instances[0].ConfigAccess : nullptr;

  return SetupPages::Callback (This, Action, QuestionId, EFI_IFR_TYPE_ACTION, &Value, &Request);
}

std::size_t
SetupPagesTest::ColdResets () const
{
  std::size_t  Count = 0;

  for (const Emu::ResetCall &Call : Emu::Resets ()) {
    Count += (Call.Type == EfiResetCold) ? 1 : 0;
  }

  return Count;
}

} // namespace SetupPagesTests
