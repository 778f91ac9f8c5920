/** @file
  Setup question registry: a registry of question handlers shared by the
  drivers that serve setup questions. The setup pages driver forwards every
  question callback of its form sets to the handlers registered for the
  question id.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_SETUP_QUESTION_REGISTRY_H_
#define QZ_SETUP_QUESTION_REGISTRY_H_

#include <Uefi.h>
#include <Protocol/HiiConfigAccess.h>

#define QZ_SETUP_QUESTION_REGISTRY_PROTOCOL_GUID \
  { 0xEE63CE96, 0xB809, 0x41D5, { 0xAB, 0x97, 0xFC, 0x97, 0x8D, 0xA5, 0x26, 0xF0 } }

#pragma pack(1)
/// The arguments of one question callback, as handed to the handlers.
typedef struct {
  CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This;
  UINT64                                Action;       ///< EFI_BROWSER_ACTION
  UINT16                                QuestionId;
  UINT8                                 Type;         ///< type of *Value
  EFI_IFR_TYPE_VALUE                    *Value;
  EFI_BROWSER_ACTION_REQUEST            *ActionRequest;
} QZ_SETUP_CALLBACK_RECORD;
#pragma pack()

/**
  Serves one question callback.

  @param[in] Record  The callback's arguments.

  @retval EFI_INVALID_PARAMETER  Record is NULL or names a question the
                                 handler does not serve.
  @return The handler's answer to the browser.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_SETUP_QUESTION_HANDLER)(
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  );

/**
  Adds a handler for a question id; several handlers may serve one id.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_REGISTER_QUESTION_HANDLER)(
  IN UINT64                     QuestionId,
  IN QZ_SETUP_QUESTION_HANDLER  Handler
  );

/**
  Removes a handler of a question id.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_UNREGISTER_QUESTION_HANDLER)(
  IN UINT64                     QuestionId,
  IN QZ_SETUP_QUESTION_HANDLER  Handler
  );

/**
  Hands out the handlers of a question id one per call.

  @retval EFI_SUCCESS      *Handler is the last (or only) handler of the id.
  @retval EFI_VOLUME_FULL  *Handler is set and more handlers follow: ask again.
  @return An error when no handler is registered for the id.
**/
typedef
EFI_STATUS
(EFIAPI *QZ_GET_QUESTION_HANDLER)(
  IN  UINT16                     QuestionId,
  OUT QZ_SETUP_QUESTION_HANDLER  *Handler
  );

typedef struct {
  QZ_REGISTER_QUESTION_HANDLER    RegisterQuestionHandler;
  QZ_UNREGISTER_QUESTION_HANDLER  UnregisterQuestionHandler;
  QZ_GET_QUESTION_HANDLER         GetQuestionHandler;
} QZ_SETUP_QUESTION_REGISTRY_PROTOCOL;

extern EFI_GUID  gQzSetupQuestionRegistryProtocolGuid;

#endif
