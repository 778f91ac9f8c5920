/** @file
  Remote boot requests: the ASF boot options record the ME's ASF interface
  hands out, carried out over the platform boot order records and the boot
  options they name. Input mapping, front to back: the 13-byte record; a
  16-bit word whose bit n is the answer of the remote-management request
  interface's query n; QZ_UefiBootOrder and QZ_LegacyBootOrder (104 bytes
  each, stored as given, absent when the input ends before them); then
  Boot#### options, each a 16-bit number, a 16-bit size and that many bytes
  (stored as given; BootOrder lists the numbers in input order). An 8042
  that is always ready takes the Space key of CD/DVD and storage
  redirection boots; no device is present, so every boot attempt returns.

  Checks: a request is pending exactly when the record's first byte says
  boot options are present, and without one nothing is attempted (no image
  loaded); the request changes no Boot#### and not QZ_LegacyBootOrder;
  BootOrder only loses numbers whose Boot#### is missing or does not parse
  (collecting the options drops those), keeping the order of the rest, and
  the numbers QZ_UefiBootOrder lists lose only those; nothing leaks.
**/
#include "FuzzPlatform.h"

#include <BootOrderChecks.h>

#include "ModuleState.h"
#include "RemoteBootRequests.h"
#include "RemoteRequests.h"

#include <Guid/QzBootSettings.h>
#include <Library/BootOptionLib.h>
#include <Protocol/AsfBootOptions.h>
#include <Protocol/RemoteManagementRequest.h>

extern "C" {
#include <Guid/GlobalVariable.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

QZ_ASF_BOOT_OPTIONS  gRecord;
uint16_t             gAnswers;

EFI_STATUS EFIAPI
GetBootOptions (QZ_ASF_BOOT_OPTIONS_PROTOCOL *, QZ_ASF_BOOT_OPTIONS **Record)
{
  *Record = &gRecord;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Unused (QZ_ASF_BOOT_OPTIONS_PROTOCOL *)
{
  return EFI_UNSUPPORTED;
}

/// Query n answers bit n of the input's word.
template <unsigned N>
EFI_STATUS EFIAPI
Answer (QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL *, BOOLEAN *Result)
{
  *Result = (gAnswers >> N) & 1;
  return EFI_SUCCESS;
}

template <unsigned... N>
QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL
MakeRequestInterface (std::integer_sequence<unsigned, N...>)
{
  return { { Answer<N>... } };
}

using Emu::Devices::BootVariableName;

/// BootOrder as it must read after a request: without the numbers whose
/// Boot#### is missing or does not parse.
std::vector<UINT16>
ReadableBootOrder (const std::vector<UINT16> &Order)
{
  std::vector<UINT16>  Readable;
  for (uint16_t Number : Order) {
    auto  Data = Emu::FindVariable (BootVariableName (Number), gEfiGlobalVariableGuid);
    if (Data && BootOption::ValidateLoadOptionData (Data->data (), Data->size ())) {
      Readable.push_back (Number);
    }
  }

  return Readable;
}

/// The variables a remote request must leave as they are.
std::vector<std::pair<std::u16string, Emu::Bytes>>
GuardedVariables ()
{
  std::vector<std::pair<std::u16string, Emu::Bytes>>  Values;
  for (const auto &Name : Emu::VariableNames (gEfiGlobalVariableGuid)) {
    if ((Name.size () == 8) && (Name.rfind (u"Boot", 0) == 0) && (Name != u"BootNext") && (Name != u"BootOrder")) {
      Values.push_back ({ Name, *Emu::FindVariable (Name, gEfiGlobalVariableGuid) });
    }
  }

  if (auto Value = Emu::FindVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid)) {
    Values.push_back ({ u"QZ_LegacyBootOrder", *Value });
  }

  return Values;
}

/// The numbers QZ_UefiBootOrder lists (entries 0 to its count, at most 25),
/// without those of Dropped.
std::vector<UINT16>
UefiListNumbers (const std::vector<UINT16> &Dropped = {})
{
  std::vector<UINT16>  Numbers;
  auto                 Value = Emu::FindVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid);
  if (!Value || (Value->size () < 104)) {
    return Numbers;
  }

  size_t  Count = std::min<size_t> ((*Value)[0] | ((*Value)[1] << 8), 25);
  for (size_t Entry = 0; Entry < Count; ++Entry) {
    UINT16  Number = static_cast<UINT16>((*Value)[27 + 2 * Entry] | ((*Value)[28 + 2 * Entry] << 8));
    if (std::find (Dropped.begin (), Dropped.end (), Number) == Dropped.end ()) {
      Numbers.push_back (Number);
    }
  }

  return Numbers;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input  In (Data, Size);
  gRecord  = In.Struct<QZ_ASF_BOOT_OPTIONS>();
  gAnswers = In.U16 ();
  Emu::Bytes  UefiOrder   = In.Bytes (104);
  Emu::Bytes  LegacyOrder = In.Bytes (104);
  auto  Options = Fuzz::NumberedRecords (In);

  static QZ_ASF_BOOT_OPTIONS_PROTOCOL           Asf       = { Unused, Unused, Unused, GetBootOptions };
  static QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  Requests  =
    MakeRequestInterface (std::make_integer_sequence<unsigned, QZ_REMOTE_REQUEST_QUERY_COUNT>{});

  Fuzz::OnFreshPlatform ([&] {
    Emu::MapPorts (0x60, 1, Emu::IoDevice{ [](UINT64, unsigned) -> UINT64 { return 0; }, [](UINT64, unsigned, UINT64) {} });
    Emu::MapPorts (0x64, 1, Emu::IoDevice{ [](UINT64, unsigned) -> UINT64 { return 0; }, [](UINT64, unsigned, UINT64) {} });
    if (UefiOrder.size () == 104) {
      Emu::PutVariable (u"QZ_UefiBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, UefiOrder);
    }

    if (LegacyOrder.size () == 104) {
      Emu::PutVariable (u"QZ_LegacyBootOrder", gQzPlatformVariableGuid, Emu::kNvBsRt, LegacyOrder);
    }

    Emu::Bytes  Order;
    for (const auto &[Number, Bytes] : Options) {
      Emu::PutVariable (BootVariableName (Number), gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes);
      Order.push_back (static_cast<uint8_t>(Number));
      Order.push_back (static_cast<uint8_t>(Number >> 8));
    }

    if (!Order.empty ()) {
      Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Order);
    }

    Emu::InstallProtocol (gQzAsfBootOptionsProtocolGuid, &Asf);
    Emu::InstallProtocol (gQzRemoteManagementRequestProtocolGuid, &Requests);
    auto  Before = GuardedVariables ();
    auto  Listed = Emu::Devices::StoredBootOrder ();
    auto  Unreadable = Listed;
    for (UINT16 Number : ReadableBootOrder (Listed)) {
      Unreadable.erase (std::find (Unreadable.begin (), Unreadable.end (), Number));
    }

    auto  UefiList = UefiListNumbers (Unreadable);

    BootPolicy::RunBindingStep ();
    bool  Pending = BootPolicy::RemoteBootPending () ? true : false;
    Fuzz::Check (Pending == (gRecord.SubCommand == QZ_ASF_BOOT_OPTIONS_PRESENT), "pending without boot options, or not with them");
    EFI_STATUS  Status = BootPolicy::CarryOutRemoteBootRequest ();
    if (!Pending) {
      Fuzz::Check (Status == EFI_NOT_FOUND, "a request carried out while none is pending");
      Fuzz::Check (Emu::ImageStarts ().empty (), "an image started without a request");
    }

    Fuzz::Check (GuardedVariables () == Before, "a remote boot changed a boot option or the legacy boot order");
    Fuzz::Check (UefiListNumbers (Unreadable) == UefiList, "a remote boot took a readable option out of QZ_UefiBootOrder");
    auto  After = Emu::Devices::StoredBootOrder ();
    Fuzz::Check ((After == Listed) || (After == ReadableBootOrder (Listed)), "a remote boot took a readable option out of BootOrder");

    // The settings cache is the driver's for the whole boot: emptied (by
    // reloading it without the variables) before the leak check.
    for (const char16_t *Name : { u"QZ_UefiBootOrder", u"QZ_LegacyBootOrder", u"QZ_BootOptions" }) {
      Emu::RemoveVariable (Name, gQzPlatformVariableGuid);
    }

    BootOption::LoadBootSettingsCache (TRUE);
    BootOption::LoadBootSettingsCache (FALSE);
    BootPolicy::gModule.AsfRecord        = nullptr;
    BootPolicy::gModule.RequestInterface = nullptr;
  });
  return 0;
}
