/** @file
  Fixture of the setup pages host tests.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/HiiLib.h>
}

#include <cstdio>
#include <cstring>

namespace SetupPagesTests {

std::u16string
ConfigHeader (const EFI_GUID &Guid, const std::u16string &Name, const EFI_GUID &FormSet)
{
  char            Hex[8];
  std::u16string  Text = u"GUID=";
  auto            HexBytes = [&] (const void *Data, UINTN Size) {
    for (UINTN Index = 0; Index < Size; ++Index) {
      std::snprintf (Hex, sizeof (Hex), "%02x", static_cast<const UINT8 *>(Data)[Index]);
      Text += Hex[0];
      Text += Hex[1];
    }
  };

  // The GUID goes out byte by byte in memory order, so its first field appears little-endian:
  // 0x12345678 becomes 78563412.
  HexBytes (&Guid, sizeof (Guid));
  Text += u"&NAME=";
  for (char16_t Char : Name) {
    // The name takes four digits per UTF-16 unit, most significant first, so "S" becomes 0053.
    std::snprintf (Hex, sizeof (Hex), "%04x", static_cast<unsigned>(Char));
    Text += std::u16string (Hex, Hex + 4);
  }

  // A hardware vendor node naming the form set and an end node, as the
  // driver's instances carry.
  Text += u"&PATH=01041400";
  // The node header above gives the length 0x0014, which is 20 bytes: 4 of header and these 16 of
  // GUID. The path no longer parses if the two disagree.
  HexBytes (&FormSet, sizeof (FormSet));
  Text += u"7fff0400";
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

std::u16string
EnglishText (EFI_HII_HANDLE Handle, EFI_STRING_ID Id)
{
  // HiiGetString returns a pool copy that the caller owns, so it is freed once Result holds the
  // text.
  EFI_STRING  Text = HiiGetString (Handle, Id, "en-US");

  if (Text == nullptr) {
    return u"<absent>";
  }

  std::u16string  Result = Emu::U16 (Text);
  gBS->FreePool (Text);
  return Result;
}

Emu::Bytes
BlockOf (CHAR16 *Config, UINTN Size)
{
  Emu::Bytes  Block (Size, 0);
  EFI_STRING  Progress = nullptr;
  UINTN       BlockSize = Size;

  // A failed conversion is reported but does not stop the test, and the block is still returned.
  // Bytes that Config does not name stay zero.
  EXPECT_EQ (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config, Block.data (), &BlockSize, &Progress), EFI_SUCCESS);
  return Block;
}

void
ForEachFormOpcode (EFI_HII_HANDLE Handle, const std::function<bool (const UINT8 *Opcode, UINTN Length)> &Visit)
{
  UINTN  Size = 0;
  if (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return;
  }

  Emu::Bytes  List (Size);
  if (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data ())) != EFI_SUCCESS) {
    return;
  }

  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= List.size ();) {
    EFI_HII_PACKAGE_HEADER  Package;
    std::memcpy (&Package, &List[Offset], sizeof (Package));
    if ((Package.Length == 0) || (Package.Type == EFI_HII_PACKAGE_END)) {
      return;
    }

    for (UINTN Op = Offset + sizeof (Package); (Package.Type == EFI_HII_PACKAGE_FORMS) && (Op + 2 <= Offset + Package.Length);) {
      UINTN  Length = List[Op + 1] & 0x7F;
      if ((Length == 0) || !Visit (&List[Op], Length)) {
        return;
      }

      Op += Length;
    }

    Offset += Package.Length;
  }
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

  // The forms browser has no flag and is present in every configuration.
  SetupStandIns::InstallFormBrowser ();
}

EFI_STATUS
SetupPagesTest::RunEntry ()
{
  EFI_STATUS  Status = SetupPagesDxeEntry (Emu::ModuleImageHandle (), Emu::SystemTable ());

  // Runs whatever the entry returned, so a failing start keeps its allocations too.
  Emu::KeepAllocations ();
  return Status;
}

EFI_STATUS
SetupPagesTest::Press (UINT16 QuestionId, EFI_BROWSER_ACTION Action)
{
  EFI_IFR_TYPE_VALUE          Value{};
  EFI_BROWSER_ACTION_REQUEST  Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The first instance stands for the caller whichever form set carries QuestionId, and the id is
  // not looked up. Without instances Callback gets a null This.
  const EFI_HII_CONFIG_ACCESS_PROTOCOL  *This =
    (SetupPages::gModule.Instances != nullptr) ? &SetupPages::gModule.Instances[0].ConfigAccess : nullptr;

  return SetupPages::Callback (This, Action, QuestionId, EFI_IFR_TYPE_ACTION, &Value, &Request);
}

namespace {

/// A question of the registered forms: its opcode and header.
struct FormQuestion {
  const EFI_HII_CONFIG_ACCESS_PROTOCOL  *ConfigAccess = nullptr;
  UINT8                                 Opcode       = 0;
  UINT8                                 OpcodeFlags  = 0;   ///< one-of/numeric flags (value size)
};

bool
FindQuestion (UINT16 QuestionId, FormQuestion &Found)
{
  for (UINTN Index = 0; (SetupPages::gModule.Instances != nullptr) && (Index < SetupPages::kFormSetCount); ++Index) {
    const SetupPages::SetupFormSetInstance  &Instance = SetupPages::gModule.Instances[Index];
    if (Instance.HiiHandle == nullptr) {
      continue;
    }

    ForEachFormOpcode (Instance.HiiHandle, [&] (const UINT8 *Code, UINTN Length) {
      bool  IsQuestion = (Code[0] == EFI_IFR_ACTION_OP) || (Code[0] == EFI_IFR_REF_OP) ||
                         (Code[0] == EFI_IFR_CHECKBOX_OP) || (Code[0] == EFI_IFR_ONE_OF_OP) ||
                         (Code[0] == EFI_IFR_NUMERIC_OP);
      EFI_IFR_QUESTION_HEADER  Header;
      if (IsQuestion && (Length >= sizeof (EFI_IFR_OP_HEADER) + sizeof (Header))) {
        std::memcpy (&Header, Code + sizeof (EFI_IFR_OP_HEADER), sizeof (Header));
        if (Header.QuestionId == QuestionId) {
          Found.ConfigAccess = &Instance.ConfigAccess;
          Found.Opcode       = Code[0];
          Found.OpcodeFlags  = (Length > sizeof (EFI_IFR_OP_HEADER) + sizeof (Header))
                               ? Code[sizeof (EFI_IFR_OP_HEADER) + sizeof (Header)] : 0;
        }
      }

      return Found.ConfigAccess == nullptr;
    });
    if (Found.ConfigAccess != nullptr) {
      return true;
    }
  }

  return false;
}

/// The value type the browser gives a question of this opcode.
UINT8
ValueType (const FormQuestion &Question)
{
  switch (Question.Opcode) {
    case EFI_IFR_REF_OP:
      return EFI_IFR_TYPE_REF;
    case EFI_IFR_ACTION_OP:
      return EFI_IFR_TYPE_ACTION;
    case EFI_IFR_CHECKBOX_OP:
      return EFI_IFR_TYPE_BOOLEAN;
    default:
      // The low two flag bits give the value width, and their codes equal the numeric type codes:
      // flags 0x11 give 1, a 16-bit number.
      return Question.OpcodeFlags & EFI_IFR_NUMERIC_SIZE;
  }
}

} // namespace

std::vector<BrowserCall>
SetupPagesTest::SelectInBrowser (UINT16 QuestionId)
{
  std::vector<BrowserCall>  Calls;
  FormQuestion              Question;

  if (!FindQuestion (QuestionId, Question)) {
    ADD_FAILURE () << "no question " << std::hex << QuestionId << " in the registered forms";
    return Calls;
  }

  EFI_IFR_TYPE_VALUE  Value{};
  Value.u8 = 1;   // the new value of a selected check box or one-of

  // Value is shared by the whole sequence, so what Callback stores in it during one action is seen
  // by the next. The raw status is recorded before EFI_UNSUPPORTED is mapped to success.
  auto  Call = [&] (EFI_BROWSER_ACTION Action) {
    EFI_BROWSER_ACTION_REQUEST  Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_STATUS                  Status  = SetupPages::Callback (Question.ConfigAccess, Action, QuestionId, ValueType (Question), &Value, &Request);
    Calls.push_back ({ Action, Status });
    // The browser reads EFI_UNSUPPORTED as "handled".
    return (Status == EFI_UNSUPPORTED) ? EFI_SUCCESS : Status;
  };

  Call (EFI_BROWSER_ACTION_FORM_OPEN);
  Call (EFI_BROWSER_ACTION_RETRIEVE);
  // CHANGING can veto the selection. The mapped status is tested here, so a driver that does not
  // support CHANGING still gets CHANGED.
  if (!EFI_ERROR (Call (EFI_BROWSER_ACTION_CHANGING)) && (Question.Opcode != EFI_IFR_REF_OP)) {
    Call (EFI_BROWSER_ACTION_CHANGED);
  }

  Call (EFI_BROWSER_ACTION_FORM_CLOSE);
  return Calls;
}

std::size_t
SetupPagesTest::ColdResets () const
{
  std::size_t  Count = 0;

  for (const Emu::ResetCall &Call : Emu::Resets ()) {
    // Warm resets and shutdowns are left out of the count.
    Count += (Call.Type == EfiResetCold) ? 1 : 0;
  }

  return Count;
}

} // namespace SetupPagesTests
