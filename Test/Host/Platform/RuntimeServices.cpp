/** @file
  Runtime services other than variables: a clock on the virtual time,
  ResetSystem recorded (it returns to the caller on the host), monotonic
  count, and the services the host cannot offer.
**/
#include "PlatformState.h"

#include <cstring>

namespace Emu::Detail {

namespace {

// The time of day is the base plus the virtual clock, which counts units of 100 ns, so tests move
// it by advancing Now and not by waiting. With a base of 08:00:00 and Now at 36,000,000,000 the
// result is 09:00:00. Date, nanosecond and time zone fields come unchanged from the base.
EFI_STATUS EFIAPI
RtGetTime (EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities)
{
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  State &St = S ();
  *Time = St.TimeBase;
  // Seconds of virtual time on top of the base, within the day.
  UINT64 Seconds = St.Now / 10000000ULL + Time->Hour * 3600ULL + Time->Minute * 60ULL + Time->Second;
  // The remainder keeps the hour below 24: 17 hours after 08:00:00 is 90,000 seconds, which leaves
  // 3,600 and reads 01:00:00.
  Seconds %= 86400ULL;
  Time->Hour   = static_cast<UINT8>(Seconds / 3600);
  Time->Minute = static_cast<UINT8>((Seconds / 60) % 60);
  Time->Second = static_cast<UINT8>(Seconds % 60);
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy   = 50000000;
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RtSetTime (EFI_TIME *Time)
{
  if (Time == nullptr || Time->Month < 1 || Time->Month > 12 || Time->Day < 1 || Time->Day > 31 || Time->Hour > 23 ||
      Time->Minute > 59 || Time->Second > 59) {
    return EFI_INVALID_PARAMETER;
  }
  // Stored only after the range checks, so a rejected time leaves the earlier base in force.
  S ().TimeBase = *Time;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RtGetWakeupTime (BOOLEAN *, BOOLEAN *, EFI_TIME *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RtSetWakeupTime (BOOLEAN, EFI_TIME *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RtSetVirtualAddressMap (UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RtConvertPointer (UINTN, VOID **)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RtGetNextHighMonotonicCount (UINT32 *HighCount)
{
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  State &St = S ();
  // Steps the high half and clears the low one, so the new count exceeds the one before it:
  // 0x0000000100000005 becomes 0x0000000200000000.
  St.MonotonicCount = ((St.MonotonicCount >> 32) + 1) << 32;
  *HighCount        = static_cast<UINT32>(St.MonotonicCount >> 32);
  return EFI_SUCCESS;
}

VOID EFIAPI
RtResetSystem (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData)
{
  // The record gets its own copy, because it is read after the call, when the caller's buffer may
  // be gone. A null pointer or a zero size leaves the copy empty.
  Bytes Data;
  if (ResetData != nullptr && DataSize > 0) {
    auto *Raw = static_cast<const UINT8 *>(ResetData);
    Data.assign (Raw, Raw + DataSize);
  }
  S ().ResetCalls.push_back (ResetCall{ResetType, ResetStatus, Data});
}

EFI_STATUS EFIAPI
RtUpdateCapsule (EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RtQueryCapsuleCapabilities (EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *)
{
  return EFI_UNSUPPORTED;
}

} // namespace

// Fills in the services defined here; the variable services are left untouched. Setting the base
// here gives each new platform the same starting clock, 08:00:00, whatever an earlier test passed
// to SetTime.
void
InitRuntimeServices (State &St)
{
  auto &Rt = St.RuntimeServices;
  Rt.GetTime                   = RtGetTime;
  Rt.SetTime                   = RtSetTime;
  Rt.GetWakeupTime             = RtGetWakeupTime;
  Rt.SetWakeupTime             = RtSetWakeupTime;
  Rt.SetVirtualAddressMap      = RtSetVirtualAddressMap;
  Rt.ConvertPointer            = RtConvertPointer;
  Rt.GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  Rt.ResetSystem               = RtResetSystem;
  Rt.UpdateCapsule             = RtUpdateCapsule;
  Rt.QueryCapsuleCapabilities  = RtQueryCapsuleCapabilities;
  St.TimeBase = EFI_TIME{2026, 1, 1, 8, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
}

} // namespace Emu::Detail

namespace Emu {

// Refers to the platform's own list, so later resets appear in it and may move its elements.
const std::vector<ResetCall> &
Resets ()
{
  return Detail::S ().ResetCalls;
}

} // namespace Emu
