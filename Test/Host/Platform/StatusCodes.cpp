/** @file
  The status code protocol: every reported code is recorded for the test.
  ReportStatusCodeLib (DxeReportStatusCodeLib from EDK II) reaches it.
**/
#include "PlatformState.h"

#include <cstring>

namespace Emu::Detail {

// Caller id and data type stay empty when their pointer is null, so a test can tell "not given"
// from a zero value.
void
RecordStatusCode (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                  const EFI_STATUS_CODE_DATA *Data)
{
  StatusCode Code{Type, Value, Instance, std::nullopt, std::nullopt, {}};
  if (CallerId != nullptr) {
    Code.CallerId = *CallerId;
  }
  if (Data != nullptr) {
    Code.DataType = Data->Type;
    // The payload begins HeaderSize bytes into the structure, and Size counts the payload alone:
    // with a 20-byte header and Size 4, bytes 20 to 23 are copied.
    const auto *Raw = reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
    Code.Data.assign (Raw, Raw + Data->Size);
  }
  S ().StatusCodes.push_back (std::move (Code));
}

namespace {

EFI_STATUS EFIAPI
ReportStatusCode (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance, EFI_GUID *CallerId,
                  EFI_STATUS_CODE_DATA *Data)
{
  RecordStatusCode (Type, Value, Instance, CallerId, Data);
  return EFI_SUCCESS;
}

// Static storage, because the protocol is installed by address and has to outlast the handle that
// carries it; it holds no per-test state.
constinit EFI_STATUS_CODE_PROTOCOL mStatusCode = {ReportStatusCode};

} // namespace

void
InitStatusCodes (State &St)
{
  EFI_HANDLE Handle = nullptr;
  InstallOne (&Handle, gEfiStatusCodeRuntimeProtocolGuid, &mStatusCode, false);
  (void)St;
}

} // namespace Emu::Detail

namespace Emu {

const std::vector<StatusCode> &
StatusCodes ()
{
  return Detail::S ().StatusCodes;
}

} // namespace Emu
