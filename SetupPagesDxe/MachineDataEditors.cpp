/** @file
  Editors of the system IDs and the machine unique data.

  The editors run over the platform's menu presentation service; this build
  does not carry them yet, so each answers as it does when that service is
  missing (EFI_NOT_FOUND) and the browser copy stays unchanged.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "forms/SetupQuestionIds.h"

namespace SetupPages {
namespace {

constexpr BOOLEAN
ServesAnyOf (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  UINT16                          First,
  UINT16                          Last
  )
{
  return (Record != nullptr) && (Record->QuestionId >= First) && (Record->QuestionId <= Last);
}

/// An editor's answer: the checks of every handler, then EFI_NOT_FOUND for
/// the missing presentation service.
EFI_STATUS
AnswerWithoutPresentation (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  BOOLEAN                         Served
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Served);

  return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
}

} // namespace

EFI_STATUS
EFIAPI
EditTagField (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return AnswerWithoutPresentation (
           Record,
           ServesAnyOf (Record, QZ_QID_ASSET_TRACKING_NUMBER, QZ_QID_ASSET_TRACKING_NUMBER) ||
           ServesAnyOf (Record, QZ_QID_OWNERSHIP_TAG, QZ_QID_OWNERSHIP_TAG)
           );
}

EFI_STATUS
EFIAPI
EditFeatureByte (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return AnswerWithoutPresentation (Record, ServesAnyOf (Record, QZ_QID_FEATURE_BYTE, QZ_QID_FEATURE_BYTE));
}

EFI_STATUS
EFIAPI
EditBuildId (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return AnswerWithoutPresentation (Record, ServesAnyOf (Record, QZ_QID_BUILD_ID, QZ_QID_BUILD_ID));
}

EFI_STATUS
EFIAPI
EditMachineDataField (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return AnswerWithoutPresentation (Record, ServesAnyOf (Record, QZ_QID_SERIAL_NUMBER, QZ_QID_PRODUCT_NAME));
}

} // namespace SetupPages
