/** @file
  Stand-in of the BIOS setup front end, for OVMF: shows one of the setup
  form sets with EDK II's forms browser. Not product code.

    SetupBrowserStandIn.efi list   prints "QZ-FORMSET <n> <found|missing>"
                                   for form sets 0..3 (UEFI Drivers,
                                   Advanced, Security, Main)
    SetupBrowserStandIn.efi <n>    SendForm of form set n, then prints
                                   "QZ-SENDFORM <n> <status>"
    SetupBrowserStandIn.efi <n> save
                                   the same with the platform's F10: save
                                   every varstore of the form set and leave
                                   (PlatformSaveKey.h), then a cold reset
**/

#include "../Include/SetupEntryFlags.h"
#include "PlatformSaveKey.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/FormBrowser2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SetupFormSetHandle.h>
#include <Guid/SetupFormSets.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/BaseLib.h>
}

namespace SetupBrowserStandIn {
namespace {

constexpr EFI_GUID  kFormSets[] = {
  QZ_UEFI_DRIVERS_FORMSET_GUID, QZ_ADVANCED_FORMSET_GUID, QZ_SECURITY_FORMSET_GUID, QZ_MAIN_FORMSET_GUID
};

/// The last two words of the command line (Words[1] the last one).
VOID
LastTwoArguments (
  OUT CONST CHAR16  *(&Words)[2]
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Self = nullptr;

  Words[0] = Words[1] = u""_s;
  if (EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self))) ||
      (Self->LoadOptions == nullptr) || (Self->LoadOptionsSize < sizeof (CHAR16)))
  {
    return;
  }

  auto   *Line  = static_cast<CHAR16 *>(Self->LoadOptions);
  UINTN  Length = StrnLenS (Line, Self->LoadOptionsSize / sizeof (CHAR16));

  for (UINTN At = 0; At < Length; ) {
    if (Line[At] == L' ') {
      Line[At++] = 0;
      continue;
    }

    Words[0] = Words[1];
    Words[1] = &Line[At];
    while ((At < Length) && (Line[At] != L' ')) {
      ++At;
    }
  }
}

} // namespace
} // namespace SetupBrowserStandIn

extern "C" EFI_STATUS EFIAPI
SetupBrowserStandInMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace SetupBrowserStandIn;
  QZ_SETUP_FORM_SET_HANDLE_PROTOCOL  *Lookup = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzSetupFormSetHandleProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lookup)))) {
    Print (u"QZ-FORMSET lookup missing\n"_s);
    return EFI_NOT_FOUND;
  }

  CONST CHAR16  *Words[2];

  LastTwoArguments (Words);

  BOOLEAN       Save     = StrCmp (Words[1], u"save"_s) == 0;
  CONST CHAR16  *Argument = Save ? Words[0] : Words[1];

  if (StrCmp (Argument, u"list"_s) == 0) {
    for (UINTN Index = 0; Index < 4; ++Index) {
      EFI_GUID  Guid = kFormSets[Index];
      Print (u"QZ-FORMSET %u %s\n"_s, Index, (Lookup->GetFormSetHiiHandle (&Guid) != nullptr) ? u"found"_s : u"missing"_s);
    }

    return EFI_SUCCESS;
  }

  if ((Argument[0] < L'0') || (Argument[0] > L'3') || (Argument[1] != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN                       Index   = Argument[0] - L'0';
  EFI_GUID                    Guid    = kFormSets[Index];
  EFI_HII_HANDLE              Handle  = Lookup->GetFormSetHiiHandle (&Guid);
  EFI_FORM_BROWSER2_PROTOCOL  *Browser = nullptr;
  EFI_STATUS                  Status  = gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser));

  if (!EFI_ERROR (Status)) {
    EFI_BROWSER_ACTION_REQUEST  Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    StandIn::AllowSetupChanges ();
    Save = Save && ArmPlatformSaveKey (Handle);
    // Named by its own GUID: the browser otherwise looks for the platform
    // setup class, which these form sets do not carry.
    Status = Browser->SendForm (Browser, &Handle, 1, &Guid, 0, nullptr, &Request);
    Save   = Save && DisarmPlatformSaveKey ();
    if (!Save) {
      StandIn::DropUnsavedPasswordChanges ();
    }
  }

  gST->ConOut->ClearScreen (gST->ConOut);
  Print (u"QZ-SENDFORM %u %r\n"_s, Index, Status);
  if (Save) {
    //
    // Leaving setup with a save ends in a cold reset, as the platform's does.
    //
    Print (u"QZ-SAVED %u\n"_s, Index);
    gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }

  return Status;
}
