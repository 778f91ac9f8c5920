/** @file
  The setup variable catalogue as one constant table: name, vendor GUID,
  size and varstore id of every variable in Guid/SetupVariables.h.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Uefi.h>
#include <Guid/SetupVariables.h>
}

namespace SetupPages {

struct SetupVariable {
  const CHAR16  *Name;
  EFI_GUID      Guid;
  UINT32        Size;
  UINT16        VarStoreId;   ///< 0: declared by no form set
};

#define QZ_SETUP_VARIABLE_ENUM_(Name)  Name,
enum class SetupVariableId : UINT8 {
  QZ_SETUP_VARIABLES (QZ_SETUP_VARIABLE_ENUM_)
  Count
};
#undef QZ_SETUP_VARIABLE_ENUM_

/// A variable's name as a constant CHAR16 string.
template <Cxx::Char16Literal L>
inline constexpr const CHAR16  *kVariableName = L.Text;

#define QZ_SETUP_VARIABLE_ROW_(Name)  \
  { kVariableName<u"" #Name>, QZ_GUID_##Name, sizeof (QZ_SETUP_STORE_##Name), QZ_VARID_##Name },
inline constexpr SetupVariable  kSetupVariables[] = {
  QZ_SETUP_VARIABLES (QZ_SETUP_VARIABLE_ROW_)
};
#undef QZ_SETUP_VARIABLE_ROW_

static_assert (
  sizeof (kSetupVariables) / sizeof (kSetupVariables[0]) == static_cast<UINTN>(SetupVariableId::Count),
  "one catalogue row per variable"
  );

/// The catalogue row of a variable.
constexpr const SetupVariable &
Catalogued (
  SetupVariableId  Id
  )
{
  return kSetupVariables[static_cast<UINTN>(Id)];
}

/// The row with this name and GUID, or NULL.
const SetupVariable *
FindSetupVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  &Guid
  );

} // namespace SetupPages
