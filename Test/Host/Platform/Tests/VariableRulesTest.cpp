/** @file
  Variable services follow the UEFI rules that the boot option code relies
  on: sizes reported on EFI_BUFFER_TOO_SMALL, deletion, refused attribute
  changes, enumeration, capacity and injected write failures.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/GlobalVariable.h>
}

#include <Library/CxxSupportLib.h>

namespace {

// Variables are looked up by name and GUID together, so a name stored under this GUID is a
// different variable from the same name under the global one.
constexpr EFI_GUID kVendor = {0x1D3B0F20, 0x6E52, 0x4D0B, {0x9A, 0x41, 0x2C, 0x55, 0x0F, 0x7E, 0x11, 0x08}};

// Empty data goes down as size 0 with a null pointer, the plain form of a delete. The casts are
// needed because the service takes non-const pointers.
EFI_STATUS
Set (const CHAR16 *Name, UINT32 Attributes, const Emu::Bytes &Data)
{
  return gRT->SetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&kVendor), Attributes, Data.size (),
                           Data.empty () ? nullptr : const_cast<UINT8 *>(Data.data ()));
}

class VariableRules : public Emu::PlatformTest {};

TEST_F (VariableRules, GetReportsNeededSizeAndAttributesWhenBufferTooSmall)
{
  ASSERT_EQ (Set (u"Var"_s, Emu::kNvBsRt, {1, 2, 3, 4, 5}), EFI_SUCCESS);
  UINT8  Small[2] = {0xEE, 0xEE};
  UINTN  Size = sizeof (Small);
  UINT32 Attributes = 0;
  // Five stored bytes against a two byte buffer: the call must fail, yet still report the size and
  // the attributes, which a caller needs to allocate and try again.
  EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(u"Var"_s), const_cast<EFI_GUID *>(&kVendor), &Attributes, &Size, Small),
             EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 5u);
  EXPECT_EQ (Attributes, Emu::kNvBsRt);
  EXPECT_EQ (Small[0], 0xEE) << "nothing is copied into a buffer that is too small";

  UINT8 Exact[5];
  Size = sizeof (Exact);
  // The attributes pointer is optional, so null is passed here and the read must still succeed.
  EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(u"Var"_s), const_cast<EFI_GUID *>(&kVendor), nullptr, &Size, Exact),
             EFI_SUCCESS);
  EXPECT_EQ (Emu::Bytes (Exact, Exact + 5), (Emu::Bytes{1, 2, 3, 4, 5}));
  Size = 0;
  // The name is looked up before size and buffer are judged, so a null buffer gives "not found"
  // here and not "invalid parameter".
  EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(u"Missing"_s), const_cast<EFI_GUID *>(&kVendor), nullptr, &Size, nullptr),
             EFI_NOT_FOUND);
}

// One write to a variable that already holds {7, 7} with NV, BS and RT access, and the state the
// store must be in afterwards.
struct WriteCase {
  const char *What;
  UINT32      Attributes;
  Emu::Bytes  Data;
  EFI_STATUS  Expected;
  bool        StillThere;
  Emu::Bytes  Contents;   ///< when still there
};

TEST_F (VariableRules, WritesToAnExistingVariable)
{
  // The rows differ from the stored variable in one or two respects. For example, {9} with the
  // same attributes leaves {9}, while the same byte with APPEND_WRITE leaves {7, 7, 9}.
  const WriteCase Cases[] = {
    {"size 0 deletes", Emu::kNvBsRt, {}, EFI_SUCCESS, false, {}},
    {"attributes 0 delete even with data", 0, {9}, EFI_SUCCESS, false, {}},
    {"other attributes are refused", Emu::kNvBs, {9}, EFI_INVALID_PARAMETER, true, {7, 7}},
    {"delete with other attributes is refused", Emu::kBs, {}, EFI_INVALID_PARAMETER, true, {7, 7}},
    {"same attributes replace the data", Emu::kNvBsRt, {9}, EFI_SUCCESS, true, {9}},
    {"append write adds to the data", Emu::kNvBsRt | EFI_VARIABLE_APPEND_WRITE, {9}, EFI_SUCCESS, true, {7, 7, 9}},
    {"append of nothing changes nothing", Emu::kNvBsRt | EFI_VARIABLE_APPEND_WRITE, {}, EFI_SUCCESS, true, {7, 7}},
    {"runtime access needs boot service access", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS, {9},
     EFI_INVALID_PARAMETER, true, {7, 7}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // This puts the start state back directly in the store. It passes by the rules and the write
    // log, so it works after a row that deleted the variable and does not disturb the count below.
    Emu::PutVariable (u"Var", kVendor, Emu::kNvBsRt, {7, 7});
    EXPECT_EQ (Set (u"Var"_s, Case.Attributes, Case.Data), Case.Expected);
    auto Stored = Emu::FindVariable (u"Var", kVendor);
    EXPECT_EQ (Stored.has_value (), Case.StillThere);
    if (Stored && Case.StillThere) {
      EXPECT_EQ (*Stored, Case.Contents);
    }
  }
  // The last row is refused and leaves the variable in place, so it has to go before a delete can
  // find nothing.
  Emu::RemoveVariable (u"Var", kVendor);
  EXPECT_EQ (Set (u"Var"_s, Emu::kNvBsRt, {}), EFI_NOT_FOUND) << "deleting a missing variable";
  // Eight rows and the delete above make nine entries, refused calls included.
  EXPECT_EQ (Emu::VariableWriteCount (u"Var", kVendor), std::size (Cases) + 1) << "every call is logged";
}

TEST_F (VariableRules, EnumerationVisitsEveryVariableOnceAndChecksTheName)
{
  // Enumeration follows the order of insertion, which is the order the expected list relies on.
  // The two GUIDs differ, so the GUID has to be handed back along with the name.
  Emu::PutVariable (u"A", kVendor, Emu::kBs, {1});
  Emu::PutVariable (u"LongerName", gEfiGlobalVariableGuid, Emu::kBs, {2});
  CHAR16   Name[32] = {0};
  EFI_GUID Guid{};
  std::vector<std::u16string> Seen;
  for (;;) {
    // The size is set again in each round because the call overwrites it. After "A" it would be 4,
    // too small for the next name.
    UINTN      Size = sizeof (Name);
    EFI_STATUS Status = gRT->GetNextVariableName (&Size, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ (Status, EFI_SUCCESS);
    Seen.push_back (Emu::U16 (Name));
  }
  EXPECT_EQ (Seen, (std::vector<std::u16string>{u"A", u"LongerName"}));

  // Restart, then ask with a buffer too small for the next name.
  Name[0] = 0;
  UINTN Size = sizeof (Name);
  ASSERT_EQ (gRT->GetNextVariableName (&Size, Name, &Guid), EFI_SUCCESS);
  // Name holds "A" and its terminator, 4 bytes, so the input is valid. The next name needs (10 +
  // 1) * 2 = 22 bytes.
  Size = 4;
  EXPECT_EQ (gRT->GetNextVariableName (&Size, Name, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, sizeof (u"LongerName"));
  // A name without its terminator inside the given size is refused.
  Size = 2;
  // The failed call left "A" in the buffer. Two bytes cover the letter but not its terminator.
  EXPECT_EQ (gRT->GetNextVariableName (&Size, Name, &Guid), EFI_INVALID_PARAMETER);
}

// Like Set, but under the global GUID, where the names defined by UEFI live and the checks for
// them apply.
EFI_STATUS
SetGlobal (const CHAR16 *Name, UINT32 Attributes, const Emu::Bytes &Data)
{
  return gRT->SetVariable (const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, Data.size (),
                           Data.empty () ? nullptr : const_cast<UINT8 *>(Data.data ()));
}

TEST_F (VariableRules, UefiDefinedVariablesAreCheckedAsOvmfChecksThem)
{
  // On without asking: every test runs with OVMF's checks.
  EXPECT_EQ (SetGlobal (u"BootOrder"_s, Emu::kNvBs, {1, 0}), EFI_INVALID_PARAMETER) << "BootOrder needs runtime access";
  // Three bytes cannot be a whole number of 16-bit entries.
  EXPECT_EQ (SetGlobal (u"BootOrder"_s, Emu::kNvBsRt, {1, 0, 2}), EFI_INVALID_PARAMETER) << "a list of UINT16";
  EXPECT_EQ (SetGlobal (u"BootOrder"_s, Emu::kNvBsRt, {1, 0, 2, 0}), EFI_SUCCESS);
  EXPECT_EQ (SetGlobal (u"Boot0001"_s, Emu::kNvBsRt, {1, 2, 3}), EFI_INVALID_PARAMETER) << "not a load option";

  // A load option: attributes, path length, "A", end-of-path node.
  Emu::Bytes Option = {1, 0, 0, 0, 4, 0, 'A', 0, 0, 0, 0x7F, 0xFF, 4, 0};
  // The parts add up to 4 + 2 + 4 + 4 = 14 bytes, and the path length of 4 matches the single end
  // node.
  EXPECT_EQ (SetGlobal (u"Boot0001"_s, Emu::kNvBsRt, Option), EFI_SUCCESS);
  EXPECT_EQ (SetGlobal (u"Boot0001"_s, Emu::kNvBsRt, {}), EFI_SUCCESS) << "deleting is always allowed";

  // Only the library's check is switched off. The general rules on attributes, sizes and deletion
  // still apply.
  Emu::SetUefiVariableChecks (false);
  EXPECT_EQ (SetGlobal (u"Boot0001"_s, Emu::kNvBsRt, {1, 2, 3}), EFI_SUCCESS);
}

TEST_F (VariableRules, CapacityAndInjectedWriteFailuresLeaveTheStoreUnchanged)
{
  Emu::SetVariableCapacity (64);
  // The name counts too: (3 + 1) * 2 + 80 = 88 bytes against 64. "Small" below takes (5 + 1) * 2 +
  // 8 = 20 and fits.
  EXPECT_EQ (Set (u"Big"_s, Emu::kNvBs, Emu::Bytes (80, 1)), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE (Emu::FindVariable (u"Big", kVendor));
  EXPECT_EQ (Set (u"Small"_s, Emu::kNvBs, Emu::Bytes (8, 1)), EFI_SUCCESS);

  Emu::FailNextVariableWrite (EFI_DEVICE_ERROR);
  EXPECT_EQ (Set (u"Small"_s, Emu::kNvBs, {2}), EFI_DEVICE_ERROR);
  // The old eight bytes must survive, as the injected failure comes before anything is changed.
  EXPECT_EQ (*Emu::FindVariable (u"Small", kVendor), Emu::Bytes (8, 1));
  EXPECT_EQ (Set (u"Small"_s, Emu::kNvBs, {2}), EFI_SUCCESS) << "only the next write fails";

  // A failure set by name stays until it is cleared, and it hits deletes as well as writes. Other
  // names are not affected.
  Emu::FailVariableWrites (u"Small", EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"Small"_s, Emu::kNvBs, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"Other"_s, Emu::kNvBs, {1}), EFI_SUCCESS);
  ASSERT_FALSE (Emu::VariableWrites ().empty ());
  // The write to "Other" is the last entry, so the refused delete of "Small" is the one before it.
  EXPECT_EQ (Emu::VariableWrites ()[Emu::VariableWrites ().size () - 2].Status, EFI_WRITE_PROTECTED);
}

} // namespace
