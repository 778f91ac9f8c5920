/** @file
  ExtractConfig and RouteConfig over EDK II's configuration routing.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Guid/SetupSmmMessages.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <cstdio>
#include <cstring>

namespace SetupPagesTests {
namespace {

class ConfigAccess : public SetupPagesTest {
protected:
  EFI_STATUS Extract (const std::u16string &Request, EFI_STRING *Progress, EFI_STRING *Results)
  {
    mRequest = ExactString (Request);
    return SetupPages::ExtractConfig (nullptr, mRequest.data (), Progress, Results);
  }

  EFI_STATUS Route (const std::u16string &Config, EFI_STRING *Progress)
  {
    mRequest = ExactString (Config);
    return SetupPages::RouteConfig (nullptr, mRequest.data (), Progress);
  }

  CHAR16 *RequestEnd () { return mRequest.data () + mRequest.size () - 1; }

  /// A ConfigResp setting the whole Block of a variable.
  std::u16string Response (const EFI_GUID &Guid, const std::u16string &Name, const Emu::Bytes &Block)
  {
    std::u16string  Request = ConfigHeader (Guid, Name) + u"&OFFSET=0&WIDTH=" + Hex (Block.size ());
    std::vector<CHAR16>  Exact = ExactString (Request);
    EFI_STRING  Config = nullptr;
    EFI_STRING  Progress = nullptr;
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
  for (char16_t &Char : Upper) {
    Char = ((Char >= u'a') && (Char <= u'f')) ? static_cast<char16_t>(Char - u'a' + u'A') : Char;
  }

  ASSERT_NE (Upper, ConfigHeader (kVendorGuid, u"QZ_BootOptions"));
  Results = nullptr;
  ASSERT_EQ (Extract (Upper, &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (BlockOf (Results, 6), (Emu::Bytes{ 1, 0, 1, 3, 1, 9 }));
  FreePool (Results);
}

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

TEST_F (ConfigAccess, ExtractOfAMissingVariableAndNullArgumentsFail)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EFI_STRING  Progress = nullptr;
  EFI_STRING  Results  = nullptr;
  EXPECT_EQ (Extract (ConfigHeader (kVendorGuid, u"HddOptions"), &Progress, &Results), EFI_NOT_FOUND);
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
  std::u16string  Good = ConfigHeader (kVendorGuid, u"TpmOptions");

  struct Case {
    const char      *What;
    std::u16string  Text;
  };
  std::u16string  ShortGuid = Good;
  ShortGuid.erase (5, 1);                                   // '&' at 36
  std::u16string  BadGuidDigit = Good;
  BadGuidDigit[9] = u'g';
  std::u16string  BadNameDigit = Good;
  BadNameDigit[44] = u'x';
  std::u16string  OddName = Good;
  OddName.erase (43, 1);                                    // 39 name digits
  const Case  kCases[] = {
    { "'&' not at 37",             ShortGuid },
    { "name without '&'",          Good.substr (0, Good.find (u"&PATH=")) },
    { "bad hex in the GUID",       BadGuidDigit },
    { "bad hex in the name",       BadNameDigit },
    { "name digits not by four",   OddName },
    { "empty name",                Good.substr (0, 43) + u"&PATH=00" },
    // Read as a C string the name would be "TpmOptions", a variable that is there.
    { "encoded NUL in the name",   ConfigHeader (kVendorGuid, std::u16string (u"TpmOptions\0X", 12)) },
    { "header cut at 43",          Good.substr (0, 43) },
    { "empty string",              u"" },
  };

  for (const Case &Row : kCases) {
    EFI_STRING  Progress = nullptr;
    EFI_STRING  Results  = nullptr;
    EXPECT_EQ (Extract (Row.Text, &Progress, &Results), EFI_INVALID_PARAMETER) << Row.What;
    EXPECT_EQ (Route (Row.Text, &Progress), EFI_INVALID_PARAMETER) << Row.What;
  }

  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
}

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
  EXPECT_EQ (Emu::VariableWriteCount (u"QZ_DeviceOptions", kVendorGuid), 1u);
}

TEST_F (ConfigAccess, RouteOfUnchangedDataWritesNothingButCommitsAPendingSecurityChange)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"QZ_SecurityOptions", kVendorGuid, Emu::kNvBsRt, Emu::Bytes (15, 1));
  Emu::ClearVariableWrites ();
  SetupPages::gModule.PendingSecurityChange = TRUE;

  EFI_STRING  Progress = nullptr;
  ASSERT_EQ (Route (Response (kVendorGuid, u"QZ_SecurityOptions", Emu::Bytes (15, 1)), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
  EXPECT_FALSE (SetupPages::gModule.PendingSecurityChange);
}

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

TEST_F (ConfigAccess, RouteOfFactoryConfigGoesToTheSmmHandlerAndRefreshesTpmOptions)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"FactoryConfig", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (500, 0));
  Emu::PutVariable (u"TpmOptions", kVendorGuid, Emu::kNvBsRt, { 1, 1, 0, 0 });
  SetupStandIns::Get ().BrowserData[u"TpmOptions"] = { 0, 0, 0, 0 };
  Emu::ClearVariableWrites ();
  SetupStandIns::Get ().SmmMessages.clear ();

  Emu::Bytes  Edited (500, 0);
  const char  kFeatures[] = "3A3B";
  for (UINTN Index = 0; kFeatures[Index] != 0; ++Index) {
    Edited[2 * Index] = static_cast<UINT8>(kFeatures[Index]);
  }

  EFI_STRING  Progress = nullptr;
  ASSERT_EQ (Route (Response (kManufacturingGuid, u"FactoryConfig", Edited), &Progress), EFI_SUCCESS);

  EXPECT_EQ (Emu::VariableWriteCount (u"FactoryConfig", kManufacturingGuid), 0u);
  const auto  &Messages = SetupStandIns::Get ().SmmMessages;
  ASSERT_EQ (Messages.size (), 1u);
  EXPECT_TRUE (Emu::SameGuid (Messages[0].Handler, gQzSmmManufacturingDataGuid));
  EXPECT_EQ (Messages[0].MessageLength, 24u);
  EXPECT_EQ (Messages[0].Payload[0], QZ_MANUFACTURING_STORE_FACTORY_CONFIG);
  EXPECT_EQ (Messages[0].Text, u"3A3B");
  EXPECT_EQ (SetupStandIns::Get ().BrowserData[u"TpmOptions"], (Emu::Bytes{ 1, 1, 0, 0 }));
  for (UINT32 Type : SetupStandIns::RegionEntryTypes ()) {
    EXPECT_EQ (Type, static_cast<UINT32>(EfiConventionalMemory));
  }
}

TEST_F (ConfigAccess, RouteReturnsTheSmmAnswerForBuildIdAndAFeatureStringWithoutTerminator)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"BuildId", kManufacturingGuid, Emu::kNvBsRt, Emu::Bytes (112, 0));
  SetupStandIns::Get ().ManufacturingAnswer = EFI_CRC_ERROR;
  SetupStandIns::Get ().SmmMessages.clear ();

  // 56 characters filling the whole variable: the text sent stops at its end.
  Emu::Bytes  Full (112, 0);
  for (UINTN Index = 0; Index < 56; ++Index) {
    Full[2 * Index] = 'B';
  }

  EFI_STRING  Progress = nullptr;
  EXPECT_EQ (Route (Response (kManufacturingGuid, u"BuildId", Full), &Progress), EFI_CRC_ERROR);
  ASSERT_EQ (SetupStandIns::Get ().SmmMessages.size (), 1u);
  EXPECT_EQ (SetupStandIns::Get ().SmmMessages[0].Payload[0], QZ_MANUFACTURING_STORE_BUILD_ID);
  EXPECT_EQ (SetupStandIns::Get ().SmmMessages[0].Text, std::u16string (56, u'B'));
}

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
    SetupStandIns::InstallSmmCommunication (4, Case.DescriptorSize);
    SetupStandIns::Get ().SmmMessages.clear ();
    EFI_STRING  Progress = nullptr;
    EXPECT_EQ (Route (Response (kManufacturingGuid, u"BuildId", Text), &Progress), Case.Status);
    EXPECT_EQ (SetupStandIns::Get ().SmmMessages.size (), (Case.Status == EFI_SUCCESS) ? 1u : 0u);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ (SetupStandIns::Get ().SmmMessages.front ().Text, u"B");
    }

    for (UINT32 Type : SetupStandIns::RegionEntryTypes ()) {
      EXPECT_EQ (Type, static_cast<UINT32>(EfiConventionalMemory));
    }
  }
}

TEST_F (ConfigAccess, RouteWritesNothingWhenTheVariableOrTheBlockFails)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  Emu::PutVariable (u"HddOptions", kVendorGuid, Emu::kNvBsRt, { 0, 0 });
  Emu::ClearVariableWrites ();

  EFI_STRING  Progress = nullptr;
  EXPECT_EQ (Route (Response (kVendorGuid, u"TpmPolicy", { 1 }), &Progress), EFI_NOT_FOUND);
  // A block past the end of the two-byte variable.
  EXPECT_TRUE (EFI_ERROR (Route (Response (kVendorGuid, u"HddOptions", { 1, 1, 1, 1 }), &Progress)));
  EXPECT_EQ (Emu::FindVariable (u"HddOptions", kVendorGuid), (Emu::Bytes{ 0, 0 }));
  EXPECT_EQ (Emu::VariableWrites ().size (), 0u);
}

} // namespace
} // namespace SetupPagesTests
