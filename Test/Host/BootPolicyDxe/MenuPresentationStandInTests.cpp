/** @file
  The menu presentation stand-in that the startup menu and the setup pages
  talk to in OVMF: menu with arrows, Enter and hot keys; list; text input.
**/
#include "BootPolicyFixture.h"

#include <Library/CxxSupportLib.h>
#include <Protocol/MenuPresentation.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
EFI_STATUS EFIAPI MenuPresentationStandInEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}

namespace BootPolicyTests {
namespace {

// Loads the driver anew for each test and reaches it through the protocol it installs. Keys have
// to be queued with Emu::PushKey before a protocol call, because the call reads them before it
// returns.
class MenuPresentationStandInTest : public BootPolicyTest {
protected:
  QZ_MENU_PRESENTATION_PROTOCOL  *mMenu = nullptr;
  // The values differ from the list positions, so a menu that returned an index (1 for "Second")
  // instead of the item's value (0x20) would fail.
  MenuItem                       mItems[3] = {
    { const_cast<CHAR16 *>(u"First"_s), 0x10 },
    { const_cast<CHAR16 *>(u"Second"_s), 0x20 },
    { const_cast<CHAR16 *>(u"Third"_s), 0x30 },
  };
  // No count is passed with the list; the null pointer ends it.
  MenuItem                       *mList[4] = { &mItems[0], &mItems[1], &mItems[2], nullptr };
  // Runs parallel to mList: F10 in slot 2 picks the third item, 0x30. A zero slot must not match
  // Enter, whose scan code is SCAN_NULL (0); otherwise "End, then Enter" would give 0x10 instead
  // of 0x30.
  UINT16                         mHotKeys[4] = { 0, 0, SCAN_F10, 0 };

  void SetUp () override
  {
    BootPolicyTest::SetUp ();
    // A fatal failure in SetUp keeps gtest from running the test body, so no test calls through a
    // null mMenu.
    ASSERT_EQ (Emu::RunDriverEntry ("MenuPresentationStandIn", MenuPresentationStandInEntry), EFI_SUCCESS);
    ASSERT_EQ (gBS->LocateProtocol (&gQzMenuPresentationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&mMenu)), EFI_SUCCESS);
  }

  EFI_STATUS Menu (UINTN *Selection)
  {
    return mMenu->SelectFromMenu (const_cast<CHAR16 *>(u"Startup Menu"_s), nullptr, nullptr, mList, mHotKeys, TRUE, TRUE, 0, Selection, FALSE, FALSE);
  }
};

TEST_F (MenuPresentationStandInTest, MenuChoosesByArrowsEnterAndHotKeys)
{
  struct KeyCase {
    const char                               *Name;
    std::vector<std::pair<CHAR16, UINT16>>   Keys;
    EFI_STATUS                               Status;
    UINTN                                    Selection;
  };
  // Selection goes in as 0xDEAD, which no item holds, so the menu starts on the first item. Down,
  // down, up walks positions 0, 1, 2, 1 and Enter returns 0x20. ESC must leave 0xDEAD untouched.
  const KeyCase  Cases[] = {
    { "Enter on the first item", { { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x10 },
    { "down, down, up, Enter", { { 0, SCAN_DOWN }, { 0, SCAN_DOWN }, { 0, SCAN_UP }, { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x20 },
    { "up wraps to the last", { { 0, SCAN_UP }, { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x30 },
    { "End, then Enter", { { 0, SCAN_END }, { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x30 },
    { "End, Home, then Enter", { { 0, SCAN_END }, { 0, SCAN_HOME }, { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x10 },
    { "hot key of the third item", { { 0, SCAN_F10 } }, EFI_SUCCESS, 0x30 },
    { "a key that is no hot key is ignored", { { 0, SCAN_F9 }, { CHAR_CARRIAGE_RETURN, SCAN_NULL } }, EFI_SUCCESS, 0x10 },
    { "ESC chooses nothing", { { 0, SCAN_ESC } }, EFI_ABORTED, 0xDEAD },
  };

  for (const KeyCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    for (const auto &[Char, Scan] : Case.Keys) {
      Emu::PushKey (Char, Scan);
    }

    // Set again for each case, since the menu reads it as its starting point: a 0x30 left over
    // would open the menu on the third item.
    UINTN  Selection = 0xDEAD;
    EXPECT_EQ (Menu (&Selection), Case.Status);
    EXPECT_EQ (Selection, Case.Selection);
  }

  EXPECT_NE (Emu::ConsoleOutput ().find (u"Startup Menu"), std::u16string::npos);
  EXPECT_NE (Emu::ConsoleOutput ().find (u"Second"), std::u16string::npos);
}

TEST_F (MenuPresentationStandInTest, MenuStartsOnTheItemHoldingTheSelection)
{
  Emu::PushKey (0, SCAN_DOWN);
  Emu::PushKey (CHAR_CARRIAGE_RETURN);
  // From 0x20 one step down gives 0x30; a menu that ignored the incoming value would start on 0x10
  // and return 0x20.
  UINTN  Selection = 0x20;
  EXPECT_EQ (Menu (&Selection), EFI_SUCCESS);
  EXPECT_EQ (Selection, 0x30u);
}

TEST_F (MenuPresentationStandInTest, ListShowsItsLinesAndReturnsTheChosenValue)
{
  MenuMessageLine  Line = {};
  CHAR16           *Text = const_cast<CHAR16 *>(u"Select Language"_s);
  // Copies the pointer's own bytes into the field, not the characters.
  CopyMem (&Line.Text, &Text, sizeof (Text));
  MenuMessageLine  *Lines[2] = { &Line, nullptr };

  Emu::PushKey (0, SCAN_DOWN);
  Emu::PushKey (CHAR_CARRIAGE_RETURN);
  UINTN  Selection = 0;
  EXPECT_EQ (mMenu->SelectFromList (const_cast<CHAR16 *>(u"Language"_s), nullptr, Lines, mList, TRUE, TRUE, 0, &Selection, FALSE, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Selection, 0x20u);
  EXPECT_NE (Emu::ConsoleOutput ().find (u"Select Language"), std::u16string::npos);
}

TEST_F (MenuPresentationStandInTest, TextInputReturnsANewStringOfAtMostMaxLength)
{
  struct InputCase {
    const char                               *Name;
    std::vector<std::pair<CHAR16, UINT16>>   Keys;
    UINT16                                   MaxLength;
    EFI_STATUS                               Status;
    std::u16string                           Text;
  };
  // The correction case goes a, ab, a, ac. MaxLength counts characters without the terminator:
  // with 2, the c is dropped and Enter still accepts "ab".
  const InputCase  Cases[] = {
    { "typed with a correction", { { u'a', 0 }, { u'b', 0 }, { CHAR_BACKSPACE, 0 }, { u'c', 0 }, { CHAR_CARRIAGE_RETURN, 0 } }, 8, EFI_SUCCESS, u"ac" },
    { "cut at the maximum", { { u'a', 0 }, { u'b', 0 }, { u'c', 0 }, { CHAR_CARRIAGE_RETURN, 0 } }, 2, EFI_SUCCESS, u"ab" },
    { "nothing typed", { { CHAR_CARRIAGE_RETURN, 0 } }, 8, EFI_SUCCESS, u"" },
    { "ESC", { { u'a', 0 }, { 0, SCAN_ESC } }, 8, EFI_ABORTED, u"" },
  };

  for (const InputCase &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    for (const auto &[Char, Scan] : Case.Keys) {
      Emu::PushKey (Char, Scan);
    }

    // Starts nonzero so that the ESC case proves the call stores 0 itself.
    UINT16  Length = 0xFFFF;
    CHAR16  *Text  = nullptr;
    EXPECT_EQ (mMenu->ReadStringInput (const_cast<CHAR16 *>(u""_s), 0, nullptr, 0, Case.MaxLength, &Length, &Text), Case.Status);
    if (EFI_ERROR (Case.Status)) {
      EXPECT_EQ (Text, nullptr);
      EXPECT_EQ (Length, 0);
      continue;
    }

    ASSERT_NE (Text, nullptr);
    EXPECT_EQ (Emu::U16 (Text), Case.Text);
    EXPECT_EQ (Length, Case.Text.size ());
    // The caller owns the string, even the empty one from a lone Enter, which is still an
    // allocated buffer.
    FreePool (Text);
  }
}

TEST_F (MenuPresentationStandInTest, TextInputCanHideWhatIsTyped)
{
  for (CHAR16 Char : std::u16string (u"secret\r")) {
    Emu::PushKey (Char);
  }

  UINT16  Length = 0;
  CHAR16  *Text  = nullptr;
  ASSERT_EQ (mMenu->ReadStringInput (const_cast<CHAR16 *>(u""_s), 0, nullptr, 1, 16, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ (Emu::U16 (Text), u"secret");
  EXPECT_EQ (Emu::ConsoleOutput ().find (u"secret"), std::u16string::npos);
  // One star for each of the six letters; the carriage return only ended the input.
  EXPECT_NE (Emu::ConsoleOutput ().find (u"******"), std::u16string::npos);
  FreePool (Text);
}

} // namespace
} // namespace BootPolicyTests
