/** @file
  ExtractConfig and RouteConfig over EDK II's configuration routing.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Guid/SetupSmmMessages.h>
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <cstdio>
#include <cstring>

namespace SetupPagesTests {
namespace {

/// Form sets in registration order.
enum FormSet : UINTN { kUefiDrivers, kAdvanced, kSecurity, kMain };

class ConfigAccess : public SetupPagesTest {
protected:
  /// The configuration access of a published form set.
  static const EFI_HII_CONFIG_ACCESS_PROTOCOL *Instance (FormSet Which)
  {
    // Without published instances this gives null, so a helper does not index a missing array.
    return (SetupPages::gModule.Instances != nullptr) ? &SetupPages::gModule.Instances[Which].ConfigAccess : nullptr;
  }

  // The request is kept in the fixture because Progress points into it after the call. On success
  // Results is pool memory that the test frees.
  EFI_STATUS Extract (const std::u16string &Request, EFI_STRING *Progress, EFI_STRING *Results, FormSet Which = kAdvanced)
  {
    mRequest = ExactString (Request);
    return SetupPages::ExtractConfig (Instance (Which), mRequest.data (), Progress, Results);
  }

  // Overwrites the buffer Extract uses, so check an earlier Progress before calling this.
  EFI_STATUS Route (const std::u16string &Config, EFI_STRING *Progress, FormSet Which = kAdvanced)
  {
    mRequest = ExactString (Config);
    return SetupPages::RouteConfig (Instance (Which), mRequest.data (), Progress);
  }

  CHAR16 *RequestStart () { return mRequest.data (); }

  // The last element is the terminating NUL; Progress there means the whole string was accepted.
  CHAR16 *RequestEnd () { return mRequest.data () + mRequest.size () - 1; }

  /// A ConfigResp setting the whole Block of a variable.
  std::u16string Response (const EFI_GUID &Guid, const std::u16string &Name, const Emu::Bytes &Block)
  {
    // WIDTH is written in hexadecimal: a block of 500 bytes gives "1f4".
    std::u16string  Request = ConfigHeader (Guid, Name) + u"&OFFSET=0&WIDTH=" + Hex (Block.size ());
    std::vector<CHAR16>  Exact = ExactString (Request);
    EFI_STRING  Config = nullptr;
    EFI_STRING  Progress = nullptr;
    // EDK II itself encodes the values, so the tests do not depend on a second encoder of their
    // own. The returned string is pool memory, copied and freed here.
    EXPECT_EQ (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Exact.data (), Block.data (), Block.size (), &Config, &Progress), EFI_SUCCESS);
    std::u16string  Text = Emu::U16 (Config);
    FreePool (Config);
    return Text;
  }

  static std::u16string Hex (UINTN Value)
  {
    char  Buf[32];
    std::snprintf (Buf, sizeof (Buf), "%zx", static_cast<std::size_t>(Value));
    return std::u16string (Buf, Buf + std::strlen (Buf));
  }

  std::vector<CHAR16>  mRequest;
};

// Without OFFSET and WIDTH the driver has to work out the block size from the variable itself,
// here six bytes.
TEST_F (ConfigAccess, HeaderOnlyRequestReturnsTheWholeVariable)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // The last byte is not zero: a block one byte short would lose it.
  Emu::PutVariable (u"QZ_BootOptions", kVendorGuid, Emu::kNvBsRt, { 1, 0, 1, 3, 1, 9 });

  EFI_STRING  Progress = nullptr;
  EFI_STRING  Results  = nullptr;
  ASSERT_EQ (Extract (ConfigHeader (kVendorGuid, u"QZ_BootOptions"), &Progress, &Results), EFI_SUCCESS);
  ASSERT_NE (Results, nullptr);
  EXPECT_EQ (Progress, RequestEnd ());
  EXPECT_EQ (BlockOf (Results, 6), (Emu::Bytes{ 1, 0, 1, 3, 1, 9 }));
  FreePool (Results);

  // The same header in upper-case hexadecimal digits names the same variable.
  std::u16string  Upper = ConfigHeader (kVendorGuid, u"QZ_BootOptions");
  // Only the digits a to f are raised; the keywords are upper case already.
  for (char16_t &Char : Upper) {
    Char = ((Char >= u'a') && (Char <= u'f')) ? static_cast<char16_t>(Char - u'a' + u'A') : Char;
  }

  // Guards the second half: if the header held no letter digits, the two requests would be equal
  // and nothing new would be tested.
  ASSERT_NE (Upper, ConfigHeader (kVendorGuid, u"QZ_BootOptions"));
  Results = nullptr;
  ASSERT_EQ (Extract (Upper, &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (BlockOf (Results, 6), (Emu::Bytes{ 1, 0, 1, 3, 1, 9 }));
  FreePool (Results);
}

// Only offset 2 is requested. The zeros expected at the other offsets show that the stored 1, 2
// and 4 were not returned.
TEST_F (ConfigAccess, BlockRequestReturnsTheBlocksAsked)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"TpmOptions", kVendorGuid, Emu::kNvBsRt, { 1, 2, 3, 4 });

  EFI_STRING  Progress = nullptr;
  EFI_STRING  Results  = nullptr;
  ASSERT_EQ (Extract (ConfigHeader (kVendorGuid, u"TpmOptions") + u"&OFFSET=2&WIDTH=1", &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (BlockOf (Results, 4), (Emu::Bytes{ 0, 0, 3, 0 }));
  FreePool (Results);
}

// HddOptions is not put into the store, so a well-formed request for it finds nothing. A missing
// output pointer is reported as an invalid parameter instead, even though the variable is missing
// as well.
TEST_F (ConfigAccess, ExtractOfAMissingVariableAndNullArgumentsFail)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EFI_STRING  Progress = nullptr;
  EFI_STRING  Results  = nullptr;
  EXPECT_EQ (Extract (ConfigHeader (kVendorGuid, u"HddOptions"), &Progress, &Results), EFI_NOT_FOUND);
  // A null instance together with a null request gives EFI_NOT_FOUND from ExtractConfig, while
  // RouteConfig answers null arguments with EFI_INVALID_PARAMETER.
  EXPECT_EQ (SetupPages::ExtractConfig (nullptr, nullptr, &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ (Extract (ConfigHeader (kVendorGuid, u"HddOptions"), nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Extract (ConfigHeader (kVendorGuid, u"HddOptions"), &Progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (SetupPages::RouteConfig (nullptr, nullptr, &Progress), EFI_INVALID_PARAMETER);
}

TEST_F (ConfigAccess, MalformedHeadersAreRejectedWithoutReadingPastThem)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"TpmOptions", kVendorGuid, Emu::kNvBsRt, { 1, 2, 3, 4 });
  Emu::ClearVariableWrites ();
  // The cases below cut or change this header by position: "GUID=" at 0, 32 GUID digits from 5,
  // "&NAME=" at 37 and the name digits from 43, four for each character. "TpmOptions" therefore
  // has 40 name digits.
  std::u16string  Good = ConfigHeader (kVendorGuid, u"TpmOptions");

  struct Case {
    const char      *What;
    std::u16string  Text;
  };
  std::u16string  ShortGuid = Good;
  // Removing one GUID digit moves everything after it one place forward.
  ShortGuid.erase (5, 1);                                   // '&' at 36
  std::u16string  BadGuidDigit = Good;
  BadGuidDigit[9] = u'g';
  std::u16string  BadNameDigit = Good;
  // Position 44 is the second digit of the first name character.
  BadNameDigit[44] = u'x';
  std::u16string  OddName = Good;
  OddName.erase (43, 1);                                    // 39 name digits
  std::u16string  OtherGuidKeyword = Good;
  OtherGuidKeyword[1] = u'X';                               // "GXID="
  std::u16string  OtherNameKeyword = Good;
  OtherNameKeyword[39] = u'X';                              // "&NXME="
  // Each row breaks one rule of the header. The string length of 12 in the encoded NUL row keeps
  // the NUL and the X after it, which a plain literal conversion would drop.
  const Case  kCases[] = {
    { "'&' not at 37",             ShortGuid },
    { "name without '&'",          Good.substr (0, Good.find (u"&PATH=")) },
    { "bad hex in the GUID",       BadGuidDigit },
    { "bad hex in the name",       BadNameDigit },
    { "name digits not by four",   OddName },
    { "no GUID= keyword",          OtherGuidKeyword },
    { "no &NAME= keyword",         OtherNameKeyword },
    { "empty name",                Good.substr (0, 43) + u"&PATH=00" },
    // Read as a C string the name would be "TpmOptions", a variable that is there.
    { "encoded NUL in the name",   ConfigHeader (kVendorGuid, std::u16string (u"TpmOptions\0X", 12)) },
    { "header cut at 43",          Good.substr (0, 43) },
    { "empty string",              u"" },
  };

  // Each row goes through both entry points, since reading and writing must refuse the same
  // headers.
  for (const Case &Row : kCases) {
    EFI_STRING  Progress = nullptr;
    EFI_STRING  Results  = nullptr;
    EXPECT_EQ (Extract (Row.Text, &Progress, &Results), EFI_INVALID_PARAMETER) << Row.What;
    EXPECT_EQ (Route (Row.Text, &Progress), EFI_INVALID_PARAMETER) << Row.What;
  }

  // The log also holds refused writes, so an empty log shows that SetVariable was not even tried.
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
}

// Only the last two bytes differ from the stored data. The configuration string carries no
// attributes, so the driver has to take them from the existing variable.
TEST_F (ConfigAccess, RouteWritesChangedDataWithTheAttributesItHad)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"QZ_DeviceOptions", kVendorGuid, Emu::kNvBsRt, { 1, 1, 0, 0, 1 });
  Emu::ClearVariableWrites ();

  EFI_STRING  Progress = nullptr;
  ASSERT_EQ (Route (Response (kVendorGuid, u"QZ_DeviceOptions", { 1, 1, 0, 2, 0 }), &Progress), EFI_SUCCESS);

  UINT32  Attributes = 0;
  EXPECT_EQ (Emu::FindVariable (u"QZ_DeviceOptions", kVendorGuid, &Attributes), (Emu::Bytes{ 1, 1, 0, 2, 0 }));
  EXPECT_EQ (Attributes, Emu::kNvBsRt);
  // The whole change must arrive in a single write.
  EXPECT_EQ (Emu::VariableWriteCount (u"QZ_DeviceOptions", kVendorGuid), 1u);
}

TEST_F (ConfigAccess, RouteOfUnchangedDataWritesNothingButCommitsAPendingSecurityChange)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"QZ_SecurityOptions", kVendorGuid, Emu::kNvBsRt, Emu::Bytes (15, 1));
  Emu::ClearVariableWrites ();
  // Set by hand to stand for a security change made earlier and not yet committed.
  SetupPages::gModule.PendingSecurityChange = TRUE;

  EFI_STRING  Progress = nullptr;
  // A changed variable whose store fails leaves the change pending.
  Emu::FailNextVariableWrite (EFI_DEVICE_ERROR);
  // The data differs from the stored bytes, so the driver does write, and the injected error has
  // to come back to the caller.
  EXPECT_EQ (Route (Response (kVendorGuid, u"QZ_SecurityOptions", Emu::Bytes (15, 2)), &Progress), EFI_DEVICE_ERROR);
  EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange);
  EXPECT_EQ (Emu::FindVariable (u"QZ_SecurityOptions", kVendorGuid), Emu::Bytes (15, 1));
  // The failed attempt was logged too; it is cleared so that the next check counts only the second
  // call.
  Emu::ClearVariableWrites ();

  // The same data as stored: success without a write, and this time the pending change is
  // committed. The injected failure was used up by the call before.
  ASSERT_EQ (Route (Response (kVendorGuid, u"QZ_SecurityOptions", Emu::Bytes (15, 1)), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
  EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
}

// The edit is accepted with success but dropped: no variable write, no SMM message, and the
// pending flag stays set because no data was stored.
TEST_F (ConfigAccess, RouteOfFactoryConfigFlagsChangesNothing)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"FactoryConfigFlags", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (24, 0));
  Emu::ClearVariableWrites ();
  SetupStandIns::Get ().SmmMessages.clear ();
  SetupPages::gModule.PendingSecurityChange = TRUE;

  EFI_STRING  Progress = nullptr;
  EXPECT_EQ (Route (Response (kManufacturingGuid, u"FactoryConfigFlags", Emu::Bytes (24, 7)), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"FactoryConfigFlags", kManufacturingGuid), Emu::Bytes (24, 0));
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
  EXPECT_TRUE (SetupStandIns::Get ().SmmMessages.empty ());
  EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange) << "nothing was saved";
}

// A change to FactoryConfig is not written through SetVariable but sent as a message to the
// manufacturing SMM handler.
TEST_F (ConfigAccess, RouteOfFactoryConfigGoesToTheSmmHandlerAndRefreshesTpmOptions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"FactoryConfig", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (500, 0));
  Emu::PutVariable (u"TpmOptions", kVendorGuid, Emu::kNvBsRt, { 1, 1, 0, 0 });
  // The browser's copy starts out different from the stored variable, so the later check can tell
  // that it was refreshed.
  SetupStandIns::Get ().BrowserData[u"TpmOptions"] = { 0, 0, 0, 0 };
  Emu::ClearVariableWrites ();
  SetupStandIns::Get ().SmmMessages.clear ();

  Emu::Bytes  Edited (500, 0);
  const char  kFeatures[] = "3A3B";
  // The text is stored as 16-bit characters, low byte first, so the four digits go to bytes 0, 2,
  // 4 and 6. The zeros that follow terminate it.
  for (UINTN Index = 0; kFeatures[Index] != 0; ++Index) {
    Edited[2 * Index] = static_cast<UINT8>(kFeatures[Index]);
  }

  EFI_STRING  Progress = nullptr;
  ASSERT_EQ (Route (Response (kManufacturingGuid, u"FactoryConfig", Edited), &Progress, kMain), EFI_SUCCESS);

  // The log would show even a refused attempt, so the driver must not try the variable service
  // first.
  EXPECT_EQ (Emu::VariableWriteCount (u"FactoryConfig", kManufacturingGuid), 0u);
  const auto  &Messages = SetupStandIns::Get ().SmmMessages;
  ASSERT_EQ (Messages.size (), 1u);
  EXPECT_TRUE (Emu::SameGuid (Messages[0].Handler, gQzSmmManufacturingDataGuid));
  EXPECT_EQ (Messages[0].MessageLength, 24u);
  EXPECT_EQ (Messages[0].Payload[0], QZ_MANUFACTURING_STORE_FACTORY_CONFIG);
  // Only the text up to its terminator is expected, not the full 500 bytes.
  EXPECT_EQ (Messages[0].Text, u"3A3B");
  EXPECT_EQ (SetupStandIns::Get ().BrowserData[u"TpmOptions"], (Emu::Bytes{ 1, 1, 0, 0 }));
  // All entries being conventional memory again shows that the message buffer was given back after
  // use.
  for (UINT32 Type : SetupStandIns::RegionEntryTypes ()) {
    EXPECT_EQ (Type, static_cast<UINT32>(EfiConventionalMemory));
  }
}

// The communication region is shared, so the driver may take only free entries and must release
// exactly those it took.
TEST_F (ConfigAccess, SmmMessagesGiveBackOnlyTheRegionEntriesTheyTook)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"FactoryConfig", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (500, 0));
  // Entry 2 belongs to another user of the region.
  SetupStandIns::SetRegionEntry (2, EfiReservedMemoryType, 0xA5);
  SetupStandIns::Get ().SmmMessages.clear ();

  // Two messages in a row check that the first one's buffer was given back in a usable state.
  for (UINT8 Feature : { UINT8 ('A'), UINT8 ('B') }) {
    Emu::Bytes  Edited (500, 0);
    Edited[0] = Feature;
    EFI_STRING  Progress = nullptr;
    ASSERT_EQ (Route (Response (kManufacturingGuid, u"FactoryConfig", Edited), &Progress, kMain), EFI_SUCCESS);
  }

  ASSERT_EQ (SetupStandIns::Get ().SmmMessages.size (), 2u);
  // The second message must carry its own text, with nothing left over from the first.
  EXPECT_EQ (SetupStandIns::Get ().SmmMessages[1].Text, u"B");
  // Entry 2 keeps its reserved type, while the entries the driver could use are free again.
  EXPECT_EQ (SetupStandIns::RegionEntryTypes (),
             (std::vector<UINT32>{ EfiConventionalMemory, EfiConventionalMemory, EfiReservedMemoryType, EfiConventionalMemory }));
  EXPECT_TRUE (SetupStandIns::RegionPageHolds (2, 0xA5)) << "another user's buffer was handed out";
}

// Two things are checked at once: the SMM handler's status reaches the caller unchanged, and text
// without a terminator ends where the variable ends.
TEST_F (ConfigAccess, RouteReturnsTheSmmAnswerForBuildIdAndAFeatureStringWithoutTerminator)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"BuildId", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (112, 0));
  // An unusual status is used so that it cannot be mistaken for one the driver produces itself.
  SetupStandIns::Get ().ManufacturingAnswer = EFI_CRC_ERROR;
  SetupStandIns::Get ().SmmMessages.clear ();

  // 56 characters filling the whole variable: the text sent stops at its end.
  Emu::Bytes  Full (112, 0);
  // 56 characters of two bytes fill all 112 bytes and leave no room for a NUL.
  for (UINTN Index = 0; Index < 56; ++Index) {
    Full[2 * Index] = 'B';
  }

  EFI_STRING  Progress = nullptr;
  EXPECT_EQ (Route (Response (kManufacturingGuid, u"BuildId", Full), &Progress, kMain), EFI_CRC_ERROR);
  ASSERT_EQ (SetupStandIns::Get ().SmmMessages.size (), 1u);
  EXPECT_EQ (SetupStandIns::Get ().SmmMessages[0].Payload[0], QZ_MANUFACTURING_STORE_BUILD_ID);
  EXPECT_EQ (SetupStandIns::Get ().SmmMessages[0].Text, std::u16string (56, u'B'));
}

// Entries have to be located by the size recorded in the table, not by the size of the structure.
// With 48-byte descriptors entry 1 starts 48 bytes after entry 0, and a step of 40 would read the
// wrong fields.
TEST_F (ConfigAccess, SmmBuffersAreFoundByTheRegionTablesOwnDescriptorSize)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"BuildId", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (112, 0));
  SetupStandIns::Get ().ManufacturingAnswer = EFI_SUCCESS;
  Emu::Bytes  Text (112, 0);
  Text[0] = 'B';

  const struct {
    UINT32      DescriptorSize;
    EFI_STATUS  Status;
  } Cases[] = {
    { 48, EFI_SUCCESS },              // the memory map's descriptor size, as EDK II builds the table
    { 40, EFI_SUCCESS },              // sizeof (EFI_MEMORY_DESCRIPTOR)
    { 32, EFI_OUT_OF_RESOURCES },     // too short for a descriptor: no entry is trusted
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.DescriptorSize);
    // Each row installs a new table of four entries and clears the messages, so the results do not
    // depend on the row before.
    SetupStandIns::InstallSmmCommunication (4, Case.DescriptorSize);
    SetupStandIns::Get ().SmmMessages.clear ();
    EFI_STRING  Progress = nullptr;
    EXPECT_EQ (Route (Response (kManufacturingGuid, u"BuildId", Text), &Progress, kMain), Case.Status);
    // When no buffer can be found, no message may be sent.
    EXPECT_EQ (SetupStandIns::Get ().SmmMessages.size (), (Case.Status == EFI_SUCCESS) ? 1u : 0u);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ (SetupStandIns::Get ().SmmMessages.front ().Text, u"B");
    }

    // Checked after the refused row as well: a failure must not leave an entry marked as taken.
    for (UINT32 Type : SetupStandIns::RegionEntryTypes ()) {
      EXPECT_EQ (Type, static_cast<UINT32>(EfiConventionalMemory));
    }
  }
}

// Covers two failures after a well-formed header: a variable that does not exist, and a four-byte
// block for a variable of two bytes.
TEST_F (ConfigAccess, RouteWritesNothingWhenTheVariableOrTheBlockFails)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"HddOptions", kVendorGuid, Emu::kNvBsRt, { 0, 0 });
  Emu::ClearVariableWrites ();

  EFI_STRING  Progress = nullptr;
  EXPECT_EQ (Route (Response (kVendorGuid, u"TpmPolicy", { 1 }), &Progress, kSecurity), EFI_NOT_FOUND);
  // A block past the end of the two-byte variable.
  EXPECT_TRUE (EFI_ERROR (Route (Response (kVendorGuid, u"HddOptions", { 1, 1, 1, 1 }), &Progress)));
  EXPECT_EQ (Emu::FindVariable (u"HddOptions", kVendorGuid), (Emu::Bytes{ 0, 0 }));
  // Neither call may reach SetVariable, so the missing variable is not created and the short one
  // is not extended.
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
}

// Checks the bounds of each block against the five stored bytes, and that a refusal stores nothing
// and points Progress at the offending block.
TEST_F (ConfigAccess, BlocksOutsideTheVariableOrShorterThanTheirWidthAreRefusedBeforeTheyAreCopied)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  const Emu::Bytes  kStored = { 1, 1, 0, 0, 1 };
  std::u16string    Header  = ConfigHeader (kVendorGuid, u"QZ_DeviceOptions");

  struct Case {
    const char      *What;
    std::u16string  Blocks;
    std::size_t     BadBlock;   ///< index of the refused "&OFFSET=", or npos: accepted
    Emu::Bytes      Stored;
  };
  // The wrapping row matters because an offset of all ones plus 2 gives 1 in 64 bits, which a
  // plain comparison with the variable size would accept. In the third row the second block ends
  // at 4 + 2 = 6, one byte past the end.
  const Case  kCases[] = {
    { "VALUE of one byte for a WIDTH of four", u"&OFFSET=0&WIDTH=4&VALUE=01",                             0,            kStored },
    { "OFFSET + WIDTH wraps round to 1",       u"&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0101",           0,            kStored },
    { "second block past the end",             u"&OFFSET=0&WIDTH=1&VALUE=02&OFFSET=4&WIDTH=2&VALUE=0303", 1,            kStored },
    { "one digit for one byte",                u"&OFFSET=3&WIDTH=1&VALUE=7",                              std::u16string::npos, { 1, 1, 0, 7, 1 } },
    { "the last byte, leading zeros",          u"&OFFSET=0004&WIDTH=01&VALUE=09",                         std::u16string::npos, { 1, 1, 0, 0, 9 } },
  };

  for (const Case &Row : kCases) {
    SCOPED_TRACE (Row.What);
    // The accepted rows change the variable, so each row starts from the same stored bytes.
    Emu::PutVariable (u"QZ_DeviceOptions", kVendorGuid, Emu::kNvBsRt, kStored);
    Emu::ClearVariableWrites ();
    EFI_STRING  Progress = nullptr;
    EFI_STATUS  Status   = Route (Header + Row.Blocks, &Progress);
    // In the row with two blocks the first is valid, yet its value must not be stored either: a
    // request is applied as a whole or not at all.
    EXPECT_EQ (Emu::FindVariable (u"QZ_DeviceOptions", kVendorGuid), Row.Stored);
    if (Row.BadBlock == std::u16string::npos) {
      EXPECT_EQ (Status, EFI_SUCCESS);
      continue;
    }

    EXPECT_EQ (Status, EFI_INVALID_PARAMETER);
    EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
    // The first block starts right after the header; each step of the loop finds the next
    // "&OFFSET=". For the third row one step moves on by the 26 characters of its first block.
    std::size_t  At = Header.size ();
    for (std::size_t Index = 0; Index < Row.BadBlock; ++Index) {
      At = (Header + Row.Blocks).find (u"&OFFSET=", At + 1);
    }

    EXPECT_EQ (Progress, RequestStart () + At) << "Progress at the refused block";
  }
}

// A form set may serve only the varstores it declares, identified by name and GUID together.
// Progress at the start of the request shows that the header was refused, not a block.
TEST_F (ConfigAccess, RequestsForVariablesTheFormSetDoesNotDeclareAreRefusedAtTheHeader)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  const Emu::Bytes  kOrder = { 1, 0, 2, 0 };
  // The variables named in the cases are all put into the store, so EFI_NOT_FOUND cannot simply
  // mean that the variable is missing.
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, kOrder);
  Emu::PutVariable (u"QZ_BootOptions", kVendorGuid, Emu::kNvBsRt, { 1, 0, 1, 3, 1, 0 });
  Emu::PutVariable (u"TpmPolicy", kVendorGuid, Emu::kNvBsRt, { 0 });
  Emu::PutVariable (u"SmcInProgress", kVendorGuid, Emu::kBsRt, { 0 });
  // Names of manufacturing variables under the vendor GUID instead of their own.
  Emu::PutVariable (u"FactoryConfig", kVendorGuid, Emu::kNvBsRt, Emu::Bytes (500, 0));
  Emu::PutVariable (u"BuildId", kVendorGuid, Emu::kNvBsRt, Emu::Bytes (112, 0));
  Emu::PutVariable (u"FactoryConfigFlags", kVendorGuid, Emu::kNvBsRt, Emu::Bytes (24, 0));
  Emu::ClearVariableWrites ();
  SetupStandIns::Get ().SmmMessages.clear ();

  struct Case {
    const char       *What;
    // The form set whose instance receives the request.
    FormSet          Reached;
    EFI_GUID         Guid;
    std::u16string   Name;
    UINTN            Size;
  };
  // Sizes equal those of the stored variables, so a block that does not fit cannot be the reason
  // for a refusal.
  const Case  kCases[] = {
    { "a UEFI global variable",                  kMain,        gEfiGlobalVariableGuid, u"BootOrder",          4   },
    { "a form set that declares no varstore",    kUefiDrivers, kVendorGuid,            u"QZ_BootOptions",     6   },
    { "a varstore of another form set",          kMain,        kVendorGuid,            u"TpmPolicy",          1   },
    { "a catalogued variable no form declares",  kMain,        kVendorGuid,            u"SmcInProgress",      1   },
    { "FactoryConfig under another GUID",        kMain,        kVendorGuid,            u"FactoryConfig",      500 },
    { "BuildId under another GUID",              kMain,        kVendorGuid,            u"BuildId",            112 },
    { "FactoryConfigFlags under another GUID",   kMain,        kVendorGuid,            u"FactoryConfigFlags", 24  },
  };

  for (const Case &Row : kCases) {
    EFI_STRING  Progress = nullptr;
    EFI_STRING  Results  = nullptr;
    EXPECT_EQ (Extract (ConfigHeader (Row.Guid, Row.Name), &Progress, &Results, Row.Reached), EFI_NOT_FOUND) << Row.What;
    EXPECT_EQ (Progress, RequestStart ()) << Row.What;
    // A refused request must return no string, which also leaves nothing to free.
    EXPECT_EQ (Results, nullptr) << Row.What;

    // Reset so that the next check sees a value set by RouteConfig, not the one left by
    // ExtractConfig.
    Progress = nullptr;
    // The value 0x5A differs from the data stored above, so a request let through by mistake would
    // not pass as unchanged data.
    EXPECT_EQ (Route (Response (Row.Guid, Row.Name, Emu::Bytes (Row.Size, 0x5A)), &Progress, Row.Reached), EFI_NOT_FOUND) << Row.What;
    EXPECT_EQ (Progress, RequestStart ()) << Row.What;
  }

  EXPECT_EQ (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid), kOrder);
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
  // The manufacturing names must not trigger an SMM message when they come with another GUID.
  EXPECT_TRUE (SetupStandIns::Get ().SmmMessages.empty ());
}

// Unlike the tests that call the driver directly, this one lets EDK II pick the instance from the
// device path in the string.
TEST_F (ConfigAccess, AResponseRoutedToAFormSetsPathCannotRewriteAGlobalVariable)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  const Emu::Bytes  kOrder = { 1, 0, 2, 0 };
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, kOrder);
  Emu::PutVariable (u"QZ_BootOptions", kVendorGuid, Emu::kNvBsRt, { 1, 0, 1, 3, 1, 0 });
  Emu::ClearVariableWrites ();

  // Through EDK II's configuration routing, to the Main form set's device path.
  std::vector<CHAR16>  Foreign = ExactString (Response (gEfiGlobalVariableGuid, u"BootOrder", { 2, 0, 1, 0 }));
  EFI_STRING           Progress = nullptr;
  // The status comes back through the protocol, so the refusal is visible to the caller of the
  // routing protocol as well.
  EXPECT_EQ (gHiiConfigRouting->RouteConfig (gHiiConfigRouting, Foreign.data (), &Progress), EFI_NOT_FOUND);
  EXPECT_EQ (Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid), kOrder);
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);

  // A varstore of that form set still goes through.
  std::vector<CHAR16>  Own = ExactString (Response (kVendorGuid, u"QZ_BootOptions", { 1, 0, 0, 3, 1, 0 }));
  // The counterpart to the refusal: the same path with a declared varstore is stored, which shows
  // that the routing does reach the form set.
  EXPECT_EQ (gHiiConfigRouting->RouteConfig (gHiiConfigRouting, Own.data (), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"QZ_BootOptions", kVendorGuid), (Emu::Bytes{ 1, 0, 0, 3, 1, 0 }));
}

TEST_F (ConfigAccess, ACallerThatIsNoFormSetInstanceIsRefused)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"QZ_BootOptions", kVendorGuid, Emu::kNvBsRt, { 1, 0, 1, 3, 1, 0 });
  Emu::ClearVariableWrites ();
  // A copy has the same contents and function pointers as a real instance but another address, so
  // it is refused only if instances are recognised by address.
  EFI_HII_CONFIG_ACCESS_PROTOCOL  Foreign = SetupPages::gModule.Instances[kAdvanced].ConfigAccess;

  // The casts give both elements one type, which the braced list needs.
  for (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This : { static_cast<const EFI_HII_CONFIG_ACCESS_PROTOCOL *>(nullptr),
                                                      static_cast<const EFI_HII_CONFIG_ACCESS_PROTOCOL *>(&Foreign) })
  {
    // Local buffers are used because the fixture helpers pass only published instances.
    std::vector<CHAR16>  Request = ExactString (ConfigHeader (kVendorGuid, u"QZ_BootOptions"));
    EFI_STRING           Progress = nullptr;
    EFI_STRING           Results  = nullptr;
    EXPECT_EQ (SetupPages::ExtractConfig (This, Request.data (), &Progress, &Results), EFI_NOT_FOUND);
    EXPECT_EQ (Progress, Request.data ());

    // The zeros differ from the stored data, so accepting this request would show up in the write
    // log.
    std::vector<CHAR16>  Config = ExactString (Response (kVendorGuid, u"QZ_BootOptions", Emu::Bytes (6, 0)));
    EXPECT_EQ (SetupPages::RouteConfig (This, Config.data (), &Progress), EFI_NOT_FOUND);
    EXPECT_EQ (Progress, Config.data ());
  }

  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
}

// Declaring the same varstore in several form sets must not tie it to just one of them.
TEST_F (ConfigAccess, AVarstoreDeclaredBySeveralFormSetsIsServedByEach)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"PlatformSupport", kVendorGuid, Emu::kBsRt, Emu::Bytes (39, 3));

  // kUefiDrivers is left out, since it declares no varstore.
  for (FormSet Which : { kAdvanced, kSecurity, kMain }) {
    EFI_STRING  Progress = nullptr;
    EFI_STRING  Results  = nullptr;
    ASSERT_EQ (Extract (ConfigHeader (kVendorGuid, u"PlatformSupport"), &Progress, &Results, Which), EFI_SUCCESS) << Which;
    EXPECT_EQ (BlockOf (Results, 39), Emu::Bytes (39, 3)) << Which;
    FreePool (Results);
  }
}

// Repeats a read and a write while allocations are made to fail, and checks that a failed call
// neither returns a string nor changes the variable.
TEST_F (ConfigAccess, WithoutMemoryEveryCallAnswersAFailureAndChangesNothing)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  const Emu::Bytes  kStored = { 1, 1, 0, 0, 1 };
  Emu::PutVariable (u"QZ_DeviceOptions", kVendorGuid, Emu::kNvBsRt, kStored);
  std::u16string  Header = ConfigHeader (kVendorGuid, u"QZ_DeviceOptions");
  // Built before the failures begin, so that only the allocations of the calls under test are
  // affected.
  std::u16string  Config = Response (kVendorGuid, u"QZ_DeviceOptions", { 1, 1, 0, 2, 0 });

  Emu::FailEachAllocationInTurn ([&] (std::size_t Index) {
    EFI_STRING  Progress = nullptr;
    EFI_STRING  Results  = nullptr;
    EFI_STATUS  Status   = Extract (Header, &Progress, &Results);
    // Success is allowed, because the failing allocation may fall outside this call; the result
    // must then be complete.
    if (!EFI_ERROR (Status)) {
      EXPECT_NE (Results, nullptr) << Index;
      FreePool (Results);
    } else {
      EXPECT_EQ (Results, nullptr) << Index;
    }

    Status = Route (Config, &Progress);
    // Only a failed write has to leave the old bytes; a successful one stores { 1, 1, 0, 2, 0 }.
    if (EFI_ERROR (Status)) {
      EXPECT_EQ (Emu::FindVariable (u"QZ_DeviceOptions", kVendorGuid), kStored) << Index;
    }

    // Undoes a successful write so that the next round again has a change to store.
    Emu::PutVariable (u"QZ_DeviceOptions", kVendorGuid, Emu::kNvBsRt, kStored);
  });
}

} // namespace
} // namespace SetupPagesTests
