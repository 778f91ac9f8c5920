/** @file
  Custom defaults capture over the real HII database: the varstores of every
  package list, one transfer variable per distinct name and GUID with the
  browser's bytes, the announcement, and exported bytes that lie about
  their lengths.
**/

#include "SetupPagesFixture.h"
#include "CustomDefaults.h"
#include "forms/SetupQuestionIds.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <cstring>

namespace SetupPagesTests {
namespace {

// The two GUIDs differ only in the last byte, Data4[7], so a comparison that stops short would
// merge them. TestVarStores reports that byte to tell them apart.
constexpr EFI_GUID  kG1 = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01 } };
constexpr EFI_GUID  kG2 = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02 } };

void
Append (Emu::Bytes &Out, const void *Data, std::size_t Size)
{
  auto  *Bytes = static_cast<const UINT8 *>(Data);
  Out.insert (Out.end (), Bytes, Bytes + Size);
}

// The length 23 is 2 bytes of opcode header, 16 of GUID and 5 of zeros. The bit 0x80 in the same
// byte is the scope flag, so a reader has to mask it off to get the length.
Emu::Bytes
FormSetOpcode ()
{
  Emu::Bytes  Op = { EFI_IFR_FORM_SET_OP, 0x80 | 23 };
  Append (Op, &kG1, sizeof (kG1));
  Op.insert (Op.end (), 5, 0);   // title, help, flags
  return Op;
}

// 22 is the fixed part: header 2, GUID 16, id 2, size 2. With "Setup" and its NUL the length is
// 28. Only seven bits hold the length, so a name may have at most 104 characters.
Emu::Bytes
VarStoreOpcode (const EFI_GUID &Guid, UINT16 Size, const std::string &Name)
{
  Emu::Bytes  Op = { EFI_IFR_VARSTORE_OP, static_cast<UINT8>(22 + Name.size () + 1) };
  Append (Op, &Guid, sizeof (Guid));
  Op.push_back (1);
  Op.push_back (0);                                  // varstore id
  Op.push_back (static_cast<UINT8>(Size));
  Op.push_back (static_cast<UINT8>(Size >> 8));
  Append (Op, Name.c_str (), Name.size () + 1);
  return Op;
}

/// A package list with one forms package holding Opcodes; PackageLength
/// overrides the forms package's length field when nonzero.
Emu::Bytes
PackageList (const Emu::Bytes &Opcodes, UINT32 PackageLength = 0)
{
  Emu::Bytes  Forms;
  // The low 24 bits are the package length including this four-byte header, the top 8 bits the
  // type. A lone form set opcode gives 4 + 23 = 27.
  UINT32      Header = ((PackageLength != 0) ? PackageLength : static_cast<UINT32>(4 + Opcodes.size ())) | (EFI_HII_PACKAGE_FORMS << 24);
  Append (Forms, &Header, sizeof (Header));
  Append (Forms, Opcodes.data (), Opcodes.size ());

  static UINT8  sLists = 0;
  Emu::Bytes    List;
  EFI_GUID      ListGuid = kG2;
  ListGuid.Data4[0] = ++sLists;   // package list GUIDs are unique in the database
  // 20 bytes of list header, the forms package and 4 bytes of end package: 51 for a lone form set
  // opcode. It is computed from the real bytes, so an overridden PackageLength disagrees with it.
  UINT32      ListLength = static_cast<UINT32>(20 + Forms.size () + 4);
  UINT32      End = 4 | (EFI_HII_PACKAGE_END << 24);
  Append (List, &ListGuid, sizeof (ListGuid));
  Append (List, &ListLength, sizeof (ListLength));
  Append (List, Forms.data (), Forms.size ());
  Append (List, &End, sizeof (End));
  return List;
}

Emu::Bytes
Concat (std::initializer_list<Emu::Bytes> Parts)
{
  Emu::Bytes  All;
  for (const Emu::Bytes &Part : Parts) {
    All.insert (All.end (), Part.begin (), Part.end ());
  }

  return All;
}

/// The (name, GUID) pairs CollectVarStores found under one of the test GUIDs.
std::vector<std::pair<std::u16string, UINT8>>
TestVarStores ()
{
  std::vector<std::pair<std::u16string, UINT8>>  Found;
  LIST_ENTRY                                     *List = SetupPages::CollectVarStores ();

  EXPECT_NE (List, nullptr);
  for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
    auto  *Record = BASE_CR (Link, SetupPages::VarStoreRecord, Link);
    EXPECT_EQ (Record->Signature, SetupPages::kVarStoreRecordSignature);
    // The database also holds the module's own form sets, whose varstores would otherwise appear
    // in the result. The names are copied out before FreeVarStores releases the records.
    if (Emu::SameGuid (Record->Guid, kG1) || Emu::SameGuid (Record->Guid, kG2)) {
      Found.emplace_back (Emu::U16 (Record->Name), Record->Guid.Data4[7]);
    }
  }

  SetupPages::FreeVarStores (List);
  return Found;
}

class CustomDefaults : public SetupPagesTest {
protected:
  // The module must have published its form sets before a button can be pressed. A failed
  // assertion here keeps the test body from running.
  void SetUp () override
  {
    SetupPagesTest::SetUp ();
    ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  }

  EFI_HII_HANDLE Register (const Emu::Bytes &List)
  {
    mLists.push_back (List);
    EFI_HII_HANDLE  Handle = nullptr;
    EXPECT_EQ (gHiiDatabase->NewPackageList (gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(mLists.back ().data ()), nullptr, &Handle), EFI_SUCCESS);
    Emu::KeepAllocations ();
    return Handle;
  }

  std::vector<Emu::Bytes>  mLists;
};

// The transfer variable takes the varstore's GUID and its name with _CUSTOM_BS added, and has boot
// service access alone, so it is volatile. A varstore without browser data is passed over and does
// not fail the capture.
TEST_F (CustomDefaults, EveryVarStoreTheBrowserAnswersForGetsATransferVariable)
{
  auto  &Browser = SetupStandIns::Get ().BrowserData;
  Browser[u"QZ_BootOptions"]  = { 1, 0, 1, 0, 1, 1 };
  Browser[u"PlatformSupport"] = Emu::Bytes (39, 0x5A);   // declared by Main and Security

  EXPECT_EQ (Press (QZ_QID_SAVE_CUSTOM_DEFAULTS, EFI_BROWSER_ACTION_CHANGING), EFI_SUCCESS);

  UINT32  Attributes = 0;
  EXPECT_EQ (Emu::FindVariable (u"QZ_BootOptions_CUSTOM_BS", kVendorGuid, &Attributes), (Emu::Bytes{ 1, 0, 1, 0, 1, 1 }));
  EXPECT_EQ (Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport_CUSTOM_BS", kVendorGuid), Emu::Bytes (39, 0x5A));
  EXPECT_EQ (Emu::VariableWriteCount (u"PlatformSupport_CUSTOM_BS", kVendorGuid), 1u) << "one varstore, two form sets";
  EXPECT_FALSE (Emu::FindVariable (u"QZ_TAGS_CUSTOM_BS", kVendorGuid).has_value ()) << "no browser copy";

  // Asserted rather than expected, because back () on an empty vector is undefined.
  ASSERT_FALSE (SetupStandIns::Get ().DefaultsCalls.empty ());
  EXPECT_EQ (SetupStandIns::Get ().DefaultsCalls.back ().Member, 2u);
  EXPECT_EQ (SetupStandIns::Get ().DefaultsCalls.back ().Kind, 4u);
}

// A varstore is identified by GUID and exact name, so "setup" is separate from "Setup". Of the
// five declared, three remain. The size is not part of the identity: kG2's "Setup" appears with 3
// bytes and later with 5, and the first one counts, which matches the three bytes the browser
// holds.
TEST_F (CustomDefaults, EqualNamesUnderDifferentGuidsAreTwoVarStoresAndRepeatsOne)
{
  Register (PackageList (Concat ({ FormSetOpcode (), VarStoreOpcode (kG1, 3, "Setup"), VarStoreOpcode (kG2, 3, "Setup"),
                                   VarStoreOpcode (kG1, 3, "Setup"), VarStoreOpcode (kG1, 3, "setup") })));
  Register (PackageList (Concat ({ FormSetOpcode (), VarStoreOpcode (kG2, 5, "Setup") })));

  EXPECT_EQ (TestVarStores (), (std::vector<std::pair<std::u16string, UINT8>>{ { u"Setup", 1 }, { u"Setup", 2 }, { u"setup", 1 } }));

  SetupStandIns::Get ().BrowserData[u"Setup"] = { 7, 8, 9 };
  EXPECT_EQ (Press (QZ_QID_SAVE_CUSTOM_DEFAULTS, EFI_BROWSER_ACTION_CHANGING), EFI_SUCCESS);
  EXPECT_EQ (Emu::FindVariable (u"Setup_CUSTOM_BS", kG1), (Emu::Bytes{ 7, 8, 9 }));
  EXPECT_EQ (Emu::FindVariable (u"Setup_CUSTOM_BS", kG2), (Emu::Bytes{ 7, 8, 9 })) << "the size of its first occurrence";
}

/// HiiDatabaseDxe's export without allocation failures: EDK II's database
/// ASSERTs and writes through NULL when its own allocations fail.
class ExportNeverFails {
public:
  ExportNeverFails ()
  {
    sReal = gHiiDatabase->ExportPackageLists;
    const_cast<EFI_HII_DATABASE_PROTOCOL *>(gHiiDatabase)->ExportPackageLists = Export;
  }

  ~ExportNeverFails () { const_cast<EFI_HII_DATABASE_PROTOCOL *>(gHiiDatabase)->ExportPackageLists = sReal; }

private:
  static EFI_STATUS EFIAPI
  Export (CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer)
  {
    Emu::AllocationFailuresPaused  Paused;
    return sReal (This, Handle, Size, Buffer);
  }

  static inline EFI_HII_DATABASE_EXPORT_PACKS  sReal = nullptr;
};

TEST_F (CustomDefaults, ACaptureThatRunsOutOfMemoryOrCannotWriteAnswersTheFailureAndIsNotAnnounced)
{
  ExportNeverFails  Export;
  const Emu::Bytes  kBoot = { 1, 0, 1, 0, 1, 1 };
  const Emu::Bytes  kPlatform (39, 0x5A);
  const Emu::Bytes  kOlderCapture (39, 0x11);
  auto              &Browser = SetupStandIns::Get ().BrowserData;
  Browser[u"QZ_BootOptions"]  = kBoot;
  Browser[u"PlatformSupport"] = kPlatform;

  auto  Capture = [&] (std::size_t Index) {
    Emu::RemoveVariable (u"QZ_BootOptions_CUSTOM_BS", kVendorGuid);
    Emu::PutVariable (u"PlatformSupport_CUSTOM_BS", kVendorGuid, Emu::kBs, kOlderCapture);
    SetupStandIns::Get ().DefaultsCalls.clear ();
    const std::vector<Emu::SavedVariable>  Before = Emu::SaveVariables ();
    EFI_STATUS  Status = SetupPages::CaptureCustomDefaults ();
    auto        Boot     = Emu::FindVariable (u"QZ_BootOptions_CUSTOM_BS", kVendorGuid);
    auto        Platform = Emu::FindVariable (u"PlatformSupport_CUSTOM_BS", kVendorGuid);
    EXPECT_TRUE (!Boot.has_value () || (*Boot == kBoot)) << Index;
    EXPECT_TRUE ((*Platform == kOlderCapture) || (*Platform == kPlatform)) << Index;
    std::vector<std::u16string>  Changed = Emu::ChangedVariables (Before);
    std::erase (Changed, u"QZ_BootOptions_CUSTOM_BS");
    std::erase (Changed, u"PlatformSupport_CUSTOM_BS");
    EXPECT_EQ (Changed, std::vector<std::u16string>{}) << Index << ": the capture changed a variable it does not capture into";
    if (EFI_ERROR (Status)) {
      EXPECT_TRUE (SetupStandIns::Get ().DefaultsCalls.empty ()) << Index << ": a failed capture was announced";
      return;
    }

    if (!Emu::AllocationFailureInjected () && !Emu::VariableWriteFailureInjected ()) {
      EXPECT_EQ (Boot, kBoot);
      EXPECT_EQ (Platform, kPlatform);
    }

    ASSERT_EQ (SetupStandIns::Get ().DefaultsCalls.size (), 1u) << Index;
    EXPECT_EQ (SetupStandIns::Get ().DefaultsCalls[0].Member, 2u) << Index;
  };

  Emu::FailEachAllocationInTurn (Capture);
  Emu::FailEachVariableWriteInTurn (Capture);
}

/// Exported bytes of one handle replaced by a test's own.
class LyingPackageList : public CustomDefaults {
protected:
  void Lie (EFI_HII_HANDLE Handle, const Emu::Bytes &Bytes)
  {
    sHandle  = Handle;
    sBytes   = Bytes;
    // The real function is saved once. A second Lie would otherwise save Export as the real one,
    // and a call for another handle would then recurse without end.
    if (sReal == nullptr) {
      sReal = gHiiDatabase->ExportPackageLists;
    }

    const_cast<EFI_HII_DATABASE_PROTOCOL *>(gHiiDatabase)->ExportPackageLists = Export;
  }

  // Puts the real function back before the base class tears down, and clears sReal so that the
  // next test saves it afresh.
  void TearDown () override
  {
    if (sReal != nullptr) {
      const_cast<EFI_HII_DATABASE_PROTOCOL *>(gHiiDatabase)->ExportPackageLists = sReal;
      sReal = nullptr;
    }

    CustomDefaults::TearDown ();
  }

  // Follows the protocol's two-step use: a buffer that is too small gets the needed size and
  // EFI_BUFFER_TOO_SMALL, and the next call gets the bytes. Other handles go to the real function,
  // so the rest of the database reads as usual.
  static EFI_STATUS EFIAPI
  Export (CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer)
  {
    if (Handle != sHandle) {
      return sReal (This, Handle, Size, Buffer);
    }

    if (*Size < sBytes.size ()) {
      *Size = sBytes.size ();
      return EFI_BUFFER_TOO_SMALL;
    }

    std::memcpy (Buffer, sBytes.data (), sBytes.size ());
    *Size = sBytes.size ();
    return EFI_SUCCESS;
  }

  // Static because Export is called through the protocol's function pointer and has no test object
  // to take its state from.
  static inline EFI_HII_HANDLE             sHandle = nullptr;
  static inline Emu::Bytes                 sBytes;
  static inline EFI_HII_DATABASE_EXPORT_PACKS  sReal = nullptr;
};

// A bad opcode ends the walk of its package: "Good" before it is kept, "Later" after it is not
// reached. A length of zero would never advance the walk, and one past the end would read foreign
// memory. When the package's own length is wrong, not even "Good" is taken.
TEST_F (LyingPackageList, LengthsThatRunPastTheirPackageEndTheWalkAfterWhatWasWhole)
{
  const Emu::Bytes  Good = VarStoreOpcode (kG1, 4, "Good");
  Emu::Bytes        Truncated = VarStoreOpcode (kG1, 4, "Cut");
  // The opcode really has 26 bytes, but 22 covers the fixed part alone, so the name lies outside
  // what the opcode claims.
  Truncated[1] = 22;                                         // no room for a name
  Emu::Bytes        Unterminated = VarStoreOpcode (kG1, 4, "Open");
  Unterminated.pop_back ();
  Unterminated[1] = static_cast<UINT8>(Unterminated.size ());  // the name runs to the opcode's end
  Emu::Bytes        Long = VarStoreOpcode (kG1, 4, "Long");
  Long[1] = 0x7F;                                            // past the package

  struct Case {
    const char                                      *What;
    Emu::Bytes                                      List;
    std::vector<std::pair<std::u16string, UINT8>>   Expected;
  };
  // The row for package length zero passes 1, because 0 would select the computed length. 1 is
  // still less than the package's four-byte header. The last row is 20 zero bytes, so the list's
  // own length field is zero too.
  const Case  kCases[] = {
    { "zero-length opcode", PackageList (Concat ({ FormSetOpcode (), Good, Emu::Bytes{ EFI_IFR_VARSTORE_OP, 0 }, VarStoreOpcode (kG1, 4, "Later") })), { { u"Good", 1 } } },
    { "truncated varstore", PackageList (Concat ({ FormSetOpcode (), Good, Truncated, VarStoreOpcode (kG1, 4, "Later") })), { { u"Good", 1 } } },
    { "unterminated name", PackageList (Concat ({ FormSetOpcode (), Good, Unterminated })), { { u"Good", 1 } } },
    { "opcode past the package", PackageList (Concat ({ FormSetOpcode (), Good, Long })), { { u"Good", 1 } } },
    { "package past the list", PackageList (Concat ({ FormSetOpcode (), Good }), 0x10000), {} },
    { "package length zero", PackageList (Concat ({ FormSetOpcode (), Good }), 1), {} },
    { "list of a header only", Emu::Bytes (20, 0), {} },
  };

  // The database receives a well-formed list. The malformed bytes appear only when it is exported,
  // so they test the walk and not NewPackageList.
  EFI_HII_HANDLE  Handle = Register (PackageList (Concat ({ FormSetOpcode () })));

  for (const Case &C : kCases) {
    SCOPED_TRACE (C.What);
    Lie (Handle, C.List);
    EXPECT_EQ (TestVarStores (), C.Expected);
  }
}

} // namespace
} // namespace SetupPagesTests
