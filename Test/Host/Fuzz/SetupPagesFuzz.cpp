/** @file
  The setup pages driver started for a harness (see SetupPagesFuzz.h).
**/
#include "SetupPagesFuzz.h"

#include "SetupStandIns.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <cstring>
#include <map>
#include <optional>

// Runs the setup pages driver once per platform and then gives each input the same starting state.
// StartDriver stores the catalogued variables, calls the driver entry and takes a snapshot into
// gStarted, which RestoreStartState writes back; OnStartedDriver ties the two together. The
// remaining functions read the varstores out of the compiled form packages and reach into the
// driver's module instances, which they index by form set.
extern "C" EFI_STATUS EFIAPI SetupPagesDxeEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
extern "C" UINT8  UefiDriversFormSetBin[];
extern "C" UINT8  AdvancedFormSetBin[];
extern "C" UINT8  SecurityFormSetBin[];
extern "C" UINT8  MainFormSetBin[];

namespace Fuzz::Setup {
namespace {

// Data without a value means the variable did not exist once the entry had run; restoring it then
// means removing it.
struct StoredVariable {
  std::u16string             Name;
  EFI_GUID                   Guid;
  UINT32                     Attributes;
  std::optional<Emu::Bytes>  Data;
};

/// The state the driver entry left (StartDriver).
struct StartState {
  std::vector<StoredVariable>           Variables;
  std::map<std::u16string, Emu::Bytes>  BrowserData;
};

// Empty until StartDriver fills it. RestoreStartState then puts back no variable and only clears
// the browser data and the logs.
StartState  gStarted;

} // namespace

void
InstallStandIns ()
{
  SetupStandIns::Reset ();
  SetupStandIns::InstallQuestionRegistry ();
  SetupStandIns::InstallSettingsDefaults ();
  SetupStandIns::InstallSetupExit ();
  SetupStandIns::InstallSecurityState ();
  SetupStandIns::InstallPlatformInfo ();
  SetupStandIns::InstallSmmCommunication ();
  SetupStandIns::InstallFormBrowser ();
}

void
StartDriver ()
{
  UINT8  Row = 0;
  for (const SetupPages::SetupVariable &Variable : SetupPages::kSetupVariables) {
    Emu::Bytes  Data (Variable.Size);
    for (size_t Offset = 0; Offset < Data.size (); ++Offset) {
      // The sum wraps at a byte: row 3, offset 254 gives 257, stored as 1.
      Data[Offset] = static_cast<UINT8>(Row + Offset);
    }

    Emu::PutVariable (Emu::U16 (Variable.Name), Variable.Guid, Emu::kNvBsRt, Data);
    ++Row;
  }

  Check (SetupPagesDxeEntry (Emu::ModuleImageHandle (), Emu::SystemTable ()) == EFI_SUCCESS, "the driver entry failed");
  Emu::KeepAllocations ();

  gStarted.Variables.clear ();
  for (const SetupPages::SetupVariable &Variable : SetupPages::kSetupVariables) {
    StoredVariable  Stored{ Emu::U16 (Variable.Name), Variable.Guid, 0, {} };
    // Read back rather than taken from Data above, because the entry may have changed or removed
    // the variable.
    Stored.Data = Emu::FindVariable (Stored.Name, Stored.Guid, &Stored.Attributes);
    gStarted.Variables.push_back (Stored);
  }

  gStarted.BrowserData = SetupStandIns::Get ().BrowserData;
  // Drops the writes and SMM messages logged during the start, so the first input begins like
  // later ones.
  RestoreStartState ();
}

void
RestoreStartState ()
{
  for (const StoredVariable &Stored : gStarted.Variables) {
    if (Stored.Data.has_value ()) {
      Emu::PutVariable (Stored.Name, Stored.Guid, Stored.Attributes, *Stored.Data);
    } else {
      Emu::RemoveVariable (Stored.Name, Stored.Guid);
    }
  }

  SetupStandIns::Get ().BrowserData = gStarted.BrowserData;
  SetupStandIns::Get ().BrowserWrites.clear ();
  SetupStandIns::Get ().SmmMessages.clear ();
  // Comes last, so that any write logged by the loop above is dropped as well.
  Emu::ClearVariableWrites ();
}

void
OnStartedDriver (const std::function<void ()> &Body)
{
  OnSharedPlatform ([&] {
    RestoreStartState ();
    Body ();
  }, StartDriver, InstallStandIns);
}

std::vector<DeclaredVarStore>
DeclaredVarStores (UINTN Index)
{
  // Must keep the order of kFormSetNames. Index is not checked here, so callers pass one below
  // kFormSetCount.
  static UINT8 *const  kForms[] = { UefiDriversFormSetBin, AdvancedFormSetBin, SecurityFormSetBin, MainFormSetBin };
  const UINT8          *Bin     = kForms[Index];
  UINT32               BinSize;
  std::memcpy (&BinSize, Bin, sizeof (BinSize));   // VfrCompile's array: its length, then the package

  std::vector<DeclaredVarStore>  Found;
  for (UINTN Offset = 4 + sizeof (EFI_HII_PACKAGE_HEADER); Offset + 2 <= BinSize;) {
    const UINT8  *Opcode = Bin + Offset;
    // The low seven bits are the opcode's length and the top bit is its scope flag: 0x8E is 14
    // bytes. A length of 0 would keep the loop at the same offset, hence the check.
    UINTN        Length  = Opcode[1] & 0x7F;
    Check (Length >= 2, "a compiled form package with an opcode shorter than its header");
    if (Opcode[0] == EFI_IFR_VARSTORE_OP) {
      DeclaredVarStore  VarStore;
      std::memcpy (&VarStore.Guid, Opcode + OFFSET_OF (EFI_IFR_VARSTORE, Guid), sizeof (EFI_GUID));
      // The IFR name is NUL-terminated ASCII, widened here one character at a time.
      for (const UINT8 *Char = Opcode + OFFSET_OF (EFI_IFR_VARSTORE, Name); *Char != 0; ++Char) {
        VarStore.Name += static_cast<char16_t>(*Char);
      }

      Found.push_back (VarStore);
    }

    Offset += Length;
  }

  return Found;
}

const EFI_HII_CONFIG_ACCESS_PROTOCOL *
ConfigAccessOf (UINTN Index)
{
  return &SetupPages::gModule.Instances[Index].ConfigAccess;
}

std::u16string
ConfigHeaderOf (const EFI_GUID &Guid, const std::u16string &Name, UINTN FormSet)
{
  std::u16string  Terminated = Name;
  EFI_STRING      Header     = HiiConstructConfigHdr (&Guid, reinterpret_cast<const CHAR16 *>(Terminated.c_str ()),
                                                      SetupPages::gModule.Instances[FormSet].DriverHandle);
  Check (Header != nullptr, "HiiConstructConfigHdr made no header");
  std::u16string  Text = Emu::U16 (Header);
  // The header is a pool allocation owned by the caller; Text already holds its own copy.
  FreePool (Header);
  return Text;
}

} // namespace Fuzz::Setup
