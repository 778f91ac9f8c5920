/** @file
  Saving setup pages, and saving loaded defaults, with each allocation and
  each variable write failing in turn: RouteConfig of every varstore every
  form set declares, with a ConfigResp of new bytes made by EDK II's
  BlockToConfig and with the default-store answer (ALTCFG, standard
  defaults) EDK II's routing builds from the forms. After every run the
  variable holds wholly its old or wholly its new bytes, no other variable
  changes, a failed save keeps the old ones, and a password change waiting for the save is committed
  only by a save that succeeded.
**/

#include "SetupPagesFixture.h"
#include "DialogStandIns.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <cstring>

namespace SetupPagesTests {
namespace {

using SetupPages::Catalogued;
using SetupPages::SetupVariableId;

/// A varstore a registered form set declares, with its catalogue row.
struct FormVarStore {
  UINTN                            FormSet;
  const SetupPages::SetupVariable  *Row;
};

/// Every EFI_IFR_VARSTORE of the exported package list of each form set.
std::vector<FormVarStore>
DeclaredVarStores ()
{
  std::vector<FormVarStore>  Found;
  for (UINTN FormSet = 0; FormSet < SetupPages::kFormSetCount; ++FormSet) {
    ForEachFormOpcode (SetupPages::gModule.Instances[FormSet].HiiHandle, [&] (const UINT8 *Opcode, UINTN) {
      if (Opcode[0] == EFI_IFR_VARSTORE_OP) {
        EFI_GUID        Guid;
        std::u16string  Name;
        std::memcpy (&Guid, Opcode + 2, sizeof (Guid));
        for (const UINT8 *Char = Opcode + 22; *Char != 0; ++Char) {
          Name += static_cast<char16_t>(*Char);
        }

        const SetupPages::SetupVariable  *Row = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Name.c_str ()), Guid);
        EXPECT_NE (Row, nullptr) << Emu::Utf8 (Name) << " is declared but not catalogued";
        if (Row != nullptr) {
          Found.push_back ({ FormSet, Row });
        }
      }

      return true;
    });
  }

  return Found;
}

/// EDK II's BlockToConfig without allocation failures: on a failure after
/// its answer was allocated it returns that answer, which UefiHiiLib's
/// HiiSetBrowserData (the refresh of the browser's copy after a save)
/// then leaks.
class BlockToConfigNeverFails {
public:
  BlockToConfigNeverFails ()
  {
    sReal = gHiiConfigRouting->BlockToConfig;
    const_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(gHiiConfigRouting)->BlockToConfig = BlockToConfig;
  }

  ~BlockToConfigNeverFails () { const_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(gHiiConfigRouting)->BlockToConfig = sReal; }

private:
  static EFI_STATUS EFIAPI
  BlockToConfig (CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING Request, CONST UINT8 *Block, CONST UINTN BlockSize,
                 EFI_STRING *Config, EFI_STRING *Progress)
  {
    Emu::AllocationFailuresPaused  Paused;
    return sReal (This, Request, Block, BlockSize, Config, Progress);
  }

  static inline EFI_HII_BLOCK_TO_CONFIG  sReal = nullptr;
};

class SaveSweep : public SetupPagesTest {
protected:
  void BeforeConstructors () override
  {
    SetupPagesTest::BeforeConstructors ();
    DialogStandIns::Reset ();
    DialogStandIns::InstallPasswordService ();
  }

  /// Route of Config to the form set, failing each allocation and each
  /// variable write in turn, from Old stored; a successful save stores New.
  void Sweep (const FormVarStore &Store, const std::u16string &Config, const Emu::Bytes &Old, const Emu::Bytes &New)
  {
    const SetupPages::SetupVariable  &Row = *Store.Row;
    std::u16string                   Name = Emu::U16 (Row.Name);
    // Manufacturing data goes to the system management handler, and the
    // factory flags are never written from the browser.
    bool  Written = (&Row != &Catalogued (SetupVariableId::FactoryConfig)) && (&Row != &Catalogued (SetupVariableId::BuildId)) &&
                    (&Row != &Catalogued (SetupVariableId::FactoryConfigFlags));
    bool  Commits = (&Row != &Catalogued (SetupVariableId::FactoryConfigFlags));
    std::vector<CHAR16>  Exact = ExactString (Config);

    auto  Save = [&] (std::size_t Index) {
      Emu::PutVariable (Name, Row.Guid, Emu::kNvBsRt, Old);
      DialogStandIns::Get ().Committed.clear ();
      DialogStandIns::Get ().Staged[u"AdminPW"] = u"Staged1!";
      SetupPages::gModule.PendingSecurityChange = TRUE;
      const std::vector<Emu::SavedVariable>  Before = Emu::SaveVariables ();

      EFI_STRING  Progress = nullptr;
      EFI_STATUS  Status   = SetupPages::RouteConfig (&SetupPages::gModule.Instances[Store.FormSet].ConfigAccess, Exact.data (), &Progress);
      auto        Stored   = Emu::FindVariable (Name, Row.Guid);
      ASSERT_TRUE (Stored.has_value ()) << Index;
      EXPECT_TRUE ((*Stored == Old) || (Written && (*Stored == New))) << Index << ": neither wholly old nor wholly new";
      std::vector<std::u16string>  Changed = Emu::ChangedVariables (Before);
      std::erase (Changed, Name);
      EXPECT_EQ (Changed, std::vector<std::u16string>{}) << Index << ": a save of " << Emu::Utf8 (Name) << " changed other variables";
      bool  Committed = DialogStandIns::Get ().Committed.count (u"AdminPW") != 0;
      if (EFI_ERROR (Status)) {
        EXPECT_EQ (*Stored, Old) << Index << ": a failed save changed the variable";
        EXPECT_FALSE (Committed) << Index << ": a failed save committed the password";
        EXPECT_TRUE (SetupPages::gModule.PendingSecurityChange) << Index;
        return;
      }

      if (!Emu::AllocationFailureInjected () && !Emu::VariableWriteFailureInjected () && Written) {
        EXPECT_EQ (*Stored, New) << Index;
      }

      EXPECT_EQ (Committed, Commits) << Index;
    };

    BlockToConfigNeverFails  Refresh;
    Emu::FailEachAllocationInTurn (Save);
    Emu::FailEachVariableWriteInTurn (Save);
  }
};

TEST_F (SaveSweep, ASaveOfEveryDeclaredVarstoreIsWholeOrFailsAndCommitsThePasswordOnlyWhenSaved)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  std::vector<FormVarStore>  Stores = DeclaredVarStores ();
  ASSERT_FALSE (Stores.empty ());

  for (const FormVarStore &Store : Stores) {
    const SetupPages::SetupVariable  &Row = *Store.Row;
    SCOPED_TRACE (Emu::Utf8 (Emu::U16 (Row.Name)) + " of form set " + std::to_string (Store.FormSet));
    Emu::Bytes  Old (Row.Size, 0x11);
    Emu::Bytes  New (Row.Size, 0x22);
    char  Width[16];
    std::snprintf (Width, sizeof (Width), "%x", static_cast<unsigned>(Row.Size));
    std::u16string  Request = ConfigHeader (Row.Guid, Emu::U16 (Row.Name), SetupPages::gModule.Instances[Store.FormSet].FormSetGuid) +
                              u"&OFFSET=0&WIDTH=" + std::u16string (Width, Width + std::strlen (Width));
    std::vector<CHAR16>  Exact = ExactString (Request);
    EFI_STRING           Config = nullptr;
    EFI_STRING           Progress = nullptr;
    ASSERT_EQ (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Exact.data (), New.data (), New.size (), &Config, &Progress), EFI_SUCCESS);
    std::u16string  Text = Emu::U16 (Config);
    FreePool (Config);
    Sweep (Store, Text, Old, New);
  }
}

TEST_F (SaveSweep, ASaveOfLoadedDefaultsIsWholeOrFails)
{
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);
  std::size_t  WithDefaults = 0;

  for (const FormVarStore &Store : DeclaredVarStores ()) {
    const SetupPages::SetupVariable  &Row = *Store.Row;
    SCOPED_TRACE (Emu::Utf8 (Emu::U16 (Row.Name)) + " of form set " + std::to_string (Store.FormSet));
    Emu::Bytes  Old (Row.Size, 0x5A);
    Emu::PutVariable (Emu::U16 (Row.Name), Row.Guid, Emu::kNvBsRt, Old);

    // The standard defaults as the browser loads them.
    std::vector<CHAR16>  Request  = ExactString (ConfigHeader (Row.Guid, Emu::U16 (Row.Name), SetupPages::gModule.Instances[Store.FormSet].FormSetGuid));
    EFI_STRING           Progress = nullptr;
    EFI_STRING           Results  = nullptr;
    ASSERT_EQ (gHiiConfigRouting->ExtractConfig (gHiiConfigRouting, Request.data (), &Progress, &Results), EFI_SUCCESS);
    UINT16      DefaultId = EFI_HII_DEFAULT_CLASS_STANDARD;
    EFI_STRING  Defaults  = nullptr;
    EFI_STATUS  Status    = gHiiConfigRouting->GetAltConfig (gHiiConfigRouting, Results, &Row.Guid, const_cast<CHAR16 *>(Row.Name), nullptr, &DefaultId, &Defaults);
    FreePool (Results);
    if (EFI_ERROR (Status)) {
      continue;   // no question of this varstore has a default
    }

    ++WithDefaults;
    std::u16string  Text = Emu::U16 (Defaults);
    FreePool (Defaults);
    Emu::Bytes  New  = Old;
    UINTN       Size = New.size ();
    std::vector<CHAR16>  Exact = ExactString (Text);
    ASSERT_EQ (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Exact.data (), New.data (), &Size, &Progress), EFI_SUCCESS);
    Sweep (Store, Text, Old, New);
  }

  EXPECT_GT (WithDefaults, 0u) << "no varstore has defaults";
}

} // namespace
} // namespace SetupPagesTests
