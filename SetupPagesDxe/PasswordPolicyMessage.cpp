/** @file
  The password policy message: which rules a new password must meet, from
  the settings in QZ_SecurityOptions.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/PasswordDialog.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
}

namespace SetupPages {
namespace {

using Text = Cxx::PoolPtr<CHAR16>;
using Id   = SetupStringId;

// Builds and shows the message box that lists the password rules in force. ShowPasswordPolicy
// reads the stored security options, gathers one text per rule in a PolicyLines object and hands
// its array to the password dialog. PolicyLines owns the texts until the function returns, so the
// pointers stay valid throughout the dialog call. Without the string package, the dialog protocol
// or the options variable, nothing is shown.
constexpr UINTN  kMaxPolicyLines     = 10;
constexpr UINTN  kMinimumLengthChars = 500;

/// The lines of the message and their texts.
class PolicyLines {
public:
  // Takes ownership whatever the outcome: the text is stored, or freed when the array is full.
  // Null is ignored, so a failed fetch or allocation drops one line and leaves no gap.
  VOID Add (CHAR16 *Owned)
  {
    if ((Owned != nullptr) && (mCount < kMaxPolicyLines)) {
      mTexts[mCount].Reset (Owned);
      mLines[mCount] = Owned;
      ++mCount;
    } else if (Owned != nullptr) {
      FreePool (Owned);
    }
  }

  VOID Add (SetupStringId String) { Add (FetchSetupString (String)); }

  UINT8 Count () const { return static_cast<UINT8>(mCount); }
  CHAR16 **Lines () { return mLines; }

private:
  // Owns the texts; mLines holds the same pointers at the same indexes as the plain array the
  // dialog takes.
  Text    mTexts[kMaxPolicyLines];
  CHAR16  *mLines[kMaxPolicyLines] = {};
  UINTN   mCount = 0;
};

} // namespace

VOID
ShowPasswordPolicy (
  VOID
  )
{
  QZ_PASSWORD_DIALOG_PROTOCOL  *Dialog = nullptr;
  VOID                         *Data   = nullptr;
  UINTN                        Size    = 0;

  if ((gModule.StringsHandle == nullptr) ||
      EFI_ERROR (gBS->LocateProtocol (&gQzPasswordDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog))) ||
      EFI_ERROR (GetVariable2 (u"QZ_SecurityOptions"_s, &gQzPlatformVariableGuid, &Data, &Size)))
  {
    return;
  }

  Cxx::PoolPtr<VOID>                 Owner{ Data };
  QZ_SETUP_STORE_QZ_SecurityOptions  Options = {};

  // The smaller size limits the copy: a shorter variable leaves the remaining options zero, a
  // longer one is cut.
  CopyMem (&Options, Data, (Size < sizeof (Options)) ? Size : sizeof (Options));

  // At most eight lines are added (two headings, the minimum length, five rules), which stays
  // below the limit of ten.
  PolicyLines  Lines;

  Lines.Add (Id::PolicyNotMet);
  Lines.Add (Id::PolicyCriteria);

  Text  MinimumLabel{ FetchSetupString (Id::PolicyMinLength) };

  if (MinimumLabel) {
    auto  *Line = static_cast<CHAR16 *>(AllocatePool (kMinimumLengthChars * sizeof (CHAR16)));
    if (Line != nullptr) {
      UnicodeSPrint (Line, kMinimumLengthChars * sizeof (CHAR16), u"%s : %d characters"_s, MinimumLabel.Get (), static_cast<UINT32>(Options.MinPasswordLength));
    }

    Lines.Add (Line);
  }

  if (Options.SymbolRequired != 0) {
    Lines.Add (Id::PolicySymbol);
  }

  if (Options.NumberRequired != 0) {
    Lines.Add (Id::PolicyNumber);
  }

  if (Options.UpperCaseRequired != 0) {
    Lines.Add (Id::PolicyUpperCase);
  }

  if (Options.LowerCaseRequired != 0) {
    Lines.Add (Id::PolicyLowerCase);
  }

  // The test is inverted here: zero, also the value left by a short variable, adds the line.
  if (Options.SpacesAllowed == 0) {
    Lines.Add (Id::PolicyNoSpaces);
  }

  Text    Title{ FetchSetupString (Id::PasswordPolicies) };
  Text    Button{ FetchSetupString (Id::Ok) };
  CHAR16  *Buttons[1] = { Button.Get () };

  Dialog->ShowMessage (Title.Get (), Lines.Count (), Lines.Lines (), TRUE, Buttons, 0, nullptr);
}

} // namespace SetupPages
