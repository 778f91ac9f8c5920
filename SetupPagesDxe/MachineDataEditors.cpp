/** @file
  Editors of the system IDs and the machine unique data: each edits one
  field of the browser's copy of its variable and hands the copy back; the
  browser's save stores it. A feature byte string is checked by the system
  management handler before the browser copy takes it.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "forms/SetupQuestionIds.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;
using Id   = SetupStringId;

/// One editable text field of a variable, in characters.
struct TextField {
  UINT16         QuestionId;
  UINT16         Start;
  UINT16         Length;
  SetupStringId  Title;
};

constexpr TextField  kTagFields[] = {
  { QZ_QID_ASSET_TRACKING_NUMBER, 0,  81, Id::AssetTrackingNumber },
  { QZ_QID_OWNERSHIP_TAG,         81, 81, Id::OwnershipTag        },
};

constexpr TextField  kMachineDataFields[] = {
  { QZ_QID_SERIAL_NUMBER,          0,   33, Id::SerialNumber        },
  { QZ_QID_SKU_NUMBER,             33,  49, Id::SkuNumber           },
  { QZ_QID_PRODUCT_FAMILY,         82,  49, Id::ProductFamily       },
  { QZ_QID_SYSTEM_BOARD_CT_NUMBER, 131, 15, Id::SystemBoardCtNumber },
  { QZ_QID_PRODUCT_NAME,           146, 41, Id::ProductName         },
};

constexpr TextField  kFeatureByteField = { QZ_QID_FEATURE_BYTE, 0, 250, Id::FeatureByte };
constexpr TextField  kBuildIdField     = { QZ_QID_BUILD_ID,     0, 55,  Id::BuildId     };

static_assert (offsetof (QZ_SETUP_STORE_QZ_TAGS, OwnershipTag) == 81 * sizeof (CHAR16));
static_assert (offsetof (QZ_SETUP_STORE_QZ_MUD, SystemBoardCtNumber) == 131 * sizeof (CHAR16));
static_assert (offsetof (QZ_SETUP_STORE_QZ_MUD, ProductName) == 146 * sizeof (CHAR16));

template <UINTN N>
const TextField *
FieldOf (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  const TextField                 (&Fields)[N]
  )
{
  for (const TextField &Field : Fields) {
    if ((Record != nullptr) && (Record->QuestionId == Field.QuestionId)) {
      return &Field;
    }
  }

  return nullptr;
}

/**
  Edits one field of the browser's copy of a variable of type Store. With a
  Check, the edited copy is handed back only when the check accepts it.
**/
template <typename Store>
EFI_STATUS
EditBrowserField (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  const TextField                 *Field,
  const EFI_GUID                  &Guid,
  const CHAR16                    *Name,
  BOOLEAN                         AllowClear,
  EFI_STATUS                      (*Check)(const CHAR16 *Edited) = nullptr
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Field != nullptr);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Store  Copy;
  Store  Before;

  if (!HiiGetBrowserData (&Guid, Name, sizeof (Copy), reinterpret_cast<UINT8 *>(&Copy))) {
    return EFI_NOT_FOUND;
  }

  CopyMem (&Before, &Copy, sizeof (Copy));

  CHAR16  *Chars = reinterpret_cast<CHAR16 *>(&Copy) + Field->Start;
  Text    Title{ FetchSetupString (Field->Title) };

  Status = EditTextField (Chars, Field->Length, Title.Get (), AllowClear);
  if (EFI_ERROR (Status) || (CompareMem (&Before, &Copy, sizeof (Copy)) == 0)) {
    return Status;
  }

  if (Check != nullptr) {
    Status = Check (Chars);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return HiiSetBrowserData (&Guid, Name, sizeof (Copy), reinterpret_cast<UINT8 *>(&Copy), nullptr) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

/// The system management handler's verdict on a feature byte string.
EFI_STATUS
CheckFeatureByte (
  const CHAR16  *Edited
  )
{
  constexpr UINT8  kCheckFeatureByte = 0;

  if (SendManufacturingData (kCheckFeatureByte, Edited, kFeatureByteField.Length) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }

  ShowSetupMessage (Id::FeatureByte, Id::Ok, { Id::InvalidFeatureByte });
  return EFI_CRC_ERROR;
}

} // namespace

EFI_STATUS
EFIAPI
EditTagField (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return EditBrowserField<QZ_SETUP_STORE_QZ_TAGS>(Record, FieldOf (Record, kTagFields), gQzPlatformVariableGuid, u"QZ_TAGS"_s, TRUE);
}

EFI_STATUS
EFIAPI
EditMachineDataField (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  return EditBrowserField<QZ_SETUP_STORE_QZ_MUD>(Record, FieldOf (Record, kMachineDataFields), gQzManufacturingVariableGuid, u"QZ_MUD"_s, TRUE);
}

EFI_STATUS
EFIAPI
EditBuildId (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  const TextField  Fields[] = { kBuildIdField };

  return EditBrowserField<QZ_SETUP_STORE_BuildId>(Record, FieldOf (Record, Fields), gQzManufacturingVariableGuid, u"BuildId"_s, TRUE);
}

EFI_STATUS
EFIAPI
EditFeatureByte (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  const TextField  Fields[] = { kFeatureByteField };

  return EditBrowserField<QZ_SETUP_STORE_FactoryConfig>(
           Record,
           FieldOf (Record, Fields),
           gQzManufacturingVariableGuid,
           u"FactoryConfig"_s,
           FALSE,
           CheckFeatureByte
           );
}

} // namespace SetupPages
