/** @file
  Whole ExtractConfig and RouteConfig of the setup pages driver, with EDK
  II's HII database holding the form sets of the firmware build and every
  catalogued variable stored (Fuzz::Setup::StartDriver; one started driver
  serves every input, its variables and the stand-ins' records put back
  before each). Input mapping,
  front to back:
    control byte  bits 0-1  the form set whose configuration access is
                            called (registration order);
                  bit 2     RouteConfig (else ExtractConfig);
                  bit 3     the text is UTF-16LE (else one byte a character);
                  bit 4     the text follows the <ConfigHdr> that EDK II's
                            HiiConstructConfigHdr makes for the catalogued
                            variable the next byte picks (row modulo the
                            catalogue) and the chosen form set's handle;
    the rest      the text, up to its first NUL or the input's end, in an
                  allocation of exactly its size.
  The driver's protocol is called directly, as EDK II's configuration
  routing does once a string's PATH matched the form set's device path: the
  routing's own PATH decoder (HiiDatabaseDxe, EDK II 2022.11) walks the
  decoded nodes by their length fields past its buffer, so fuzzed PATHs
  would only find that.
  Checks, besides no crash, leak or ASSERT:
    - every variable written is a catalogued varstore of a form set, never
      FactoryConfigFlags, whose "GUID=...&NAME=..." starts the string, and
      written with its size;
    - a call that fails writes no variable, sends no
      manufacturing data, answers no Results, and leaves Progress inside
      the string;
    - an ExtractConfig answer routed back unchanged writes and sends
      nothing.
**/
#include "SetupPagesFuzz.h"

#include "SetupStandIns.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include <vector>

namespace {

using Fuzz::Check;

constexpr UINT8  kRoute      = 1u << 2;
constexpr UINT8  kUtf16      = 1u << 3;
constexpr UINT8  kCatalogued = 1u << 4;

std::u16string
Text (const Emu::Bytes &Bytes, bool Utf16)
{
  std::u16string  Chars;
  if (Utf16) {
    for (size_t Index = 0; Index + 1 < Bytes.size (); Index += 2) {
      Chars += static_cast<char16_t>(Bytes[Index] | (Bytes[Index + 1] << 8));
    }
  } else {
    Chars.assign (Bytes.begin (), Bytes.end ());
  }

  return Chars.c_str ();
}

std::u16string
Hex (size_t Value)
{
  std::u16string  Digits;
  do {
    Digits.insert (Digits.begin (), u"0123456789abcdef"[Value % 16]);
    Value /= 16;
  } while (Value != 0);

  return Digits;
}

char16_t
Lower (char16_t Char)
{
  return ((Char >= u'A') && (Char <= u'Z')) ? static_cast<char16_t>(Char + (u'a' - u'A')) : Char;
}

/// TRUE when Text holds the header Element (case-insensitively) at At,
/// followed by '&' or the end.
bool
HoldsAt (const std::u16string &Text, size_t At, const std::u16string &Element)
{
  if (Text.size () - At < Element.size ()) {
    return false;
  }

  for (size_t Index = 0; Index < Element.size (); ++Index) {
    if (Lower (Text[At + Index]) != Lower (Element[Index])) {
      return false;
    }
  }

  return (At + Element.size () == Text.size ()) || (Text[At + Element.size ()] == u'&');
}

/// "GUID=...&NAME=..." of a variable (the header without its PATH).
std::u16string
GuidAndName (const EFI_GUID &Guid, const std::u16string &Name)
{
  std::u16string  Header = Fuzz::Setup::ConfigHeaderOf (Guid, Name, 0);
  return Header.substr (0, Header.find (u"&PATH="));
}

/// TRUE when a form set declares the varstore.
bool
DeclaredByAFormSet (const EFI_GUID &Guid, const std::u16string &Name)
{
  for (UINTN FormSet = 0; FormSet < SetupPages::kFormSetCount; ++FormSet) {
    for (const Fuzz::Setup::DeclaredVarStore &VarStore : Fuzz::Setup::DeclaredVarStores (FormSet)) {
      if (Emu::SameGuid (VarStore.Guid, Guid) && (VarStore.Name == Name)) {
        return true;
      }
    }
  }

  return false;
}

void
CheckWrites (const std::u16string &Config)
{
  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    if (EFI_ERROR (Write.Status)) {
      continue;
    }

    const SetupPages::SetupVariable  *Row = SetupPages::FindSetupVariable (reinterpret_cast<const CHAR16 *>(Write.Name.c_str ()), Write.Guid);
    Check (Row != nullptr, "a variable outside the catalogue was written");
    Check (Row != &SetupPages::Catalogued (SetupPages::SetupVariableId::FactoryConfigFlags), "FactoryConfigFlags was written");
    Check (DeclaredByAFormSet (Write.Guid, Write.Name), "a variable no form set declares was written");
    Check (Write.DataSize == Row->Size, "a varstore was written with another size");
    Check (HoldsAt (Config, 0, GuidAndName (Write.Guid, Write.Name)), "a variable the string does not name was written");
  }
}

void
CheckNothingStored (const char *What)
{
  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    Check (EFI_ERROR (Write.Status), What);
  }

  Check (SetupStandIns::Get ().SmmMessages.empty (), What);
}

void
RunOne (UINT8 Control, const std::u16string &Chars)
{
  UINTN                                 FormSet = Control & 3;
  const EFI_HII_CONFIG_ACCESS_PROTOCOL  *This   = Fuzz::Setup::ConfigAccessOf (FormSet);
  std::vector<CHAR16>                   String (Chars.begin (), Chars.end ());
  String.push_back (0);
  String.shrink_to_fit ();
  CHAR16      *Start    = String.data ();
  EFI_STRING  Progress  = nullptr;
  EFI_STRING  Results   = nullptr;
  EFI_STATUS  Status    = (Control & kRoute) ? SetupPages::RouteConfig (This, Start, &Progress)
                                             : SetupPages::ExtractConfig (This, Start, &Progress, &Results);

  CheckWrites (Chars);
  Check ((Progress >= Start) && (Progress <= Start + Chars.size ()), "Progress outside the string");
  if (EFI_ERROR (Status)) {
    Check (Results == nullptr, "a failed ExtractConfig answered Results");
    CheckNothingStored ("a failed call stored data");
    return;
  }

  if (Results == nullptr) {
    Check ((Control & kRoute) != 0, "ExtractConfig succeeded without Results");
    return;
  }

  //
  // The answer routed back unchanged.
  //
  Emu::ClearVariableWrites ();
  SetupStandIns::Get ().SmmMessages.clear ();
  std::u16string  Answer = Emu::U16 (Results);
  EFI_STRING      Back   = nullptr;
  SetupPages::RouteConfig (This, Results, &Back);
  Check ((Back >= Results) && (Back <= Results + Answer.size ()), "Progress outside a routed-back answer");
  //
  // The answer need not route back: EDK II's BlockToConfig copies into it
  // whatever the request held around its blocks (a WIDTH that is no number,
  // an unknown element), which its ConfigToBlock then refuses.
  //
  CheckNothingStored ("an ExtractConfig answer routed back stored data");
  FreePool (Results);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  //
  // For each varstore a form set declares: the bare header, a one-byte
  // block request, and the ConfigResp of its stored bytes that EDK II's
  // BlockToConfig makes.
  //
  Fuzz::MakeSeedsIfAsked ([] {
    Fuzz::OnFreshPlatform ([] {
      Fuzz::Setup::StartDriver ();
      auto  Seed = [] (const std::string &Name, UINT8 Control, const std::u16string &Text) {
        Emu::Bytes  Bytes{ Control };
        Bytes.insert (Bytes.end (), Text.begin (), Text.end ());   // one byte a character
        Fuzz::WriteSeed (Name, Bytes);
      };
      for (UINT8 FormSet = 0; FormSet < SetupPages::kFormSetCount; ++FormSet) {
        for (const Fuzz::Setup::DeclaredVarStore &VarStore : Fuzz::Setup::DeclaredVarStores (FormSet)) {
          std::string     Name = std::string (Fuzz::Setup::kFormSetNames[FormSet]) + "-" + std::string (VarStore.Name.begin (), VarStore.Name.end ());
          std::u16string  Header = Fuzz::Setup::ConfigHeaderOf (VarStore.Guid, VarStore.Name, FormSet);
          auto            Stored = Emu::FindVariable (VarStore.Name, VarStore.Guid);
          Check (Stored.has_value (), "a declared varstore is not catalogued");
          Seed (Name + "-header", FormSet, Header);
          Seed (Name + "-byte", FormSet, Header + u"&OFFSET=0&WIDTH=1");

          std::u16string  Request = Header + u"&OFFSET=0&WIDTH=" + Hex (Stored->size ());
          EFI_STRING      Config   = nullptr;
          EFI_STRING      Progress = nullptr;
          std::vector<CHAR16>  Exact (Request.begin (), Request.end ());
          Exact.push_back (0);
          Check (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Exact.data (), Stored->data (), Stored->size (), &Config, &Progress) == EFI_SUCCESS,
                 "BlockToConfig refused a whole-variable request");
          Seed (Name + "-resp", FormSet | kRoute, Emu::U16 (Config));
          FreePool (Config);
        }
      }
    }, Fuzz::Setup::InstallStandIns);
  });
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  UINT8        Control = In.Byte ();
  UINT8        Row     = (Control & kCatalogued) ? In.Byte () : 0;
  Emu::Bytes   Rest    = In.Rest ();

  Fuzz::Setup::OnStartedDriver ([&] {
    std::u16string  Chars = Text (Rest, (Control & kUtf16) != 0);
    if (Control & kCatalogued) {
      const SetupPages::SetupVariable  &Variable = SetupPages::kSetupVariables[Row % static_cast<UINTN>(SetupPages::SetupVariableId::Count)];
      Chars = Fuzz::Setup::ConfigHeaderOf (Variable.Guid, Emu::U16 (Variable.Name), Control & 3) + Chars;
    }

    RunOne (Control, Chars);
  });
  return 0;
}
