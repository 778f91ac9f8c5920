/** @file
  Load option records: building them, the stored image written for them,
  reading them back (trailer recognition, number and type from the name)
  and releasing them.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

// Checks the round trip between a LoadOption record in memory and its Boot#### or Driver####
// variable. Records are built by InitLoadOption, directly or through MakeRecord, then written, or
// seeded variables are read back and compared field by field. The emulated variable store is the
// state the calls share, and its write log shows whether a refused call touched anything.
// ScopedOption releases most records, so a test that damages one must leave pointers that can
// still be released.
class LoadOptionRecordTest : public BootOptionTest {};

TEST_F (LoadOptionRecordTest, WriteStoresLoadOptionWithTrailerAndReadsItBack)
{
  // The path is 20 bytes: a 6-byte PCI node, a 10-byte file path node and a 4-byte end node. The
  // offsets below depend on that size, so the test stops here if it differs.
  Bytes  Path = ShortFilePath ();
  ASSERT_EQ (Path.size (), 20u);
  ScopedOption  Option;
  // 0x101 sets a bit besides the active one, so the test also shows that the attributes are stored
  // whole and not reduced to a flag.
  MakeRecord (Option.Get (), 10, u"Hard Drive", Path, { 0xA1, 0xB2, 0xC3 }, LoadOptionType::Boot, 0x101);
  Option->VendorFlags = 0x08000011;

  ASSERT_EQ (WriteLoadOptionVariable (Option.Get ()), EFI_SUCCESS);

  UINT32  Attributes = 0;
  // Number 10 becomes the four upper-case hex digits 000A.
  auto    Stored     = Emu::FindVariable (u"Boot000A", gEfiGlobalVariableGuid, &Attributes);
  ASSERT_TRUE (Stored.has_value ());
  EXPECT_EQ (Attributes, Emu::kNvBsRt);
  // 4 bytes of attributes, 2 of path length, 22 for ten characters and their NUL, 20 of path, 3 of
  // optional data and 8 of trailer make 59.
  ASSERT_EQ (Stored->size (), 59u);
  EXPECT_EQ (Le32 (*Stored, 0), 0x101u);
  EXPECT_EQ (Le16 (*Stored, 4), 20u);
  EXPECT_EQ (Bytes (Stored->begin () + 6, Stored->begin () + 28), Emu::U16Bytes (u"Hard Drive"));
  EXPECT_EQ (Bytes (Stored->begin () + 28, Stored->begin () + 48), Path);
  EXPECT_EQ (Bytes (Stored->begin () + 48, Stored->begin () + 51), (Bytes{ 0xA1, 0xB2, 0xC3 }));
  // VendorFlags first, then the signature as the bytes "ISZQ".
  EXPECT_EQ (Bytes (Stored->begin () + 51, Stored->end ()),
             (Bytes{ 0x11, 0x00, 0x00, 0x08, 0x49, 0x53, 0x5A, 0x51 }));

  // Reading back splits the 11 bytes behind the path again: the trailer goes to VendorFlags and
  // only the caller's 3 bytes count as optional data.
  ScopedOption  Read;
  ASSERT_EQ (ReadBootOptionByNumber (10, Read.Get ()), EFI_SUCCESS);
  EXPECT_EQ (Read->OptionNumber, 10u);
  EXPECT_EQ (Read->OptionType, LoadOptionType::Boot);
  EXPECT_EQ (Read->Attributes, 0x101u);
  EXPECT_EQ (Emu::U16 (Read->Description), u"Hard Drive");
  EXPECT_EQ (Emu::DevicePathBytes (Read->FilePath), Path);
  ASSERT_EQ (Read->OptionalDataSize, 3u);
  EXPECT_EQ (Bytes (Read->OptionalData, Read->OptionalData + 3), (Bytes{ 0xA1, 0xB2, 0xC3 }));
  EXPECT_EQ (Read->VendorFlags, 0x08000011u);
  EXPECT_EQ (Read->TrailerSignature, kOptionTrailerSignature);
  EXPECT_FALSE (Read->BootNextFlag);
}

TEST_F (LoadOptionRecordTest, WriteNamesDriverOptionsAndStoresEmptyDescription)
{
  ScopedOption  Option;
  MakeRecord (Option.Get (), 0xAB, u"x", ShortFilePath (), {}, LoadOptionType::Driver);
  // The record owns its description, so it is freed before the pointer is cleared; clearing alone
  // would leak it.
  FreePool (Option->Description);
  Option->Description = nullptr;

  ASSERT_EQ (WriteLoadOptionVariable (Option.Get ()), EFI_SUCCESS);
  auto  Stored = Emu::FindVariable (u"Driver00AB", gEfiGlobalVariableGuid);
  ASSERT_TRUE (Stored.has_value ());
  // Just the NUL as description: 2·0 + 20 + 0 + 16.
  EXPECT_EQ (Stored->size (), 36u);
  // The description starts right behind the 6-byte header, so the NUL sits at offset 6 and the
  // path follows at 8.
  EXPECT_EQ (Le16 (*Stored, 6), 0u);
  EXPECT_FALSE (Emu::FindVariable (u"Boot00AB", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (LoadOptionRecordTest, WriteRefusesRecordsItCannotStore)
{
  struct Case {
    const char      *What;
    UINT64          Number;
    UINT32          Type;
    bool            DropPath;
  };
  // Each row breaks one requirement: a path must be present, the type must be 0 or 1, and the
  // number must have been assigned.
  const Case  Cases[] = {
    { "no file path",       1,                      0, true  },
    { "type above 1",       1,                      2, false },
    { "unassigned number",  LOAD_OPTION_UNASSIGNED, 0, false },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    ScopedOption  Option;
    MakeRecord (Option.Get (), C.Number, u"Option");
    // The record is first built as a valid one and damaged afterwards, so the refusal comes from
    // the write and not from InitLoadOption.
    Option->OptionType = static_cast<LoadOptionType>(C.Type);
    EFI_DEVICE_PATH_PROTOCOL  *Path = Option->FilePath;
    if (C.DropPath) {
      Option->FilePath = nullptr;
    }

    EXPECT_EQ (WriteLoadOptionVariable (Option.Get ()), EFI_INVALID_PARAMETER);
    // The path goes back into the record so that the destructor of ScopedOption can free it;
    // otherwise the row without a path would leak it.
    Option->FilePath = Path;
  }

  EXPECT_EQ (WriteLoadOptionVariable (nullptr), EFI_INVALID_PARAMETER);
  // No write was even attempted, so the checks come before the variable store is touched.
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
}

TEST_F (LoadOptionRecordTest, WriteReportsTheFirmwareWriteStatus)
{
  ScopedOption  Option;
  MakeRecord (Option.Get (), 3, u"Option");
  // The failure applies to the next write only, which here is the one for Boot0003. Its status
  // must reach the caller unchanged.
  Emu::FailNextVariableWrite (EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (WriteLoadOptionVariable (Option.Get ()), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE (Emu::FindVariable (u"Boot0003", gEfiGlobalVariableGuid).has_value ());
}

TEST_F (LoadOptionRecordTest, InitCopiesThePartsAndSetsTheSignature)
{
  Bytes   Path     = ShortFilePath ();
  Bytes   Data     = { 1, 2, 3, 4 };
  UINT8   Image[8] = { 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0 };   // a trailer image with a wrong signature
  std::u16string  Description = u"Disk";

  ScopedOption  WithImage;
  // The last argument is an optional trailer image. Only its first four bytes are used, read as
  // little-endian flags: 44 33 22 11 gives 0x11223344. The zero signature in the other four is
  // replaced by the constant.
  ASSERT_EQ (InitLoadOption (WithImage.Get (), 7, LoadOptionType::Boot, 1,
                             reinterpret_cast<const CHAR16 *>(Description.c_str ()),
                             reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data ()),
                             Data.data (), 4, Image),
             EFI_SUCCESS);
  EXPECT_EQ (WithImage->VendorFlags, 0x11223344u);
  EXPECT_EQ (WithImage->TrailerSignature, kOptionTrailerSignature);
  // The record owns copies.
  EXPECT_NE (static_cast<const void *>(WithImage->Description), static_cast<const void *>(Description.c_str ()));
  EXPECT_NE (static_cast<const void *>(WithImage->FilePath), static_cast<const void *>(Path.data ()));
  EXPECT_NE (static_cast<const void *>(WithImage->OptionalData), static_cast<const void *>(Data.data ()));
  EXPECT_EQ (Bytes (WithImage->OptionalData, WithImage->OptionalData + 4), Data);
  EXPECT_EQ (Emu::DevicePathBytes (WithImage->FilePath), Path);

  ScopedOption  WithoutImage;
  // Stale values are planted first to show that InitLoadOption overwrites these fields and does
  // not rely on a zeroed record.
  WithoutImage->VendorFlags = 0xFFFFFFFF;
  WithoutImage->BootNextFlag = TRUE;
  MakeRecord (WithoutImage.Get (), LOAD_OPTION_UNASSIGNED, u"Disk");
  EXPECT_EQ (WithoutImage->VendorFlags, 0u);
  EXPECT_EQ (WithoutImage->TrailerSignature, kOptionTrailerSignature);
  EXPECT_FALSE (WithoutImage->BootNextFlag);
  // The unassigned marker is kept as it is; a number is chosen only when the record is added to an
  // order.
  EXPECT_EQ (WithoutImage->OptionNumber, LOAD_OPTION_UNASSIGNED);
  EXPECT_EQ (WithoutImage->OptionalData, nullptr);
  EXPECT_EQ (WithoutImage->OptionalDataSize, 0u);
}

TEST_F (LoadOptionRecordTest, InitRefusesMissingOrInconsistentParts)
{
  Bytes         Path = ShortFilePath ();
  UINT8         Data[2] = { 1, 2 };
  auto          *P = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data ());
  const CHAR16  *D = u"Disk"_s;
  struct Case {
    const char                      *What;
    const CHAR16                    *Description;
    const EFI_DEVICE_PATH_PROTOCOL  *Path;
    const void                      *Data;
    UINT32                          Size;
  };
  // Description and path are both required, and data and size must agree: a pointer with size 0 is
  // refused just like a size without a pointer.
  const Case  Cases[] = {
    { "no description",       nullptr, P,       nullptr, 0 },
    { "no file path",         D,       nullptr, nullptr, 0 },
    { "data without size",    D,       P,       Data,    0 },
    { "size without data",    D,       P,       nullptr, 2 },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    // A plain record is enough here, because a refused call leaves nothing to release.
    LoadOption  Option{};
    EXPECT_EQ (InitLoadOption (&Option, 1, LoadOptionType::Boot, 1, C.Description, C.Path, C.Data, C.Size, nullptr),
               EFI_INVALID_PARAMETER);
    // The last three rows pass a valid description, so a null pointer here shows that no copy
    // stays behind after a refusal.
    EXPECT_EQ (Option.Description, nullptr);
  }
}

TEST_F (LoadOptionRecordTest, ReadRecognisesTheTrailerOnlyByItsSignature)
{
  struct Case {
    const char  *What;
    Bytes       Optional;
    UINT32      ExpectedSize;
    UINT32      ExpectedFlags;
  };
  // The trailer is the last 8 bytes of the optional data, flags then signature, and it counts only
  // if the final four bytes match. In the first row 3 + 8 bytes give size 3 and flags 0x10. Five
  // bytes that end in the signature are too few for a trailer, so all five stay data.
  const Case  Cases[] = {
    { "trailer after data",              WithTrailer ({ 9, 8, 7 }, 0x10), 3, 0x10 },
    { "trailer alone",                   WithTrailer ({}, 0x8),           0, 0x8  },
    { "no trailer",                      { 1, 2, 3, 4, 5, 6, 7, 8, 9 },   9, 0    },
    { "signature in fewer than 8 bytes", { 0x01, 0x49, 0x53, 0x5A, 0x51 }, 5, 0   },
    { "signature not at the end",        { 0x49, 0x53, 0x5A, 0x51, 0, 0, 0, 0, 0 }, 9, 0 },
    { "no optional data",                {},                              0, 0    },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    // Each row stores the same number again and so replaces the option of the row before.
    PutBootOption (0x21, "Other tool", ShortFilePath (), C.Optional);
    ScopedOption  Read;
    ASSERT_EQ (ReadBootOptionByNumber (0x21, Read.Get ()), EFI_SUCCESS);
    EXPECT_EQ (Read->OptionalDataSize, C.ExpectedSize);
    EXPECT_EQ (Read->VendorFlags, C.ExpectedFlags);
    // The record carries the signature even when the stored option had no trailer, so a later
    // write adds one.
    EXPECT_EQ (Read->TrailerSignature, kOptionTrailerSignature);
    // Size 0 goes with a null pointer, the same pairing InitLoadOption insists on.
    if (C.ExpectedSize == 0) {
      EXPECT_EQ (Read->OptionalData, nullptr);
    } else {
      ASSERT_NE (Read->OptionalData, nullptr);
      // Only the leading bytes are compared, since a recognised trailer is not part of the data.
      EXPECT_EQ (Bytes (Read->OptionalData, Read->OptionalData + C.ExpectedSize),
                 Bytes (C.Optional.begin (), C.Optional.begin () + C.ExpectedSize));
    }
  }
}

TEST_F (LoadOptionRecordTest, ReadTakesNumberAndTypeFromTheName)
{
  // One image serves all rows, so differences in number and type can only come from the variable
  // name.
  Bytes  Stored = EfiBoot::Create (LOAD_OPTION_ACTIVE, ShortFilePath (), "Named", {});
  struct Case {
    std::u16string  Name;
    EFI_GUID        Guid;
    UINT64          Number;
    LoadOptionType  Type;
  };
  // Exactly four characters after the prefix are read as digits, and one that is not 0-9 or A-F
  // counts as 0. So 0G1Z gives 0x0010, and in 0000000A the A comes too late to matter.
  const Case  Cases[] = {
    { u"Boot00AB",     gEfiGlobalVariableGuid,  0x00AB, LoadOptionType::Boot   },
    { u"BootF00D",     gEfiGlobalVariableGuid,  0xF00D, LoadOptionType::Boot   },
    { u"Boot00ab",     gEfiGlobalVariableGuid,  0x0000, LoadOptionType::Boot   },   // lower case counts as 0
    { u"Boot0G1Z",     gEfiGlobalVariableGuid,  0x0010, LoadOptionType::Boot   },
    { u"Driver1F2E",   gEfiGlobalVariableGuid,  0x1F2E, LoadOptionType::Driver },
    { u"Boot0000000A", gQzPlatformVariableGuid, 0x0000, LoadOptionType::Boot   },   // parked copy: upper digits
    { u"Boot12",       gEfiGlobalVariableGuid,  0x1200, LoadOptionType::Boot   },   // short name: missing digits are 0
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (Emu::Utf8 (C.Name));
    Emu::PutVariable (C.Name, C.Guid, Emu::kNvBsRt, Stored);
    ScopedOption  Read;
    ASSERT_EQ (ReadLoadOptionVariable (reinterpret_cast<const CHAR16 *>(C.Name.c_str ()), Read.Get (), &C.Guid),
               EFI_SUCCESS);
    EXPECT_EQ (Read->OptionNumber, C.Number);
    EXPECT_EQ (Read->OptionType, C.Type);
    EXPECT_EQ (Emu::U16 (Read->Description), u"Named");
  }
}

TEST_F (LoadOptionRecordTest, ReadReportsMissingMalformedAndGuidlessReads)
{
  ScopedOption  Read;
  // The variable does not exist yet either, so this status shows that the missing GUID is reported
  // ahead of the failed lookup.
  EXPECT_EQ (ReadLoadOptionVariable (u"Boot0001"_s, Read.Get (), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ReadBootOptionByNumber (1, Read.Get ()), EFI_NOT_FOUND);
  // Present under the global GUID only.
  PutBootOption (1, "Global");
  EXPECT_EQ (ReadLoadOptionVariable (u"Boot0001"_s, Read.Get (), &gQzPlatformVariableGuid), EFI_NOT_FOUND);

  // Eight bytes that claim a 20-byte path, while the description is a lone "A" without its NUL.
  // The variable is found but its content is refused.
  Emu::PutVariable (u"Boot0002", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 1, 0, 0, 0, 20, 0, 'A', 0 });
  EXPECT_EQ (ReadBootOptionByNumber (2, Read.Get ()), EFI_INVALID_PARAMETER);
  // None of the failed reads above left a description in the shared record.
  EXPECT_EQ (Read->Description, nullptr);
}

TEST_F (LoadOptionRecordTest, ReleaseFreesOwnedPartsAndRefusesNothing)
{
  // The list release frees the array as well as the parts of each record, so the array has to come
  // from the pool and the test does not free it.
  auto  *Options = static_cast<LoadOption *>(AllocateZeroPool (2 * sizeof (LoadOption)));
  ASSERT_NE (Options, nullptr);
  MakeRecord (&Options[0], 1, u"One", ShortFilePath (), { 1 });
  MakeRecord (&Options[1], 2, u"Two");
  EXPECT_EQ (ReleaseLoadOptionList (Options, 2), EFI_SUCCESS);   // the leak check sees anything left

  // The single release frees only the parts, so the record itself may live on the stack. It clears
  // the pointers, which keeps a second release from freeing them again.
  LoadOption  Single{};
  MakeRecord (&Single, 3, u"Three", ShortFilePath (), { 1, 2 });
  EXPECT_EQ (ReleaseLoadOption (&Single), EFI_SUCCESS);
  EXPECT_EQ (Single.Description, nullptr);
  EXPECT_EQ (Single.FilePath, nullptr);
  EXPECT_EQ (Single.OptionalData, nullptr);

  EXPECT_EQ (ReleaseLoadOption (nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (ReleaseLoadOptionList (nullptr, 0), EFI_NOT_FOUND);
}

} // namespace
} // namespace BootOptionTests
