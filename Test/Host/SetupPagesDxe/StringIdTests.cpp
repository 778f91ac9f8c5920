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

#include <algorithm>
#include <cstring>

namespace SetupPagesTests {
namespace {

// One expected row of the string package. Texts are compared whole, so leading, trailing and
// doubled blanks count: id 797 is right only with its run of blanks at the end.
struct FixedText {
  EFI_STRING_ID   Id;
  std::u16string  Text;
};

/// en-US texts at fixed ids, as the dialogs and the string index quote them.
const std::vector<FixedText> &
FixedTexts ()
{
  // Built on the first call and shared afterwards, so callers may keep the reference. Ids 191 and
  // 932 are expected to be empty. Id 191 is also what the string index answers for row 23 in the
  // test further down.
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

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class StringIds : public SetupPagesTest {};

TEST_F (StringIds, TheBuiltPackageCarriesEveryFixedTextAtItsId)
{
  // Stops the test on failure, because the loop below reads package handles from the module state
  // that the entry point sets up.
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (const FixedText &Row : FixedTexts ()) {
    // Names the id in a failure message. Without it a mismatch would show two texts but not the
    // row they belong to.
    SCOPED_TRACE (Row.Id);
    EXPECT_EQ (EnglishText (SetupPages::gModule.StringsHandle, Row.Id), Row.Text);
    // The form sets carry the same package.
    EXPECT_EQ (EnglishText (SetupPages::gModule.Instances[3].HiiHandle, Row.Id), Row.Text);
  }
}

constexpr const char  *kOtherLanguages[] = {
  "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA", "nl-BE", "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW"
};

/// Names that every language keeps as they are: products, technologies and
/// their abbreviations, terminal types, units and "OK". A word with a digit in it
/// (3F8, SATA0, Gen3, VT100) is a name or a number as well, and so is a
/// single letter (the serial ports A..D).
constexpr const char16_t  *kNames[] = {
  u"Intel Software Guard Extensions", u"Trusted Execution Technology", u"Active Management", u"Wake On LAN",
  u"Automatic Veyra", u"Veyra", u"Tovrin", u"Turbo-boost", u"Hyperthreading", u"Bluetooth", u"miniPCIe",
  u"M.2", u"mSATA", u"CpuDefault", u"HwEq", u"SwEq", u"PCIe", u"SW", u"EQ", u"Cm", u"Cp", u"SGX", u"TXT", u"AMT",
  u"ANSI", u"ASPM", u"IRQ", u"SSD", u"USB", u"WLAN", u"BT", u"MB", u"OK",
};

/// Words that a language writes as English does, where its own texts of the
/// same word keep it (upper and lower case alike).
struct SameWords {
  const char                             *Language;
  std::vector<std::u16string>  Words;
};

const std::vector<SameWords> &
LanguageSameWords ()
{
  static const std::vector<SameWords>  kWords = {
    { "da-DA", { u"processor", u"service", u"firmware" } },
    { "de-DE", { u"interrupt", u"minute", u"service", u"firmware" } },
    { "es-ES", { u"no", u"manual", u"min", u"firmware" } },
    { "fi-FI", { u"min" } },
    { "fr-FR", { u"minute", u"min", u"service", u"communication" } },
    { "it-IT", { u"no", u"interrupt", u"max", u"min", u"firmware" } },
    { "nl-BE", { u"interrupt", u"processor", u"service", u"firmware" } },
    { "no-NO", { u"service" } },
    { "pt-PT", { u"manual", u"firmware" } },
    { "sv-SV", { u"processor", u"max", u"min", u"service", u"firmware" } },
  };
  return kWords;
}

/// Whether a text may read in Language as it does in English: what is left
/// of it after the names is numbers, punctuation and the language's own
/// same words.
bool
MayStayAsInEnglish (const std::u16string &Text, const char *Language)
{
  auto  IsWordCharacter = [] (char16_t C) {
    return ((C >= u'A') && (C <= u'Z')) || ((C >= u'a') && (C <= u'z')) || ((C >= u'0') && (C <= u'9')) || (C == u'_');
  };

  // Names count as whole words only.
  std::u16string  Rest = Text;
  for (const char16_t *Name : kNames) {
    const std::u16string  Word (Name);
    for (size_t At = Rest.find (Word); At != std::u16string::npos; At = Rest.find (Word, At + 1)) {
      const size_t  End = At + Word.size ();
      if (((At == 0) || !IsWordCharacter (Rest[At - 1])) && ((End == Rest.size ()) || !IsWordCharacter (Rest[End]))) {
        Rest.replace (At, Word.size (), u" ");
      }
    }
  }

  const std::vector<std::u16string>  *Same = nullptr;
  for (const SameWords &Row : LanguageSameWords ()) {
    if (std::strcmp (Row.Language, Language) == 0) {
      Same = &Row.Words;
    }
  }

  std::u16string  Word;
  bool            Digit = false;
  auto            WordIsKept = [&] () {
    bool  Kept = (Word.size () <= 1) || Digit ||
                 ((Same != nullptr) && (std::find (Same->begin (), Same->end (), Word) != Same->end ()));
    Word.clear ();
    Digit = false;
    return Kept;
  };
  for (char16_t C : Rest + u" ") {
    if (IsWordCharacter (C)) {
      Word += ((C >= u'A') && (C <= u'Z')) ? char16_t (C - u'A' + u'a') : C;
      Digit = Digit || ((C >= u'0') && (C <= u'9'));
    } else if (!WordIsKept ()) {
      return false;
    }
  }

  return true;
}

/// The string ids a person reads on the forms: form set and form titles,
/// prompts, help texts, subtitles, static texts and options (a text's value
/// is filled at run time), of every statement outside the hidden blocks.
std::vector<std::pair<EFI_HII_HANDLE, EFI_STRING_ID>>
FormTextIds ()
{
  std::vector<std::pair<EFI_HII_HANDLE, EFI_STRING_ID>>  Ids;

  for (UINTN Set = 0; Set < SetupPages::kFormSetCount; ++Set) {
    const EFI_HII_HANDLE  Handle = SetupPages::gModule.Instances[Set].HiiHandle;
    std::vector<bool>     Disabled;    // per open scope: inside a disable-if
    bool                  InDisabled = false;
    auto                  Add        = [&] (const UINT8 *Code, UINTN At) {
      EFI_STRING_ID  Id;
      std::memcpy (&Id, Code + At, sizeof (Id));
      bool  Listed = std::find_if (Ids.begin (), Ids.end (), [&] (const auto &Seen) { return Seen.second == Id; }) != Ids.end ();
      if ((Id != 0) && !InDisabled && !Listed) {
        Ids.push_back ({ Handle, Id });
      }
    };
    ForEachFormOpcode (Handle, [&] (const UINT8 *Code, UINTN Length) {
      const UINT8  Op = Code[0];
      switch (Op) {
        case EFI_IFR_FORM_SET_OP:
          Add (Code, OFFSET_OF (EFI_IFR_FORM_SET, FormSetTitle));
          Add (Code, OFFSET_OF (EFI_IFR_FORM_SET, Help));
          break;
        case EFI_IFR_FORM_OP:
          Add (Code, OFFSET_OF (EFI_IFR_FORM, FormTitle));
          break;
        case EFI_IFR_ONE_OF_OPTION_OP:
          Add (Code, OFFSET_OF (EFI_IFR_ONE_OF_OPTION, Option));
          break;
        case EFI_IFR_SUBTITLE_OP: case EFI_IFR_TEXT_OP: case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP:
        case EFI_IFR_CHECKBOX_OP: case EFI_IFR_ONE_OF_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_DATE_OP:
        case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP: case EFI_IFR_PASSWORD_OP: case EFI_IFR_ORDERED_LIST_OP:
          Add (Code, sizeof (EFI_IFR_OP_HEADER) + OFFSET_OF (EFI_IFR_STATEMENT_HEADER, Prompt));
          Add (Code, sizeof (EFI_IFR_OP_HEADER) + OFFSET_OF (EFI_IFR_STATEMENT_HEADER, Help));
          break;
        default:
          break;
      }

      if (Op == EFI_IFR_END_OP) {
        if (!Disabled.empty ()) {
          Disabled.pop_back ();
        }
      } else if ((Code[1] & 0x80) != 0) {
        Disabled.push_back (Op == EFI_IFR_DISABLE_IF_OP);
      }

      InDisabled = std::find (Disabled.begin (), Disabled.end (), true) != Disabled.end ();
      (void)Length;
      return true;
    });
  }

  return Ids;
}

/// The dialogs' texts and every text of the forms in the thirteen other
/// languages: each its own (a text missing from a language falls back to
/// English in the built package), except where all that is English in it
/// is names, numbers and the language's same words; each language's name
/// is the same in every language.
TEST_F (StringIds, TheDialogAndFormTextsHaveTheirOwnWordsInEveryLanguage)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  constexpr EFI_STRING_ID  kFirstLanguageName = 486, kLastLanguageName = 499;

  std::vector<std::pair<EFI_HII_HANDLE, EFI_STRING_ID>>  Texts = FormTextIds ();
  for (const FixedText &Row : FixedTexts ()) {
    Texts.push_back ({ SetupPages::gModule.StringsHandle, Row.Id });
  }

  ASSERT_GT (Texts.size (), FixedTexts ().size ());
  for (const char *Language : kOtherLanguages) {
    for (const auto &[Handle, Id] : Texts) {
      const std::u16string  English = EnglishText (Handle, Id);
      if (English.empty ()) {
        continue;
      }

      SCOPED_TRACE (std::string (Language) + " " + std::to_string (Id));
      EFI_STRING  Text = HiiGetString (Handle, Id, Language);
      ASSERT_NE (Text, nullptr);
      std::u16string  Translated = Emu::U16 (Text);
      FreePool (Text);

      if ((Id >= kFirstLanguageName) && (Id <= kLastLanguageName)) {
        EXPECT_EQ (Translated, English);
      } else if (!MayStayAsInEnglish (English, Language)) {
        EXPECT_NE (Translated, English);
      }
    }
  }
}

TEST_F (StringIds, TheStringIndexResolvesToTheFormSetAndIdOfItsRow)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  QZ_SETUP_STRING_INDEX_PROTOCOL  *Index = nullptr;
  // Must be an ASSERT: the loop below calls through Index, which stays null when the protocol is
  // not found.
  ASSERT_EQ (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Index)), EFI_SUCCESS);

  struct Case {
    UINT32          Index;
    EFI_HII_HANDLE  Handle;
    EFI_STRING_ID   Id;
  };
  // The handles are read after the entry point has run, and the table copies their values. The
  // position in Instances decides the form set: 3, 2 and 1 here.
  const EFI_HII_HANDLE  Main     = SetupPages::gModule.Instances[3].HiiHandle;
  const EFI_HII_HANDLE  Security = SetupPages::gModule.Instances[2].HiiHandle;
  const EFI_HII_HANDLE  Advanced = SetupPages::gModule.Instances[1].HiiHandle;
  // A sample of rows, mostly the ends of runs. Rows 84 to 98 span ids 485 to 499, one id per row.
  // Rows 52 to 59 span 696 to 710 and rows 68 to 75 span 695 to 709, 14 ids over 7 steps, so these
  // two runs interleave.
  const Case            kCases[] = {
    { 0, Security, 922 }, { 1, Main, 645 }, { 2, Main, 692 }, { 3, Main, 620 }, { 8, Main, 647 },
    { 12, Main, 650 }, { 13, Main, 651 }, { 15, Main, 728 }, { 19, Main, 732 }, { 38, Main, 690 },
    { 52, Main, 696 }, { 59, Main, 710 }, { 60, Main, 712 }, { 67, Main, 726 }, { 68, Main, 695 },
    { 75, Main, 709 }, { 76, Main, 711 }, { 83, Main, 725 }, { 84, Advanced, 485 }, { 98, Advanced, 499 },
    { 99, Main, 611 }, { 104, Main, 616 }, { 105, Main, 946 }, { 108, Main, 671 },
  };

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.Index);
    // Cleared for each row, so a lookup that reports success without filling its outputs cannot
    // pass on the values of the row before.
    EFI_HII_HANDLE  Handle = nullptr;
    EFI_STRING_ID   Id     = 0;
    EXPECT_EQ (Index->LookupStringIndex (C.Index, &Handle, &Id), EFI_SUCCESS);
    EXPECT_EQ (Handle, C.Handle);
    EXPECT_EQ (Id, C.Id);
  }

  // Ties row 38 of the table to a visible text, as the loop compares only handles and ids.
  EXPECT_EQ (EnglishText (Main, 690), u"UNKNOWN");

  // Row 23 names no form set: the first package list of all answers.
  EFI_HII_HANDLE  Handle = nullptr;
  EFI_STRING_ID   Id     = 0;
  EXPECT_EQ (Index->LookupStringIndex (23, &Handle, &Id), EFI_SUCCESS);
  // The id is exact, but the handle is only required to be set, since which package list comes
  // first is not fixed by this test.
  EXPECT_EQ (Id, 191);
  EXPECT_NE (Handle, nullptr);

  // 109..114 are not rows of the table.
  for (UINT32 Absent = 109; Absent <= 114; ++Absent) {
    // Only the status matters here, so the outputs of the lookup above are reused without being
    // cleared.
    EXPECT_EQ (Index->LookupStringIndex (Absent, &Handle, &Id), EFI_NOT_FOUND) << Absent;
  }
}

} // namespace
} // namespace SetupPagesTests
