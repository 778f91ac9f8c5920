/** @file
  Callback: forwards every question callback of the setup form sets to the
  handlers registered for the question in the setup question registry.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace SetupPages {
namespace {

// Receives the form browser's callbacks and passes each one, packed into a record, to the handlers
// the registry returns for the question. The driver's own handlers reach the registry through
// RegisterQuestionHandlers, which Callback retries until it succeeds. Both use the registry
// pointer cached in gModule.
constexpr const CHAR16  *kTextModeDriverName = u"QZ_IsTextModeUefiDriver"_s;

/// The registry, located once and cached.
QZ_SETUP_QUESTION_REGISTRY_PROTOCOL *
QuestionRegistry (
  VOID
  )
{
  // Only a found registry ends the lookups; while the pointer is null, each call searches again.
  if (gModule.QuestionRegistry == nullptr) {
    gBS->LocateProtocol (
           &gQzSetupQuestionRegistryProtocolGuid,
           nullptr,
           reinterpret_cast<VOID **>(&gModule.QuestionRegistry)
           );
  }

  return gModule.QuestionRegistry;
}

/// TRUE while a text-mode UEFI driver owns the setup screens.
BOOLEAN
TextModeDriverActive (
  VOID
  )
{
  UINT8  Value = 0;
  UINTN  Size  = sizeof (Value);

  // The buffer holds one byte, so a longer variable fails with EFI_BUFFER_TOO_SMALL and counts as
  // inactive, as does a missing one.
  return !EFI_ERROR (
            gRT->GetVariable (
                   const_cast<CHAR16 *>(kTextModeDriverName),
                   &gQzPlatformVariableGuid,
                   nullptr,
                   &Size,
                   &Value
                   )
            ) && (Value != 0);
}

} // namespace

BOOLEAN
RegisterQuestionHandlers (
  VOID
  )
{
  QZ_SETUP_QUESTION_REGISTRY_PROTOCOL  *Registry = QuestionRegistry ();

  if (Registry == nullptr) {
    return FALSE;
  }

  // Individual registration results are not examined; TRUE means that the registry was there and
  // the whole table was offered.
  for (UINTN Index = 0; Index < kQuestionHandlerCount; ++Index) {
    Registry->RegisterQuestionHandler (kQuestionHandlers[Index].QuestionId, kQuestionHandlers[Index].Handler);
  }

  return TRUE;
}

EFI_STATUS
EFIAPI
Callback (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN EFI_BROWSER_ACTION                    Action,
  IN EFI_QUESTION_ID                       QuestionId,
  IN UINT8                                 Type,
  IN OUT EFI_IFR_TYPE_VALUE                *Value,
  OUT EFI_BROWSER_ACTION_REQUEST           *ActionRequest
  )
{
  if (!gModule.HandlersRegistered) {
    gModule.HandlersRegistered = RegisterQuestionHandlers ();
  }

  if (TextModeDriverActive ()) {
    return EFI_UNSUPPORTED;
  }

  QZ_SETUP_CALLBACK_RECORD  Record;

  Record.This          = This;
  Record.Action        = Action;
  Record.QuestionId    = QuestionId;
  Record.Type          = Type;
  Record.Value         = Value;
  Record.ActionRequest = ActionRequest;

  QZ_SETUP_QUESTION_REGISTRY_PROTOCOL  *Registry = QuestionRegistry ();

  if (Registry == nullptr) {
    return EFI_NOT_FOUND;
  }

  //
  // A question no handler serves answers EFI_UNSUPPORTED: the browser then
  // does what it does itself (for "load defaults", the form's default).
  //
  EFI_STATUS  Result = EFI_UNSUPPORTED;
  EFI_STATUS  Answer;

  do {
    QZ_SETUP_QUESTION_HANDLER  Handler = nullptr;

    Answer = Registry->GetQuestionHandler (QuestionId, &Handler);
    if (((Answer == EFI_SUCCESS) || (Answer == EFI_VOLUME_FULL)) && (Handler != nullptr)) {
      Result = Handler (&Record);
    }
  } while (Answer == EFI_VOLUME_FULL);

  return Result;
}

} // namespace SetupPages
