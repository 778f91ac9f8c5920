/** @file
  Reading whole variables: the data and its size, or nothing with size 0.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

class WholeVariableTest : public BootOptionTest {};

TEST_F (WholeVariableTest, GivesACopyOfTheDataOrNothingWithSizeZero)
{
  Bytes  Data (300);
  for (std::size_t I = 0; I < Data.size (); ++I) {
    Data[I] = static_cast<UINT8>(I * 7);
  }

  Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, Data);
  UINTN  Size   = 0;
  auto   *Read  = static_cast<UINT8 *>(ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gQzPlatformVariableGuid, &Size));
  ASSERT_NE (Read, nullptr);
  EXPECT_EQ (Size, Data.size ());
  EXPECT_EQ (Bytes (Read, Read + Size), Data);
  EXPECT_EQ (Emu::PoolType (Read), EfiBootServicesData);
  FreePool (Read);

  Size = 99;
  EXPECT_EQ (ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gEfiGlobalVariableGuid, &Size), nullptr);
  EXPECT_EQ (Size, 0u);

  Emu::FailAllocation (1);
  Size = 99;
  EXPECT_EQ (ReadWholeVariable (u"QZ_UefiBootOrder"_s, &gQzPlatformVariableGuid, &Size), nullptr);
  EXPECT_EQ (Size, 0u);
  EXPECT_TRUE (Emu::AllocationFailureInjected ());
}

} // namespace
} // namespace BootOptionTests
