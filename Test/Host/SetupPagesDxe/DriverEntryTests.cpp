/** @file
  The driver entry: publication of the form sets, the lookup protocols, the
  variables written at entry and the end-of-DXE refresh.
**/

#include "SetupPagesFixture.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/SetupFormSetHandle.h>
#include <Protocol/SetupStringIndex.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SystemInfoTrigger.h>
#include <Guid/EventGroup.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstring>

namespace SetupPagesTests {
namespace {

class DriverEntry : public SetupPagesTest {};

TEST_F (DriverEntry, PublishesTheFourFormSetsInOrderWithDevicePathAndConfigAccess)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  // The position in this list is the index into gModule.Instances; other tests rely on it, with 0
  // for UEFI Drivers and 2 for Security.
  const EFI_GUID  kOrder[] = { QZ_UEFI_DRIVERS_FORMSET_GUID, QZ_ADVANCED_FORMSET_GUID,
                               QZ_SECURITY_FORMSET_GUID, QZ_MAIN_FORMSET_GUID };
  // An assertion rather than an expectation, because the loop below reads through this pointer.
  ASSERT_NE (SetupPages::gModule.Instances, nullptr);
  for (UINTN Index = 0; Index < 4; ++Index) {
    const SetupPages::SetupFormSetInstance  &Instance = SetupPages::gModule.Instances[Index];
    SCOPED_TRACE (Emu::GuidText (kOrder[Index]));
    EXPECT_EQ (Instance.Signature, 0x49534D53u);
    EXPECT_TRUE (Emu::SameGuid (Instance.FormSetGuid, kOrder[Index]));
    ASSERT_NE (Instance.HiiHandle, nullptr);

    auto  *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Emu::ProtocolOn (Instance.DriverHandle, gEfiDevicePathProtocolGuid));
    ASSERT_NE (Path, nullptr);
    Emu::Bytes  PathBytes = Emu::DevicePathBytes (Path);
    // A vendor node of 4 header bytes and a 16-byte GUID, followed by a 4-byte end node: 20 + 4 =
    // 24.
    ASSERT_EQ (PathBytes.size (), 24u);
    EXPECT_EQ (PathBytes[0], HARDWARE_DEVICE_PATH);
    EXPECT_EQ (PathBytes[1], HW_VENDOR_DP);
    // The GUID starts right behind the 4-byte node header.
    EXPECT_EQ (0, std::memcmp (&PathBytes[4], &kOrder[Index], sizeof (EFI_GUID)));
    // Comparing addresses proves that each handle carries the interface of its own instance and
    // not that of another form set.
    EXPECT_EQ (Emu::ProtocolOn (Instance.DriverHandle, gEfiHiiConfigAccessProtocolGuid), &Instance.ConfigAccess);
    // The form set's package list belongs to that handle: the browser finds
    // the configuration access through it.
    EFI_HANDLE  Owner = nullptr;
    EXPECT_EQ (gHiiDatabase->GetPackageListHandle (gHiiDatabase, Instance.HiiHandle, &Owner), EFI_SUCCESS);
    EXPECT_EQ (Owner, Instance.DriverHandle);
  }

  // The strings alone, once more, under their own package list GUID.
  EFI_HII_HANDLE  *Strings = HiiGetHiiHandles (&gQzSetupStringsPackageListGuid);
  // The library returns a null-terminated array from pool, or null when no list matches, and the
  // caller has to free it.
  ASSERT_NE (Strings, nullptr);
  EXPECT_EQ (Strings[0], SetupPages::gModule.StringsHandle);
  FreePool (Strings);
}

TEST_F (DriverEntry, FormSetHandleLookupAnswersOwnFormSetsOnly)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  std::vector<EFI_HANDLE>  Handles = Emu::HandlesWith (gQzSetupFormSetHandleProtocolGuid);
  ASSERT_EQ (Handles.size (), 1u);
  auto  *Lookup = static_cast<QZ_SETUP_FORM_SET_HANDLE_PROTOCOL *>(Emu::ProtocolOn (Handles[0], gQzSetupFormSetHandleProtocolGuid));
  ASSERT_NE (Lookup, nullptr);
  EXPECT_NE (Emu::ProtocolOn (Handles[0], gQzSetupStringIndexProtocolGuid), nullptr) << "both lookups on one handle";

  EFI_GUID  Security = QZ_SECURITY_FORMSET_GUID;
  // Index 2 is the Security form set in publication order.
  EXPECT_EQ (Lookup->GetFormSetHiiHandle (&Security), SetupPages::gModule.Instances[2].HiiHandle);

  // This GUID does belong to a package list the driver publishes, but not to a form set, so the
  // lookup must not simply accept any list of its own.
  EFI_GUID  Foreign = gQzSetupStringsPackageListGuid;
  EXPECT_EQ (Lookup->GetFormSetHiiHandle (&Foreign), nullptr);
  EXPECT_EQ (Lookup->GetFormSetHiiHandle (nullptr), nullptr);
}

TEST_F (DriverEntry, StringIndexLookupChecksItsArguments)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  std::vector<EFI_HANDLE>  Handles = Emu::HandlesWith (gQzSetupStringIndexProtocolGuid);
  ASSERT_EQ (Handles.size (), 1u);
  auto  *Index = static_cast<QZ_SETUP_STRING_INDEX_PROTOCOL *>(Emu::ProtocolOn (Handles[0], gQzSetupStringIndexProtocolGuid));
  ASSERT_NE (Index, nullptr);

  EFI_HII_HANDLE  Handle   = nullptr;
  EFI_STRING_ID   StringId = 0;
  // 115 is the first index above the accepted range, so it counts as a bad argument rather than as
  // a missing string.
  EXPECT_EQ (Index->LookupStringIndex (115, &Handle, &StringId), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Index->LookupStringIndex (1, nullptr, &StringId), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Index->LookupStringIndex (1, &Handle, nullptr), EFI_INVALID_PARAMETER);
  // 110 lies inside the accepted range but behind the end of the table, hence a different status
  // than for 115.
  EXPECT_EQ (Index->LookupStringIndex (110, &Handle, &StringId), EFI_NOT_FOUND);
  // 114 is the last index the lookup takes; the table ends at 108.
  EXPECT_EQ (Index->LookupStringIndex (114, &Handle, &StringId), EFI_NOT_FOUND);
  // The last entry of the table must still be found, which guards against ending one too early.
  EXPECT_EQ (Index->LookupStringIndex (108, &Handle, &StringId), EFI_SUCCESS);
}

/// Loads and starts the driver image as the DXE dispatcher does; the
/// platform unloads an image whose entry fails.
EFI_STATUS
StartDriverImage (
  EFI_HANDLE  &Image,
  bool        FailEveryAllocation = false
  )
{
  // Just a marker, not a real executable: the registered lambda supplies the entry point that runs
  // when the image is started.
  const Emu::Bytes  kImage = { 'S', 'e', 't', 'u', 'p', 'P', 'a', 'g', 'e', 's' };
  Emu::RegisterImageBuffer (kImage, [](EFI_HANDLE Handle, EFI_SYSTEM_TABLE *Table) { return SetupPagesDxeEntry (Handle, Table); },
                            Emu::ImageKind::Driver);
  EFI_STATUS  Status = gBS->LoadImage (FALSE, Emu::ModuleImageHandle (), nullptr, const_cast<UINT8 *>(kImage.data ()),
                                       kImage.size (), &Image);
  if (EFI_ERROR (Status)) {
    ADD_FAILURE () << "LoadImage: " << Status;
    return Status;
  }

  // Armed only after LoadImage, so that the failures hit the driver's entry and not the loading of
  // the image.
  if (FailEveryAllocation) {
    Emu::FailAllocationsAfter (0);
  }

  Status = gBS->StartImage (Image, nullptr, nullptr);
  // Lifted before returning, because the checks that follow need memory themselves, for example
  // for the handle arrays.
  Emu::ClearAllocationFailures ();
  Emu::KeepAllocations ();
  return Status;
}

/// After a start: a driver that answered success is still loaded; one that
/// failed, and so was unloaded, left nothing anyone could call into.
void
ExpectLoadedOrNothingLeft (
  EFI_STATUS  Status,
  EFI_HANDLE  Image
  )
{
  // A warning status counts as success here, since EFI_ERROR tests only for error codes.
  if (!EFI_ERROR (Status)) {
    EXPECT_NE (Emu::ProtocolOn (Image, gEfiLoadedImageProtocolGuid), nullptr) << "a driver that answered success stays";
    return;
  }

  // An interface left on a handle would point into the image that has been unloaded.
  EXPECT_TRUE (Emu::HandlesWith (gEfiHiiConfigAccessProtocolGuid).empty ());
  EXPECT_TRUE (Emu::HandlesWith (gQzSetupFormSetHandleProtocolGuid).empty ());
  EXPECT_TRUE (Emu::HandlesWith (gQzSetupStringIndexProtocolGuid).empty ());
  for (const EFI_GUID &List : { gQzUefiDriversFormSetGuid, gQzAdvancedFormSetGuid, gQzSecurityFormSetGuid,
                                gQzMainFormSetGuid, gQzSetupStringsPackageListGuid })
  {
    // Null is the answer for no match; the array is freed below in case a list was left behind
    // after all.
    EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (&List);
    EXPECT_EQ (Handles, nullptr) << Emu::GuidText (List);
    if (Handles != nullptr) {
      FreePool (Handles);
    }
  }

  // No notification of the unloaded driver runs.
  Emu::ClearVariableWrites ();
  // Both occasions are raised, the arrival of the trigger protocol and the end of DXE, because a
  // notification left on either would still run.
  Emu::InstallProtocol (gQzSystemInfoTriggerProtocolGuid, nullptr);
  Emu::SignalEventGroup (gEfiEndOfDxeEventGroupGuid);
  // The record was cleared just before the signals, so the writes of the entry itself do not
  // count.
  EXPECT_TRUE (Emu::VariableWrites ().empty ());
}

class AdvancedPathTaken : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    // Another handle already carries the Advanced form set's device path.
    Emu::AddDevicePathHandle (u"VenHw(61F90F18-922D-4F5A-BA21-5D11ED8DD1D5)");
  }
};

TEST_F (AdvancedPathTaken, AFailedFormSetEndsPublicationAndTheDriverStaysWithWhatItPublished)
{
  EFI_HANDLE  Image  = nullptr;
  EFI_STATUS  Status = StartDriverImage (Image);

  // The occupied device path stops the Advanced form set, yet the entry still answers success and
  // the image stays loaded.
  EXPECT_EQ (Status, EFI_SUCCESS);
  ExpectLoadedOrNothingLeft (Status, Image);

  ASSERT_NE (SetupPages::gModule.Instances, nullptr);
  EXPECT_NE (SetupPages::gModule.Instances[0].HiiHandle, nullptr) << "UEFI Drivers, before the failure";
  // Advanced at index 1 fails, and Security and Main behind it are not published either, so all
  // three handles stay null.
  for (UINTN Index = 1; Index < 4; ++Index) {
    EXPECT_EQ (SetupPages::gModule.Instances[Index].HiiHandle, nullptr) << Index;
  }

  // Only UEFI Drivers keeps its configuration access; the failed form set must not leave one
  // behind.
  EXPECT_EQ (Emu::HandlesWith (gEfiHiiConfigAccessProtocolGuid).size (), 1u);
  // The strings, the string lookup and the display variables do not depend on the form sets and
  // must exist in spite of the failure.
  EXPECT_NE (SetupPages::gModule.StringsHandle, nullptr);
  EXPECT_EQ (Emu::HandlesWith (gQzSetupStringIndexProtocolGuid).size (), 1u);
  EXPECT_TRUE (Emu::FindVariable (u"PwDisplay", kVendorGuid).has_value ());

  // No end-of-DXE handler was armed.
  Emu::PutVariable (u"PlatformSupport", kVendorGuid, Emu::kBsRt, Emu::Bytes (39, 0));
  // Byte 24 is what the end-of-DXE refresh copies to byte 32 of PlatformSupport. The variable
  // above has its full 39 bytes, so a handler that was armed would change it and be noticed.
  SetupStandIns::Get ().PlatformInfo[24] = 1;
  Emu::SignalEventGroup (gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid), Emu::Bytes (39, 0));
}

class DriverImage : public SetupPagesTest {};

TEST_F (DriverImage, WithoutMemoryTheDriverIsEitherLoadedOrLeavesNothingBehind)
{
  EFI_HANDLE  Image  = nullptr;
  // The status is left open on purpose: either outcome is accepted as long as the platform matches
  // it.
  EFI_STATUS  Status = StartDriverImage (Image, true);

  ExpectLoadedOrNothingLeft (Status, Image);
}

class DisplayVariablesPreset : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    // Another driver wrote the switches earlier in the same boot.
    Emu::PutVariable (u"MudAndSysIdsDisplay", kVendorGuid, Emu::kBsRt, { 1, 1 });
    Emu::PutVariable (u"RestoreApplyDisplay", kVendorGuid, Emu::kBsRt, { 1, 1, 1, 1 });
    // The presets are nonzero, so zeros found after the entry can only have been written by it.
    Emu::PutVariable (u"PwDisplay", kVendorGuid, Emu::kBsRt, { 1, 1 });
    // A first byte of 2 sets the last byte of SetupMemFlags to 1; RaidOffPlatform covers the value
    // 1, which leaves it 0.
    Emu::PutVariable (u"HddOptions", kVendorGuid, Emu::kNvBsRt, { 2, 0 });
    // This value must turn up unchanged in byte 7 of SecurtiyMemFlags.
    SetupStandIns::Get ().SecurityState = 3;
  }
};

TEST_F (DisplayVariablesPreset, DisplaySwitchesAreZeroAndFlagsFollowTheirSourcesAfterEntry)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  struct Expected {
    const char16_t  *Name;
    Emu::Bytes      Data;
  };
  const Expected  kAfterEntry[] = {
    { u"MudAndSysIdsDisplay", { 0, 0 } },
    { u"RestoreApplyDisplay", { 0, 0, 0, 0 } },
    { u"PwDisplay",           { 0, 0 } },
    { u"SetupMiscMemFlags",   { 0, 0, 0, 0, 0 } },
    { u"SetupMemFlags",       { 0, 0, 0, 1 } },                 // RAID mode from HddOptions
    { u"SecurtiyMemFlags",    { 0, 0, 0, 0, 0, 0, 0, 3, 0 } },  // security state in byte 7
  };

  for (const Expected &Row : kAfterEntry) {
    UINT32                     Attributes = 0;
    std::optional<Emu::Bytes>  Data = Emu::FindVariable (Row.Name, kVendorGuid, &Attributes);
    // Stops before the optional is dereferenced when the variable is missing.
    ASSERT_TRUE (Data.has_value ()) << Emu::Utf8 (Row.Name);
    EXPECT_EQ (*Data, Row.Data) << Emu::Utf8 (Row.Name);
    // The variables must be volatile, so they carry no state over to the next boot.
    EXPECT_EQ (Attributes, Emu::kBsRt) << Emu::Utf8 (Row.Name);
  }
}

/// Every variable the entry writes, with its size.
constexpr std::pair<const char16_t *, UINTN>  kEntryVariables[] = {
  { u"PlatformSupport", 39 }, { u"SetupMiscMemFlags", 5 }, { u"SetupMemFlags", 4 }, { u"SecurtiyMemFlags", 9 },
  { u"MudAndSysIdsDisplay", 2 }, { u"RestoreApplyDisplay", 4 }, { u"PwDisplay", 2 },
};

class OsPlantedFlags : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    // Both switches are set before the base version runs, so that it already sees them off.
    // Without these sources the entry has nothing nonzero to write.
    WithPlatformInfo  = false;
    WithSecurityState = false;
    SetupPagesTest::BeforeConstructors ();
    // The operating system created the names first, non-volatile, with
    // every condition set ("user may change settings" among them).
    for (auto [Name, Size] : kEntryVariables) {
      // UEFI refuses to write an existing variable with different attributes, so the driver cannot
      // just overwrite these copies; they have to be deleted first.
      Emu::PutVariable (Name, kVendorGuid, Emu::kNvBsRt, Emu::Bytes (Size, 1));
    }
  }
};

TEST_F (OsPlantedFlags, CopiesWithOtherAttributesAreReplacedByTheDriversOwn)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  for (auto [Name, Size] : kEntryVariables) {
    UINT32                     Attributes = 0;
    std::optional<Emu::Bytes>  Data = Emu::FindVariable (Name, kVendorGuid, &Attributes);
    ASSERT_TRUE (Data.has_value ()) << Emu::Utf8 (Name);
    // Round brackets give Size bytes of value 0; braces would make a list of two bytes. A planted
    // 1 that survived in any position would show here.
    EXPECT_EQ (*Data, Emu::Bytes (Size, 0)) << Emu::Utf8 (Name);
    EXPECT_EQ (Attributes, Emu::kBsRt) << Emu::Utf8 (Name);
  }
}

class RaidOffPlatform : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    // Must come before the base call for the same reason as in OsPlantedFlags.
    WithSecurityState = false;
    SetupPagesTest::BeforeConstructors ();
    Emu::PutVariable (u"HddOptions", kVendorGuid, Emu::kNvBsRt, { 1, 0 });
  }
};

TEST_F (RaidOffPlatform, NonRaidControllerAndMissingSecurityStateLeaveTheFlagsZero)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // HddOptions exists here but starts with 1, so the flag has to follow the value and not the mere
  // presence of the variable.
  EXPECT_EQ (Emu::FindVariable (u"SetupMemFlags", kVendorGuid), (Emu::Bytes{ 0, 0, 0, 0 }));
  EXPECT_EQ (Emu::FindVariable (u"SecurtiyMemFlags", kVendorGuid), Emu::Bytes (9, 0));
}

/// PlatformSupport byte <- platform information byte, as the forms expect them.
constexpr std::pair<UINTN, UINTN>  kPlatformSupportSources[] = {
  { 0, 6 }, { 1, 7 }, { 7, 8 }, { 8, 0 }, { 9, 1 }, { 11, 2 }, { 12, 3 }, { 14, 4 }, { 15, 5 },
  { 16, 9 }, { 17, 10 }, { 18, 11 }, { 19, 12 }, { 20, 13 }, { 21, 14 }, { 22, 15 }, { 23, 16 },
  { 24, 17 }, { 25, 18 }, { 26, 19 }, { 28, 20 }, { 29, 21 }, { 30, 22 }, { 31, 23 },
  { 33, 25 }, { 34, 26 }, { 35, 27 }, { 36, 29 }, { 37, 30 }, { 38, 31 },
};

class PlatformInfoPresent : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    for (UINTN Index = 0; Index < QZ_PLATFORM_INFO_SIZE; ++Index) {
      // Each source byte gets its own nonzero value, so a byte copied to the wrong place shows up:
      // source 0 gives 0x40, source 31 gives 0x5F.
      SetupStandIns::Get ().PlatformInfo[Index] = static_cast<UINT8>(0x40 + Index);
    }

    // The first byte of the query's answer is expected in byte 27, which has no source in the
    // table.
    SetupStandIns::Get ().PlatformQueryAnswer[0] = 0x5A;
  }

  static Emu::Bytes ExpectedAtEntry ()
  {
    // Targets without a source stay zero: 2 to 6, 10, 13 and 32. Byte 32 is filled only by the
    // end-of-DXE refresh.
    Emu::Bytes  Expected (39, 0);
    for (auto [Target, Source] : kPlatformSupportSources) {
      // For the pair { 7, 8 }, byte 7 must hold 0x40 + 8 = 0x48.
      Expected[Target] = static_cast<UINT8>(0x40 + Source);
    }

    Expected[27] = 0x5A;
    return Expected;
  }
};

TEST_F (PlatformInfoPresent, PlatformSupportPlacesThePlatformBytesAndTheJumperQuery)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  UINT32  Attributes = 0;
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid, &Attributes), ExpectedAtEntry ());
  EXPECT_EQ (Attributes, Emu::kBsRt);

  // One platform query, selector 0, in a 26-byte buffer; all buffers released.
  const auto  &Messages = SetupStandIns::Get ().SmmMessages;
  ASSERT_EQ (Messages.size (), 1u);
  EXPECT_TRUE (Emu::SameGuid (Messages[0].Handler, gQzSmmPlatformQueryGuid));
  EXPECT_EQ (Messages[0].MessageLength, 2u);
  EXPECT_EQ (Messages[0].Payload, (Emu::Bytes{ 0, 0 }));
  // Memory that was released is conventional again; a communication buffer the driver forgot to
  // free would show another type.
  for (UINT32 Type : SetupStandIns::RegionEntryTypes ()) {
    EXPECT_EQ (Type, static_cast<UINT32>(EfiConventionalMemory));
  }
}

TEST_F (PlatformInfoPresent, EndOfDxeRefreshesUsbAndCdRomBytesOnce)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  // Source 24 goes to byte 32, which was zero after the entry, and source 30 to byte 37, which
  // held 0x5E. One byte thus rises from zero and the other falls to it, so the refresh must copy
  // and not merely set bits.
  SetupStandIns::Get ().PlatformInfo[24] = 0x01;
  SetupStandIns::Get ().PlatformInfo[30] = 0x00;
  Emu::SignalEventGroup (gEfiEndOfDxeEventGroupGuid);

  // Starting from the entry's contents also checks that the refresh leaves the other 37 bytes as
  // they were.
  Emu::Bytes  Expected = ExpectedAtEntry ();
  Expected[32] = 0x01;
  Expected[37] = 0x00;
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid), Expected);

  // The handler closed its event: a second signal changes nothing.
  SetupStandIns::Get ().PlatformInfo[24] = 0x77;
  // If the handler ran again, byte 32 would become 0x77.
  Emu::SignalEventGroup (gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid), Expected);
}

TEST_F (PlatformInfoPresent, EndOfDxeLeavesAShortStoredVariableAlone)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  // Three bytes do not reach offsets 32 and 37, so the handler must neither write to them nor
  // enlarge the variable.
  Emu::PutVariable (u"PlatformSupport", kVendorGuid, Emu::kBsRt, { 1, 2, 3 });
  Emu::SignalEventGroup (gEfiEndOfDxeEventGroupGuid);
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid), (Emu::Bytes{ 1, 2, 3 }));
}

class PlatformInfoFailing : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    // The platform information service is present but fails, unlike in OsPlantedFlags, where it is
    // switched off.
    SetupStandIns::Get ().PlatformInfoStatus = EFI_DEVICE_ERROR;
  }
};

TEST_F (PlatformInfoFailing, PlatformSupportIsWrittenAsZerosWithoutAQuery)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  // The variable is still created at its full size, so the forms find 39 zero bytes rather than no
  // variable.
  EXPECT_EQ (Emu::FindVariable (u"PlatformSupport", kVendorGuid), Emu::Bytes (39, 0));
  // The jumper query is skipped as well, so byte 27 stays zero.
  EXPECT_TRUE (SetupStandIns::Get ().SmmMessages.empty ());
}

} // namespace
} // namespace SetupPagesTests
