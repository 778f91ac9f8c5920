/** @file
  The fixed string ids: the texts other drivers and the dialogs read by id
  are at those ids in the string package of the firmware build, and the
  string index resolves to them.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Protocol/SetupStringIndex.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace SetupPagesTests {
namespace {

struct FixedText {
  EFI_STRING_ID   Id;
  std::u16string  Text;
};

/// en-US texts at fixed ids, as the dialogs and the string index quote them.
const std::vector<FixedText> &
FixedTexts ()
{
  static const std::vector<FixedText>  kTexts = {
    { 191, u"" },
    { 485, u"Select Language" },
    { 486, u"English" }, { 487, u"Deutsch" }, { 488, u"Español" }, { 489, u"Italiano" },
    { 490, u"Français" }, { 491, u"日本語" }, { 492, u"Português" }, { 493, u"Dansk" },
    { 494, u"Svenska" }, { 495, u"Nederlands" }, { 496, u"Norsk" }, { 497, u"Suomi" },
    { 498, u"简体中文" }, { 499, u"繁體中文" },
    { 541, u"Current Setting:" },
    { 542, u"Press the space key followed by the enter key to clear current setting" },
    { 546, u"Invalid Feature Byte - CRC failed" },
    { 621, u"Build ID" }, { 627, u"System Board CT Number" }, { 629, u"SKU Number" },
    { 667, u"Product Name" }, { 676, u"Serial Number" },
    { 690, u"UNKNOWN" }, { 692, u"Never Checked" },
    { 727, u"Feature Byte" }, { 767, u"Asset Tracking Number" }, { 768, u"Ownership Tag" },
    { 769, u"Product Family" },
    { 779, u"BIOS Administrator Password" },
    { 780, u"POST Power-On Password" },
    { 782, u"Change BIOS Administrator Password" },
    { 784, u"Change POST Power-On Password" },
    { 785, u"Enter BIOS Administrator Password" },
    { 786, u"Enter POST Power-On Password" },
    { 787, u"Please re-enter your password to confirm" },
    { 788, u"Passwords are not the same, Please try again" },
    { 789, u"Passwords must contain characters.  Please try again." },
    { 790, u"OK" },
    { 791, u"Please type in your old password" },
    { 792, u"Please type in your new password" },
    { 793, u"Invalid Password" },
    { 794, u"Error : Doesn't meet the Password Policy requirements " },
    { 795, u"Please select another password that meets all of the following criteria " },
    { 796, u"Password Minimum Length " },
    { 797, u"Spaces are NOT allowed.                  " },
    { 905, u"Password Policies" },
    { 906, u"At least one symbol is required in Administrator and User passwords" },
    { 907, u"At least one number is required in Administrator and User passwords" },
    { 908, u"At least one upper case character is required in Administrator and User passwords" },
    { 909, u"At least one lower case character is required in Administrator and User passwords" },
    { 930, u"  Clear Password Jumper has been removed." },
    { 931, u"     Replace jumper to set a password." },
    { 932, u"" },
    { 933, u"Clear Password Jumper Error" },
    { 934, u"Confirm" },
    { 946, u"3rd Party Option ROM Management" },
  };
  return kTexts;
}

class StringIds : public SetupPagesTest {};

TEST_F (StringIds, TheBuiltPackageCarriesEveryFixedTextAtItsId)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (const FixedText &Row : FixedTexts ()) {
    SCOPED_TRACE (Row.Id);
    EXPECT_EQ (EnglishText (SetupPages::gModule.StringsHandle, Row.Id), Row.Text);
    // The form sets carry the same package.
    EXPECT_EQ (EnglishText (SetupPages::gModule.Instances[3].HiiHandle, Row.Id), Row.Text);
  }
}

/// The dialogs' texts in the thirteen other languages: each its own (a text
/// missing from a language falls back to English in the built package),
/// except "OK", which most of them write alike; each language's name is
/// the same in every language.
TEST_F (StringIds, TheDialogTextsHaveTheirOwnWordsInEveryLanguage)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  constexpr EFI_STRING_ID  kFirstLanguageName = 486, kLastLanguageName = 499, kOk = 790;

  for (const char *Language : { "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA", "nl-BE",
                                "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW" })
  {
    for (const FixedText &Row : FixedTexts ()) {
      if (Row.Text.empty () || (Row.Id == kOk)) {
        continue;
      }

      SCOPED_TRACE (std::string (Language) + " " + std::to_string (Row.Id));
      EFI_STRING  Text = HiiGetString (SetupPages::gModule.StringsHandle, Row.Id, Language);
      ASSERT_NE (Text, nullptr);
      std::u16string  Translated = Emu::U16 (Text);
      FreePool (Text);

      if ((Row.Id >= kFirstLanguageName) && (Row.Id <= kLastLanguageName)) {
        EXPECT_EQ (Translated, Row.Text);
      } else {
        EXPECT_NE (Translated, Row.Text);
      }
    }
  }
}

TEST_F (StringIds, TheStringIndexResolvesToTheFormSetAndIdOfItsRow)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  QZ_SETUP_STRING_INDEX_PROTOCOL  *Index = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Index)), EFI_SUCCESS);

  struct Case {
    UINT32          Index;
    EFI_HII_HANDLE  Handle;
    EFI_STRING_ID   Id;
  };
  const EFI_HII_HANDLE  Main     = SetupPages::gModule.Instances[3].HiiHandle;
  const EFI_HII_HANDLE  Security = SetupPages::gModule.Instances[2].HiiHandle;
  const EFI_HII_HANDLE  Advanced = SetupPages::gModule.Instances[1].HiiHandle;
  const Case            kCases[] = {
    { 0, Security, 922 }, { 1, Main, 645 }, { 2, Main, 692 }, { 3, Main, 620 }, { 8, Main, 647 },
    { 12, Main, 650 }, { 13, Main, 651 }, { 15, Main, 728 }, { 19, Main, 732 }, { 38, Main, 690 },
    { 52, Main, 696 }, { 59, Main, 710 }, { 60, Main, 712 }, { 67, Main, 726 }, { 68, Main, 695 },
    { 75, Main, 709 }, { 76, Main, 711 }, { 83, Main, 725 }, { 84, Advanced, 485 }, { 98, Advanced, 499 },
    { 99, Main, 611 }, { 104, Main, 616 }, { 105, Main, 946 }, { 108, Main, 671 },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.Index);
    EFI_HII_HANDLE  Handle = nullptr;
    EFI_STRING_ID   Id     = 0;
    EXPECT_EQ (Index->LookupStringIndex (C.Index, &Handle, &Id), EFI_SUCCESS);
    EXPECT_EQ (Handle, C.Handle);
    EXPECT_EQ (Id, C.Id);
  }

  EXPECT_EQ (EnglishText (Main, 690), u"UNKNOWN");

  // Row 23 names no form set: the first package list of all answers.
  EFI_HII_HANDLE  Handle = nullptr;
  EFI_STRING_ID   Id     = 0;
  EXPECT_EQ (Index->LookupStringIndex (23, &Handle, &Id), EFI_SUCCESS);
  EXPECT_EQ (Id, 191);
  EXPECT_NE (Handle, nullptr);

  // 109..114 are not rows of the table.
  for (UINT32 Absent = 109; Absent <= 114; ++Absent) {
    EXPECT_EQ (Index->LookupStringIndex (Absent, &Handle, &Id), EFI_NOT_FOUND) << Absent;
  }
}

} // namespace
} // namespace SetupPagesTests
