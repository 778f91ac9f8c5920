/** @file
  Variable services follow the UEFI rules the boot option code relies on.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/GlobalVariable.h>
}

#include <Library/CxxSupportLib.h>

namespace {

class VariableRules : public Emu::PlatformTest {};

TEST_F (VariableRules, SizeZeroDeletesAndTooSmallReportsSize)
{
  UINT8 Data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ (gRT->SetVariable (const_cast<CHAR16 *>(u"Test"_s), &gEfiGlobalVariableGuid, Emu::kNvBsRt, sizeof (Data), Data),
             EFI_SUCCESS);
  UINT8  Small[2];
  UINTN  Size = sizeof (Small);
  UINT32 Attributes = 0;
  EXPECT_EQ (gRT->GetVariable (const_cast<CHAR16 *>(u"Test"_s), &gEfiGlobalVariableGuid, &Attributes, &Size, Small),
             EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, sizeof (Data));
  EXPECT_EQ (gRT->SetVariable (const_cast<CHAR16 *>(u"Test"_s), &gEfiGlobalVariableGuid, Emu::kNvBsRt, 0, nullptr),
             EFI_SUCCESS);
  EXPECT_FALSE (Emu::FindVariable (u"Test", gEfiGlobalVariableGuid));
}

} // namespace
