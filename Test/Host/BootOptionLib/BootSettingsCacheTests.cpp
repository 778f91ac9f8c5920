/** @file
  The cache of QZ_LegacyBootOrder, QZ_UefiBootOrder and QZ_BootOptions: each
  copy on its own, filled on first use, refilled only on request, a missing
  one read again on the next use.
**/
#include "LoadOptionFixture.h"

namespace BootOptionTests {
namespace {

using namespace BootOption;

/// A packed field as a value (gtest binds references, which a packed
/// field cannot give).
template <typename T>
T
Field (T Value)
{
  return Value;
}

class BootSettingsCacheTest : public BootOptionTest {
protected:
  void TearDown () override
  {
    // The cache lives as long as the module: empty it (a reload that finds
    // nothing) before the leak check.
    for (const char16_t *Name : { u"QZ_LegacyBootOrder", u"QZ_UefiBootOrder", u"QZ_BootOptions" }) {
      Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
    }

    EXPECT_FALSE (LoadBootSettingsCache (TRUE));
    BootOptionTest::TearDown ();
  }

  void PutSetting (const std::u16string &Name, const Bytes &Data)
  {
    Emu::PutVariable (Name, gQzPlatformVariableGuid, Emu::kNvBsRt, Data);
  }

  void PutAll ()
  {
    Bytes  Legacy (104, 0);
    Legacy[0]  = 1;
    Legacy[27] = 0x81;
    Bytes  Uefi (104, 0);
    Uefi[0]  = 2;
    Uefi[77] = 1;
    PutSetting (u"QZ_LegacyBootOrder", Legacy);
    PutSetting (u"QZ_UefiBootOrder", Uefi);
    PutSetting (u"QZ_BootOptions", { 1, 0, 1, 2, 0, 1 });
  }
};

TEST_F (BootSettingsCacheTest, HoldsCopiesOfAllThree)
{
  PutAll ();
  ASSERT_TRUE (LoadBootSettingsCache (FALSE));
  const BootSettingsCache  &Cache = CachedBootSettings ();
  EXPECT_TRUE (Cache.Loaded);
  ASSERT_NE (CachedLegacyBootOrder (), nullptr);
  EXPECT_EQ (Field (CachedLegacyBootOrder ()->Count), 1u);
  EXPECT_EQ (Field (CachedLegacyBootOrder ()->Numbers[0]), 0x81u);
  ASSERT_NE (CachedUefiBootOrder (), nullptr);
  EXPECT_EQ (Field (CachedUefiBootOrder ()->Count), 2u);
  EXPECT_EQ (Field (CachedUefiBootOrder ()->ListEnabled), 1u);
  ASSERT_NE (CachedBootOptions (), nullptr);
  EXPECT_EQ (Field (CachedBootOptions ()->FastBoot), 1u);
  EXPECT_EQ (Field (CachedBootOptions ()->CdRomBoot), 0u);
  EXPECT_EQ (Field (CachedBootOptions ()->UsbStorageBoot), 1u);
  EXPECT_EQ (Cache.BootOptionsSize, 6u);
  EXPECT_EQ (Bytes (Cache.BootOptions, Cache.BootOptions + 6), (Bytes{ 1, 0, 1, 2, 0, 1 }));
  EXPECT_EQ (Bytes (Cache.UefiBootOrder, Cache.UefiBootOrder + 104),
             *Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid));
}

TEST_F (BootSettingsCacheTest, IsReadOnceAndRefilledOnlyOnReload)
{
  PutAll ();
  ASSERT_TRUE (LoadBootSettingsCache (FALSE));
  PutSetting (u"QZ_BootOptions", { 0, 0, 0, 0, 1, 1 });
  ASSERT_TRUE (LoadBootSettingsCache (FALSE));
  EXPECT_EQ (Field (CachedBootOptions ()->NetworkBoot), 1u);
  ASSERT_TRUE (LoadBootSettingsCache (TRUE));
  EXPECT_EQ (Field (CachedBootOptions ()->NetworkBoot), 0u);
  EXPECT_EQ (Field (CachedBootOptions ()->CdRomBoot), 1u);
}

TEST_F (BootSettingsCacheTest, AMissingVariableLeavesTheOthersHeldAndIsRetried)
{
  const struct {
    const char16_t  *Missing;
    bool            LegacyHeld, UefiHeld, OptionsHeld;
  } Cases[] = {
    { u"QZ_LegacyBootOrder", false, true, true },
    { u"QZ_UefiBootOrder", true, false, true },
    { u"QZ_BootOptions", true, true, false },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Emu::Utf8 (Case.Missing));
    PutAll ();
    Emu::RemoveVariable (Case.Missing, gQzPlatformVariableGuid);
    EXPECT_FALSE (LoadBootSettingsCache (TRUE));
    EXPECT_FALSE (CachedBootSettings ().Loaded);
    EXPECT_EQ (CachedLegacyBootOrder () != nullptr, Case.LegacyHeld);
    EXPECT_EQ (CachedUefiBootOrder () != nullptr, Case.UefiHeld);
    EXPECT_EQ (CachedBootOptions () != nullptr, Case.OptionsHeld);
    if (Case.UefiHeld) {
      EXPECT_EQ (Field (CachedUefiBootOrder ()->Count), 2u);
    }

    // The next call reads the missing one; a copy held is not read again
    // (QZ_BootOptions changed: only a fresh read sees network boot 0).
    PutAll ();
    PutSetting (u"QZ_BootOptions", { 0, 0, 0, 0, 0, 0 });
    EXPECT_TRUE (LoadBootSettingsCache (FALSE));
    EXPECT_TRUE (CachedBootSettings ().Loaded);
    EXPECT_EQ (Field (CachedLegacyBootOrder ()->Numbers[0]), 0x81u);
    EXPECT_EQ (Field (CachedBootOptions ()->NetworkBoot), Case.OptionsHeld ? 1u : 0u);
  }
}

TEST_F (BootSettingsCacheTest, ShortVariablesReadAsZerosPastTheirData)
{
  PutAll ();
  PutSetting (u"QZ_UefiBootOrder", { 3, 0, 1 });
  PutSetting (u"QZ_BootOptions", { 1 });
  ASSERT_TRUE (LoadBootSettingsCache (TRUE));
  EXPECT_EQ (CachedBootSettings ().UefiBootOrderSize, 3u);
  EXPECT_EQ (Field (CachedUefiBootOrder ()->Count), 3u);
  EXPECT_EQ (Field (CachedUefiBootOrder ()->Order[0]), 1u);
  EXPECT_EQ (Field (CachedUefiBootOrder ()->EntryEnabled[24]), 0u);   // read within the copy
  EXPECT_EQ (Field (CachedBootOptions ()->UsbStorageBoot), 0u);
}

} // namespace
} // namespace BootOptionTests
