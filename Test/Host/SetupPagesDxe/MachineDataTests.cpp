/** @file
  The system IDs and machine data editors over the browser's copies: field
  layouts and lengths, the dialog page, clearing, and the feature byte check.
**/

#include "SetupPagesFixture.h"
#include "DialogStandIns.h"
#include "forms/SetupQuestionIds.h"

namespace SetupPagesTests {
namespace {

using DialogStandIns::Entry;

// Copies the object's whole storage, from its first byte to one past its end. Comparing two
// results therefore compares every field of the store, including the ones an edit had no business
// touching.
template <typename Store>
Emu::Bytes
BytesOf (const Store &Value)
{
  return Emu::Bytes (reinterpret_cast<const UINT8 *>(&Value), reinterpret_cast<const UINT8 *>(&Value + 1));
}

// Copies the characters only: no terminator is added and the rest of the field keeps what it held.
// A text of exactly N characters is accepted and leaves no NUL. On a failed length check the
// ASSERT returns from this helper, not from the test that called it.
template <UINTN N>
void
Put (UINT16 (&Field)[N], const std::u16string &Text)
{
  ASSERT_LE (Text.size (), N);
  std::copy (Text.begin (), Text.end (), Field);
}

class MachineData : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    DialogStandIns::Reset ();
    DialogStandIns::InstallMenuPresentation ();
  }

  void SetUp () override
  {
    SetupPagesTest::SetUp ();
    ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  }

  // Indexing creates an empty entry when the name is absent, so a test that needs the copy to be
  // missing has to erase it.
  Emu::Bytes &Browser (const std::u16string &Name) { return SetupStandIns::Get ().BrowserData[Name]; }
  DialogStandIns::State &Dialogs () { return DialogStandIns::Get (); }
  // Replaces the whole script, so answers left over from an earlier press do not leak into the
  // next one.
  void Type (std::initializer_list<Entry> Entries) { Dialogs ().Entries.assign (Entries); }
};

TEST_F (MachineData, EditingTheOwnershipTagChangesItsCharactersAndNothingElse)
{
  QZ_SETUP_STORE_QZ_TAGS  Tags{};
  Put (Tags.AssetTrackingNumber, u"ASSET-0042");
  Put (Tags.OwnershipTag, u"Old owner");
  Tags.OwnershipTag[80] = 0;
  Browser (u"QZ_TAGS") = BytesOf (Tags);
  Type ({ Entry{ EFI_SUCCESS, u"Qz Corp" } });

  EXPECT_EQ (Press (QZ_QID_OWNERSHIP_TAG), EFI_SUCCESS);

  QZ_SETUP_STORE_QZ_TAGS  Expected = Tags;
  // The field is cleared before the new text goes in because "Qz Corp" has 7 characters and "Old
  // owner" has 9. Without the fill the expected bytes would keep the old "er" at positions 7 and
  // 8, which the editor must wipe.
  std::fill (std::begin (Expected.OwnershipTag), std::end (Expected.OwnershipTag), 0);
  Put (Expected.OwnershipTag, u"Qz Corp");
  EXPECT_EQ (Browser (u"QZ_TAGS"), BytesOf (Expected));
  EXPECT_EQ (Dialogs ().MaxLengths, std::vector<UINT16>{ 80 });
  ASSERT_EQ (Dialogs ().Messages.size (), 1u);
  EXPECT_EQ (Dialogs ().Messages[0].Lines, (std::vector<std::u16string>{
    u"Ownership Tag", u"", u"Current Setting: Old owner", u"",
    u"Press the space key followed by the enter key to clear current setting" }));
  // Only the hint about clearing the value has kind 1. The blank lines count as lines and have
  // kind 0.
  EXPECT_EQ (Dialogs ().Messages[0].Kinds, (std::vector<UINT8>{ 0, 0, 0, 0, 1 }));
}

TEST_F (MachineData, ALoneSpaceClearsTheFieldAndSpacesAloneShowNoValue)
{
  QZ_SETUP_STORE_QZ_TAGS  Tags{};
  Put (Tags.AssetTrackingNumber, u"    ");
  Browser (u"QZ_TAGS") = BytesOf (Tags);
  Type ({ Entry{ EFI_SUCCESS, u" " } });

  EXPECT_EQ (Press (QZ_QID_ASSET_TRACKING_NUMBER), EFI_SUCCESS);
  EXPECT_EQ (Dialogs ().Messages[0].Lines[2], u"Current Setting: ");
  // All 324 bytes are zero: the four spaces are gone, the typed space is not stored as a
  // character, and the rest of the store was zero from the start.
  EXPECT_EQ (Browser (u"QZ_TAGS"), Emu::Bytes (324, 0));
}

// Enter on an empty box comes back as success without a text and must not be taken for a clear. An
// escape passes EFI_ABORTED on to the browser. Neither may write the copy, not even with the same
// bytes.
TEST_F (MachineData, NothingTypedOrAnEscapeLeavesTheBrowserCopy)
{
  QZ_SETUP_STORE_QZ_MUD  Mud{};
  Put (Mud.SerialNumber, u"SN-1");
  Browser (u"QZ_MUD") = BytesOf (Mud);
  Type ({ Entry{ EFI_SUCCESS, std::nullopt }, Entry{ EFI_ABORTED, std::nullopt } });

  EXPECT_EQ (Press (QZ_QID_SERIAL_NUMBER), EFI_SUCCESS);
  EXPECT_EQ (Press (QZ_QID_SERIAL_NUMBER), EFI_ABORTED);
  EXPECT_TRUE (SetupStandIns::Get ().BrowserWrites.empty ());

  SetupStandIns::Get ().BrowserData.erase (u"QZ_MUD");
  // Both scripted answers are used up by now, so this status comes from the missing browser copy
  // and not from the dialog.
  EXPECT_EQ (Press (QZ_QID_SERIAL_NUMBER), EFI_NOT_FOUND);
}

TEST_F (MachineData, EveryMachineDataFieldHasItsPlaceLengthAndTitle)
{
  // Start and Length count 16-bit characters, not bytes, and Length includes the terminator. The
  // rows adjoin: 33 + 49 = 82, 82 + 49 = 131, 131 + 15 = 146. A change to one length moves every
  // later Start.
  struct Case {
    UINT16          Question;
    UINTN           Start;
    UINT16          Length;
    std::u16string  Title;
  };
  const Case  kCases[] = {
    { QZ_QID_SERIAL_NUMBER,          0,   33, u"Serial Number"          },
    { QZ_QID_SKU_NUMBER,             33,  49, u"SKU Number"             },
    { QZ_QID_PRODUCT_FAMILY,         82,  49, u"Product Family"         },
    { QZ_QID_SYSTEM_BOARD_CT_NUMBER, 131, 15, u"System Board CT Number" },
    { QZ_QID_PRODUCT_NAME,           146, 41, u"Product Name"           },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (Emu::Utf8 (C.Title));
    // Each round starts from an all-zero store, so a write that strays into a neighbouring field
    // shows up in the comparison of all 390 bytes.
    Browser (u"QZ_MUD") = Emu::Bytes (390, 0);
    Dialogs ().Messages.clear ();
    Dialogs ().MaxLengths.clear ();
    // Sixty characters typed: the box takes Length - 1.
    Type ({ Entry{ EFI_SUCCESS, std::u16string (60, u'7') } });
    EXPECT_EQ (Press (C.Question), EFI_SUCCESS);

    // Characters are little-endian, so each '7' goes into the even byte and the odd byte stays
    // zero. For the SKU number (Start 33, Length 49) bytes 66 to 160 are set in steps of two, and
    // character 81 stays zero as the terminator.
    Emu::Bytes  Expected (390, 0);
    for (UINTN Index = 0; Index < C.Length - 1u; ++Index) {
      Expected[2 * (C.Start + Index)] = '7';
    }

    EXPECT_EQ (Browser (u"QZ_MUD"), Expected);
    EXPECT_EQ (Dialogs ().MaxLengths, std::vector<UINT16>{ static_cast<UINT16>(C.Length - 1) });
    EXPECT_EQ (Dialogs ().Messages[0].Lines[0], C.Title);
  }
}

TEST_F (MachineData, ABuildIdFieldWithoutTerminatorShowsItsFirstFiftyFourCharacters)
{
  Browser (u"BuildId") = Emu::Bytes (112, 'B');   // 56 characters 0x4242, no NUL
  Type ({ Entry{ EFI_ABORTED, std::nullopt } });

  EXPECT_EQ (Press (QZ_QID_BUILD_ID), EFI_ABORTED);
  // The length limit bounds the display as well as the input: with no NUL to stop at, reading ends
  // after 54 of the 56 characters instead of running on to the end of the store.
  EXPECT_EQ (Dialogs ().Messages[0].Lines[2], u"Current Setting: " + std::u16string (54, u'\x4242'));
  EXPECT_EQ (Dialogs ().MaxLengths, std::vector<UINT16>{ 54 });
}

TEST_F (MachineData, ALongFeatureByteIsShownOnIndentedLinesAndCheckedBeforeItIsTaken)
{
  std::u16string  Current;
  // The repeating alphabet makes a wrong split visible. The second display line starts at
  // character 67, a 'p', and the third at 134, an 'e'; 67 + 67 + 66 covers all 200.
  for (UINTN Index = 0; Index < 200; ++Index) {
    Current += static_cast<char16_t>(u'a' + Index % 26);
  }

  QZ_SETUP_STORE_FactoryConfig  Config{};
  Put (Config.FeatureBytes, Current);
  Browser (u"FactoryConfig") = BytesOf (Config);
  // The editor does not hand this answer on as it is: a refusal by the manufacturing handler
  // reaches the browser as EFI_CRC_ERROR, after a second message.
  SetupStandIns::Get ().ManufacturingAnswer = EFI_DEVICE_ERROR;
  Type ({ Entry{ EFI_SUCCESS, u"3Z45" } });

  EXPECT_EQ (Press (QZ_QID_FEATURE_BYTE), EFI_CRC_ERROR);
  ASSERT_EQ (Dialogs ().Messages.size (), 2u);
  EXPECT_EQ (Dialogs ().Messages[0].Lines, (std::vector<std::u16string>{
    u"Feature Byte", u"", u"Current Setting: ",
    u"    " + Current.substr (0, 67), u"    " + Current.substr (67, 67), u"    " + Current.substr (134, 66),
    u"", u"" }));
  EXPECT_EQ (Dialogs ().Messages[0].Kinds.back (), 0) << "no clear hint for the feature byte";
  EXPECT_EQ (Dialogs ().MaxLengths, std::vector<UINT16>{ 249 });
  EXPECT_EQ (Dialogs ().Messages[1].Title, u"Feature Byte");
  EXPECT_EQ (Dialogs ().Messages[1].Lines, std::vector<std::u16string>{ u"Invalid Feature Byte - CRC failed" });
  EXPECT_EQ (Browser (u"FactoryConfig"), BytesOf (Config)) << "the browser keeps the old value";
  const SetupStandIns::SmmMessage  &Check = SetupStandIns::Get ().SmmMessages.back ();
  EXPECT_TRUE (Emu::SameGuid (Check.Handler, gQzSmmManufacturingDataGuid));
  EXPECT_EQ (Check.Payload[0], 0) << "command 0: check";
  EXPECT_EQ (Check.Text, u"3Z45");

  SetupStandIns::Get ().ManufacturingAnswer = EFI_SUCCESS;
  Type ({ Entry{ EFI_SUCCESS, u"3Z45" } });
  EXPECT_EQ (Press (QZ_QID_FEATURE_BYTE), EFI_SUCCESS);
  QZ_SETUP_STORE_FactoryConfig  Taken{};
  Put (Taken.FeatureBytes, u"3Z45");
  // Taken is zero after its four characters, so the comparison also proves that nothing of the 200
  // old characters is left behind the new text.
  EXPECT_EQ (Browser (u"FactoryConfig"), BytesOf (Taken));
}

class NoMenuPresentation : public SetupPagesTest {};

TEST_F (NoMenuPresentation, EditorsAnswerNotFoundAndChangeNothing)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // The browser copy is present, so EFI_NOT_FOUND below can only stem from the missing dialog
  // protocol.
  SetupStandIns::Get ().BrowserData[u"QZ_TAGS"] = Emu::Bytes (324, 0);
  EXPECT_EQ (Press (QZ_QID_ASSET_TRACKING_NUMBER), EFI_NOT_FOUND);
  EXPECT_TRUE (SetupStandIns::Get ().BrowserWrites.empty ());
  // The arguments are judged before the protocol is looked up, or this call would answer
  // EFI_NOT_FOUND like the press above.
  EXPECT_EQ (SetupPages::EditTextField (nullptr, 10, nullptr, TRUE), EFI_BAD_BUFFER_SIZE);
}

} // namespace
} // namespace SetupPagesTests
