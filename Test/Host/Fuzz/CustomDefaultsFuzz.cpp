/** @file
  The custom defaults capture (CaptureCustomDefaults) over a package list in
  EDK II's HII database, with the stand-ins of the forms browser and the
  defaults service (one platform serves every input; the driver's entry is
  not run, so the database holds the input's package list alone: exporting
  the driver's own lists, each with its string package, on every input
  would slow the search a hundredfold, and their IFR is in the seeds).
  Input mapping: a control byte, then the rest as
    bit 0 clear  the IFR of one forms package: the harness makes a package
                 list of it (a 20-byte list header, the forms package header
                 of 4 + size bytes, the input, an end package) and registers
                 it with NewPackageList; the walk reads what the database
                 exports of it;
    bit 0 set    the bytes the database exports for a registered package
                 list, as they are (its ExportPackageLists answers them for
                 that handle: a database passing anything through).
  The browser holds a copy of every varstore the input seems to declare
  (each EFI_IFR_VARSTORE opcode byte followed by a NUL-terminated name
  inside the input): its first bytes, at most 32 (more would only slow the
  search), each its offset plus one.
  Checks, besides no crash, leak or ASSERT: every variable written is the
  transfer variable "<name>_CUSTOM_BS" (boot-service access only) of a
  varstore the input declares, of that varstore's size, holding the browser's copy; the capture is announced
  once when it answers success and never when it answers a failure.
**/
#include "SetupPagesFuzz.h"

#include "CustomDefaults.h"
#include "SetupStandIns.h"

extern "C" {
#include <Library/UefiHiiServicesLib.h>
}

#include <cstring>
#include <vector>

extern "C" UINT8  UefiDriversFormSetBin[];
extern "C" UINT8  AdvancedFormSetBin[];
extern "C" UINT8  SecurityFormSetBin[];
extern "C" UINT8  MainFormSetBin[];

namespace {

using Fuzz::Check;

constexpr EFI_GUID  kListGuid = { 0x5d3c1a70, 0x2b8e, 0x4f61, { 0x9a, 0x27, 0x3e, 0x80, 0x5c, 0x11, 0xd4, 0x6b } };
constexpr UINTN     kMaxBrowserCopy = 32;

/// A varstore the input seems to declare.
struct Candidate {
  EFI_GUID        Guid;
  UINT16          Size;
  std::u16string  Name;
};

std::vector<Candidate>
Candidates (const Emu::Bytes &Bytes)
{
  std::vector<Candidate>  Found;
  for (size_t At = 0; At + 22 < Bytes.size (); ++At) {
    if (Bytes[At] != EFI_IFR_VARSTORE_OP) {
      continue;
    }

    Candidate  Seen{};
    std::memcpy (&Seen.Guid, &Bytes[At + 2], sizeof (EFI_GUID));
    std::memcpy (&Seen.Size, &Bytes[At + 20], sizeof (UINT16));
    size_t  End = At + 22;
    while ((End < Bytes.size ()) && (Bytes[End] != 0)) {
      Seen.Name += static_cast<char16_t>(Bytes[End++]);
    }

    if (End < Bytes.size ()) {
      Found.push_back (Seen);
    }
  }

  return Found;
}

/// The IFR of a form set as VfrCompile emits it (its length, the forms
/// package header, the opcodes).
Emu::Bytes
IfrOf (const UINT8 *Bin)
{
  UINT32  BinSize;
  std::memcpy (&BinSize, Bin, sizeof (BinSize));
  return Emu::Bytes (Bin + 4 + sizeof (EFI_HII_PACKAGE_HEADER), Bin + BinSize);
}

Emu::Bytes
PackageListOf (const Emu::Bytes &Ifr)
{
  UINT32      FormsHeader = static_cast<UINT32>(4 + Ifr.size ()) | (EFI_HII_PACKAGE_FORMS << 24);
  UINT32      EndHeader   = 4 | (EFI_HII_PACKAGE_END << 24);
  UINT32      ListLength  = static_cast<UINT32>(20 + 4 + Ifr.size () + 4);
  Emu::Bytes  List (20 + 4);
  std::memcpy (&List[0], &kListGuid, sizeof (kListGuid));
  std::memcpy (&List[16], &ListLength, sizeof (ListLength));
  std::memcpy (&List[20], &FormsHeader, sizeof (FormsHeader));
  List.insert (List.end (), Ifr.begin (), Ifr.end ());
  List.insert (List.end (), reinterpret_cast<UINT8 *>(&EndHeader), reinterpret_cast<UINT8 *>(&EndHeader) + 4);
  return List;
}

/// The database's export answering the input for one handle.
struct PassThrough {
  static inline EFI_HII_HANDLE                 Handle = nullptr;
  static inline const Emu::Bytes               *Bytes = nullptr;
  static inline EFI_HII_DATABASE_EXPORT_PACKS  Real   = nullptr;

  static EFI_STATUS EFIAPI
  Export (CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Which, UINTN *Size, EFI_HII_PACKAGE_LIST_HEADER *Buffer)
  {
    if (Which != Handle) {
      return Real (This, Which, Size, Buffer);
    }

    if (*Size < Bytes->size ()) {
      *Size = Bytes->size ();
      return EFI_BUFFER_TOO_SMALL;
    }

    std::memcpy (Buffer, Bytes->data (), Bytes->size ());
    *Size = Bytes->size ();
    return EFI_SUCCESS;
  }
};

bool
Declared (const std::vector<Candidate> &Input, const EFI_GUID &Guid, const std::u16string &Name, UINTN Size)
{
  for (const Candidate &Seen : Input) {
    if (Emu::SameGuid (Seen.Guid, Guid) && (Seen.Name == Name) && (Seen.Size == Size)) {
      return true;
    }
  }

  return false;
}

void
CheckCapture (const std::vector<Candidate> &Input, EFI_STATUS Status)
{
  static const std::u16string  kSuffix = u"_CUSTOM_BS";
  const auto                   &Browser = SetupStandIns::Get ().BrowserData;

  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    if (EFI_ERROR (Write.Status)) {
      continue;
    }

    if ((Write.Name.size () < kSuffix.size ()) || (Write.Name.compare (Write.Name.size () - kSuffix.size (), kSuffix.size (), kSuffix) != 0)) {
      Fuzz::Fail (("a variable other than a transfer variable was written: " + Emu::Utf8 (Write.Name)).c_str ());
    }

    Check (Write.Attributes == EFI_VARIABLE_BOOTSERVICE_ACCESS, "a transfer variable with other attributes");
    std::u16string  Name = Write.Name.substr (0, Write.Name.size () - kSuffix.size ());
    Check (Declared (Input, Write.Guid, Name, Write.DataSize), "a transfer variable of no declared varstore or of another size");
    // The browser keeps one copy per name: a varstore of that name under
    // another GUID and of a larger size gets it with zeros after.
    auto  Copy = Browser.find (Name);
    Check ((Copy != Browser.end ()) && (Copy->second.size () <= Write.DataSize), "a transfer variable of no browser copy");
    Emu::Bytes  Expected = Copy->second;
    Expected.resize (Write.DataSize, 0);
    Check (Emu::FindVariable (Write.Name, Write.Guid) == Expected, "a transfer variable that does not hold the browser's copy");
  }

  size_t  Announced = SetupStandIns::Get ().DefaultsCalls.size ();
  Check (EFI_ERROR (Status) ? (Announced == 0) : (Announced == 1), "a capture announced other than once on success, never on failure");
}

void
RunOne (bool Exported, const Emu::Bytes &Rest)
{
  std::vector<Candidate>  Input = Candidates (Rest);
  auto                    &Browser = SetupStandIns::Get ().BrowserData;
  for (const Candidate &Seen : Input) {
    if (Browser.find (Seen.Name) == Browser.end ()) {
      Emu::Bytes  Copy (std::min<size_t>(Seen.Size, kMaxBrowserCopy));
      for (size_t Index = 0; Index < Copy.size (); ++Index) {
        Copy[Index] = static_cast<UINT8>(Index + 1);
      }

      Browser[Seen.Name] = Copy;
    }
  }

  //
  // The registered list: the input's IFR, or the first form set's forms
  // package whose export the input replaces.
  //
  Emu::Bytes      Ifr = Exported ? IfrOf (UefiDriversFormSetBin) : Rest;
  Emu::Bytes      List = PackageListOf (Ifr);
  EFI_HII_HANDLE  Handle = nullptr;
  Check (gHiiDatabase->NewPackageList (gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data ()), nullptr, &Handle) == EFI_SUCCESS,
         "the package list was not registered");
  auto  *Database = const_cast<EFI_HII_DATABASE_PROTOCOL *>(gHiiDatabase);
  if (Exported) {
    PassThrough::Handle = Handle;
    PassThrough::Bytes  = &Rest;
    PassThrough::Real   = Database->ExportPackageLists;
    Database->ExportPackageLists = PassThrough::Export;
  }

  SetupStandIns::Get ().DefaultsCalls.clear ();
  EFI_STATUS  Status = SetupPages::CaptureCustomDefaults ();
  if (Exported) {
    Database->ExportPackageLists = PassThrough::Real;
  }

  CheckCapture (Input, Status);
  Check (gHiiDatabase->RemovePackageList (gHiiDatabase, Handle) == EFI_SUCCESS, "the package list was not removed");
  for (const Emu::VariableWrite &Write : Emu::VariableWrites ()) {
    Emu::RemoveVariable (Write.Name, Write.Guid);
  }
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  //
  // The IFR of each built form set, and EDK II's export of a package list
  // holding only that forms package.
  //
  Fuzz::MakeSeedsIfAsked ([] {
    Fuzz::OnFreshPlatform ([] {
      static UINT8 *const  kForms[] = { UefiDriversFormSetBin, AdvancedFormSetBin, SecurityFormSetBin, MainFormSetBin };
      for (UINTN FormSet = 0; FormSet < SetupPages::kFormSetCount; ++FormSet) {
        Emu::Bytes  Ifr = IfrOf (kForms[FormSet]);
        Emu::Bytes  Seed{ 0 };
        Seed.insert (Seed.end (), Ifr.begin (), Ifr.end ());
        Fuzz::WriteSeed (std::string ("ifr-") + Fuzz::Setup::kFormSetNames[FormSet], Seed);

        Emu::Bytes      List   = PackageListOf (Ifr);
        EFI_HII_HANDLE  Handle = nullptr;
        Check (gHiiDatabase->NewPackageList (gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data ()), nullptr, &Handle) == EFI_SUCCESS,
               "a form set's package list was not registered");
        UINTN       Size = 0;
        Check (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, nullptr) == EFI_BUFFER_TOO_SMALL, "no export size");
        Emu::Bytes  Exported (Size);
        Check (gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data ())) == EFI_SUCCESS,
               "no export");
        Seed = { 1 };
        Seed.insert (Seed.end (), Exported.begin (), Exported.end ());
        Fuzz::WriteSeed (std::string ("export-") + Fuzz::Setup::kFormSetNames[FormSet], Seed);
        gHiiDatabase->RemovePackageList (gHiiDatabase, Handle);
      }
    }, Fuzz::Setup::InstallStandIns);
  });
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  bool         Exported = (In.Byte () & 1) != 0;
  Emu::Bytes   Rest     = In.Rest ();

  Fuzz::OnSharedPlatform ([&] {
    Fuzz::Setup::RestoreStartState ();
    RunOne (Exported, Rest);
  }, [] {}, Fuzz::Setup::InstallStandIns);
  return 0;
}
