/** @file
  Stand-in of the BIOS setup front end (the application the startup menu
  starts by SetupApplicationGuid): shows the setup pages' form sets in
  EDK II's forms browser. Load option "1" (System Information) shows the
  Main form set; "2" (BIOS Setup) shows Main, Security, Advanced and UEFI
  Drivers, one after the other as the user leaves each. F10 is the
  platform's save-and-exit (PlatformSaveKey.h): it stores every varstore of
  the form set shown, the password changes staged in the session with them,
  and ends in a cold reset. Not product code.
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
}

namespace SetupFrontEndStandIn {
namespace {

constexpr EFI_GUID  kSetupFormSets[] = {
  QZ_MAIN_FORMSET_GUID, QZ_SECURITY_FORMSET_GUID, QZ_ADVANCED_FORMSET_GUID, QZ_UEFI_DRIVERS_FORMSET_GUID
};

/// The form sets to show for the one-byte load option; 0 for an unknown one.
UINTN
FormSetCount (
  VOID
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Self = nullptr;

  if (EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self))) ||
      (Self->LoadOptions == nullptr) || (Self->LoadOptionsSize < 1))
  {
    return 0;
  }

  switch (*static_cast<CONST UINT8 *>(Self->LoadOptions)) {
    case '1': return 1;
    case '2': return sizeof (kSetupFormSets) / sizeof (kSetupFormSets[0]);
    default:  return 0;
  }
}

} // namespace
} // namespace SetupFrontEndStandIn

extern "C" EFI_STATUS EFIAPI
SetupFrontEndStandInMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace SetupFrontEndStandIn;
  QZ_SETUP_FORM_SET_HANDLE_PROTOCOL  *Lookup  = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL         *Browser = nullptr;
  UINTN                              Count    = FormSetCount ();

  if (Count == 0) {
    return EFI_INVALID_PARAMETER;
  }

  if (EFI_ERROR (gBS->LocateProtocol (&gQzSetupFormSetHandleProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lookup))) ||
      EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser))))
  {
    Print (u"BIOS setup is not available.\n"_s);
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_GUID        Guid   = kSetupFormSets[Index];
    EFI_HII_HANDLE  Handle = Lookup->GetFormSetHiiHandle (&Guid);
    if (Handle == nullptr) {
      continue;
    }

    //
    // Named by its own GUID: the browser otherwise looks for the platform
    // setup class, which these form sets do not carry.
    //
    EFI_BROWSER_ACTION_REQUEST  Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    StandIn::AllowSetupChanges ();
    BOOLEAN  Armed = SetupBrowserStandIn::ArmPlatformSaveKey (Handle);
    Status = Browser->SendForm (Browser, &Handle, 1, &Guid, 0, nullptr, &Request);
    if ((Armed && SetupBrowserStandIn::DisarmPlatformSaveKey ()) || (Request == EFI_BROWSER_ACTION_REQUEST_RESET)) {
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
    }
  }

  //
  // Every form set was left without a save (a save resets).
  //
  StandIn::DropUnsavedPasswordChanges ();
  gST->ConOut->ClearScreen (gST->ConOut);
  return Status;
}
