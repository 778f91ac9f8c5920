/** @file
  Stored load options. Input mapping: the whole input is the data of
  Boot0001 (non-volatile, boot-service and runtime access, as an operating
  system may write it), and BootOrder lists 0001 then 0003 (no Boot0003).

  Checks: reading Boot0001 succeeds exactly when the validation accepts the
  bytes; a record read writes back (as Boot0002) and reads again to an equal
  record; collecting the boot options keeps 0001 in BootOrder exactly when
  it is well formed, drops the missing 0003, and never changes Boot0001.
**/
#include "FuzzPlatform.h"

#include <Library/BootOptionLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
}

namespace {

using namespace BootOption;

bool
SameRecord (const LoadOption &A, const LoadOption &B)
{
  UINTN  PathSize = GetDevicePathSize (A.FilePath);
  return (A.OptionType == B.OptionType) && (A.Attributes == B.Attributes) &&
         (StrCmp (A.Description, B.Description) == 0) &&
         (PathSize == GetDevicePathSize (B.FilePath)) && (CompareMem (A.FilePath, B.FilePath, PathSize) == 0) &&
         (A.OptionalDataSize == B.OptionalDataSize) &&
         ((A.OptionalDataSize == 0) || (CompareMem (A.OptionalData, B.OptionalData, A.OptionalDataSize) == 0)) &&
         (A.VendorFlags == B.VendorFlags);
}

void
ReadAndRewrite (const Emu::Bytes &Stored)
{
  LoadOption  Read{};
  EFI_STATUS  Status = ReadBootOptionByNumber (1, &Read);
  bool        Valid  = ValidateLoadOptionData (Stored.data (), Stored.size ());
  Fuzz::Check (!EFI_ERROR (Status) == Valid, "the read disagrees with the validation");
  if (EFI_ERROR (Status)) {
    Fuzz::Check (Status == EFI_INVALID_PARAMETER, "a malformed option read as something else than invalid");
    return;
  }

  Fuzz::Check (Read.OptionNumber == 1 && Read.OptionType == LoadOptionType::Boot, "number or type not from the name");
  Fuzz::Check (IsDevicePathValid (Read.FilePath, 0), "the record's path is malformed");

  Read.OptionNumber = 2;
  Status            = WriteLoadOptionVariable (&Read);
  // The store refuses what does not fit (a variable larger than it holds).
  if (!EFI_ERROR (Status)) {
    LoadOption  Again{};
    Fuzz::Check (ReadBootOptionByNumber (2, &Again) == EFI_SUCCESS, "a written option does not read back");
    Fuzz::Check (SameRecord (Read, Again), "the option read back differs from the one written");
    ReleaseLoadOption (&Again);
  }

  ReleaseLoadOption (&Read);
}

void
CollectAndPrune (const Emu::Bytes &Stored)
{
  bool   Valid = ValidateLoadOptionData (Stored.data (), Stored.size ());
  UINTN  Count = 0;
  LoadOption  *Options = CollectBootOptions (&Count);
  Fuzz::Check (Count == (Valid ? 1U : 0U), "collected a malformed option, or lost a valid one");
  if (Options != nullptr) {
    Fuzz::Check (Options[0].OptionNumber == 1, "collected another option than Boot0001");
    ReleaseLoadOptionList (Options, Count);
  }

  auto  Order = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid);
  Emu::Bytes  Expected;
  if (Valid) {
    Expected = { 0x01, 0x00 };
  }

  Fuzz::Check (Order.value_or (Emu::Bytes{}) == Expected, "BootOrder is not pruned to the well-formed options");
  Fuzz::Check (Emu::FindVariable (u"Boot0001", gEfiGlobalVariableGuid) == Stored, "Boot0001 was changed");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  // A variable holds at least one byte.
  if (Size == 0) {
    return 0;
  }

  Emu::Bytes  Stored (Data, Data + Size);
  Fuzz::OnFreshPlatform ([&] {
    Emu::PutVariable (u"Boot0001", gEfiGlobalVariableGuid, kLoadOptionVariableAttributes, Stored);
    Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, kLoadOptionVariableAttributes, { 0x01, 0x00, 0x03, 0x00 });
    ReadAndRewrite (Stored);
    CollectAndPrune (Stored);
  });
  return 0;
}
