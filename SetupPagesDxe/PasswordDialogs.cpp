/** @file
  Password actions of the Security form set.

  The dialogs run over the platform's password service and password dialog;
  this build does not carry them yet, so every action answers as it does
  when the password service is missing: the create and change actions
  return EFI_NOT_FOUND, the administrator check passes without a prompt and
  committing staged changes does nothing.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

namespace SetupPages {

BOOLEAN
AuthorizeAdministrator (
  VOID
  )
{
  return TRUE;
}

VOID
CommitSecurityChanges (
  IN BOOLEAN  Commit
  )
{
}

EFI_STATUS
CreatePasswordWithJumperCheck (
  IN CONST CHAR16  *Name
  )
{
  return EFI_NOT_FOUND;
}

EFI_STATUS
ChangePasswordDialog (
  IN CONST CHAR16  *Name
  )
{
  return EFI_NOT_FOUND;
}

} // namespace SetupPages
