/** @file
  Stand-in of the platform services the setup pages call, for OVMF: the
  setup question registry, settings defaults, setup exit, security state and
  platform information. Not product code.

  Behaviour by scenario variable "SetupScenario" (StandInScenario.h):
    save-exit     SaveChangesAndExit answers TRUE
    orom-restart  ConfirmOptionRomRestart answers TRUE
    state=<n>     GetSecurityState answers n (default 1)
  Every settings defaults call appends its member index to the volatile
  variable "SetupDefaultsLog" under the scenario GUID.
**/

#include <Library/CxxSupportLib.h>
#include "../Include/StandInScenario.h"

extern "C" {
#include <Protocol/SetupQuestionRegistry.h>
#include <Protocol/SettingsDefaults.h>
#include <Protocol/SetupExit.h>
#include <Protocol/SecurityState.h>
#include <Protocol/PlatformInfo.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
}

namespace SetupServicesStandIn {
namespace {

// Fixed table size, so registering never allocates; once 128 entries are held, further
// registrations are refused.
constexpr UINTN  kMaxHandlers = 128;

// The id and handler together identify an entry. One id may have several handlers, and repeated
// pairs are stored again rather than rejected.
struct Registration {
  UINT64                     QuestionId;
  QZ_SETUP_QUESTION_HANDLER  Handler;
};

// Handlers[0..Count-1] are in use, in registration order. Cursor is how many matches the next
// GetQuestionHandler call skips; all ids share it, so a caller reads one id through to EFI_SUCCESS
// before asking for another.
struct State {
  Registration  Handlers[kMaxHandlers];
  UINTN         Count;
  UINTN         Cursor;
};

constinit State  gState{};

EFI_STATUS EFIAPI
RegisterQuestionHandler (UINT64 QuestionId, QZ_SETUP_QUESTION_HANDLER Handler)
{
  // A null handler and a full table give the same status.
  if ((Handler == nullptr) || (gState.Count == kMaxHandlers)) {
    return EFI_OUT_OF_RESOURCES;
  }

  gState.Handlers[gState.Count++] = { QuestionId, Handler };
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UnregisterQuestionHandler (UINT64 QuestionId, QZ_SETUP_QUESTION_HANDLER Handler)
{
  for (UINTN Index = 0; Index < gState.Count; ++Index) {
    if ((gState.Handlers[Index].QuestionId == QuestionId) && (gState.Handlers[Index].Handler == Handler)) {
      // Closes the gap so the entries stay contiguous and in order: with Count 5 and Index 1,
      // three records move down. Removing the last entry copies zero bytes.
      CopyMem (&gState.Handlers[Index], &gState.Handlers[Index + 1], (gState.Count - Index - 1) * sizeof (Registration));
      --gState.Count;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

/// Hands out the handlers of an id one per call, EFI_VOLUME_FULL while more follow.
EFI_STATUS EFIAPI
GetQuestionHandler (UINT16 QuestionId, QZ_SETUP_QUESTION_HANDLER *Handler)
{
  UINTN  Seen = 0;

  for (UINTN Index = 0; Index < gState.Count; ++Index) {
    if (gState.Handlers[Index].QuestionId != QuestionId) {
      continue;
    }

    // With handlers A and B on one id, the first call returns A with EFI_VOLUME_FULL and leaves
    // Cursor at 1; the second skips A, returns B with EFI_SUCCESS and rewinds to 0.
    if (Seen++ < gState.Cursor) {
      continue;
    }

    *Handler = gState.Handlers[Index].Handler;
    // Looks ahead for another match, so that the last handler is already reported with EFI_SUCCESS
    // and no extra call is needed.
    for (UINTN Next = Index + 1; Next < gState.Count; ++Next) {
      if (gState.Handlers[Next].QuestionId == QuestionId) {
        ++gState.Cursor;
        return EFI_VOLUME_FULL;
      }
    }

    gState.Cursor = 0;
    return EFI_SUCCESS;
  }

  // Rewinds here too, or a leftover position would make the next lookup skip handlers. *Handler is
  // left untouched.
  gState.Cursor = 0;
  return EFI_NOT_FOUND;
}

constinit QZ_SETUP_QUESTION_REGISTRY_PROTOCOL  gRegistry = {
  RegisterQuestionHandler, UnregisterQuestionHandler, GetQuestionHandler
};

VOID
LogDefaultsCall (UINT8 Member)
{
  UINT8  Log[64];
  // Holds back one byte for the append below. A stored log of 64 bytes no longer fits, the read
  // fails, and the log starts again with one entry.
  UINTN  Size = sizeof (Log) - 1;

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"SetupDefaultsLog"_s), &gQzStandInScenarioGuid, nullptr, &Size, Log))) {
    Size = 0;
  }

  Log[Size++] = Member;
  // Replaces the whole variable, hence the read before it.
  gRT->SetVariable (
         const_cast<CHAR16 *>(u"SetupDefaultsLog"_s),
         &gQzStandInScenarioGuid,
         EFI_VARIABLE_BOOTSERVICE_ACCESS,
         Size,
         Log
         );
}

// The position in this list is the index logged, as a raw byte and not a digit character. The
// request is ignored.
constinit QZ_SETTINGS_DEFAULTS_PROTOCOL  gDefaults = {
  [](QZ_DEFAULTS_REQUEST *) EFIAPI -> EFI_STATUS { LogDefaultsCall (0); return EFI_SUCCESS; },
  [](QZ_DEFAULTS_REQUEST *) EFIAPI -> EFI_STATUS { LogDefaultsCall (1); return EFI_SUCCESS; },
  [](QZ_DEFAULTS_REQUEST *) EFIAPI -> EFI_STATUS { LogDefaultsCall (2); return EFI_SUCCESS; },
  [](QZ_DEFAULTS_REQUEST *) EFIAPI -> EFI_STATUS { LogDefaultsCall (3); return EFI_SUCCESS; },
};

BOOLEAN
ScenarioHas (CONST CHAR8 *Token)
{
  StandIn::Scenario  Scenario;

  StandIn::ReadScenario (u"SetupScenario"_s, Scenario);
  return StandIn::FindToken (Scenario, Token) != nullptr;
}

constinit QZ_SETUP_EXIT_PROTOCOL  gExit = {
  []() EFIAPI -> BOOLEAN { return ScenarioHas ("save-exit"); },
  []() EFIAPI -> BOOLEAN { return ScenarioHas ("orom-restart"); },
};

constinit QZ_SECURITY_STATE_PROTOCOL  gSecurityState = {
  []() EFIAPI -> UINT8 {
    StandIn::Scenario  Scenario;
    StandIn::ReadScenario (u"SetupScenario"_s, Scenario);
    CONST CHAR8  *Value = StandIn::FindToken (Scenario, "state");
    // Only the first character counts: "state=3" gives 3, while a missing or non-digit value gives
    // 1.
    return ((Value != nullptr) && (*Value >= '0') && (*Value <= '9')) ? static_cast<UINT8>(*Value - '0') : 1;
  },
};

/// Every feature present: batteries, ME, ports, TPM, MAC addresses, CD-ROM boot.
constinit QZ_PLATFORM_INFO_PROTOCOL  gPlatformInfo = {
  [](UINT8 *Buffer) EFIAPI -> EFI_STATUS {
    SetMem (Buffer, QZ_PLATFORM_INFO_SIZE, 1);
    // Must follow the fill, which would set this byte back to 1.
    Buffer[24] = 0;   // USB storage boot shown
    return EFI_SUCCESS;
  },
};

} // namespace
} // namespace SetupServicesStandIn

extern "C" EFI_STATUS EFIAPI
SetupServicesStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace SetupServicesStandIn;
  EFI_HANDLE  Handle = nullptr;

  // The null Handle makes the firmware create a new one for all five protocols. If one fails to
  // install, those already added are removed again.
  return gBS->InstallMultipleProtocolInterfaces (
                &Handle,
                &gQzSetupQuestionRegistryProtocolGuid, &gRegistry,
                &gQzSettingsDefaultsProtocolGuid, &gDefaults,
                &gQzSetupExitProtocolGuid, &gExit,
                &gQzSecurityStateProtocolGuid, &gSecurityState,
                &gQzPlatformInfoProtocolGuid, &gPlatformInfo,
                nullptr
                );
}
