/** @file
  Stand-in of the boot menu application (the one the startup menu starts by
  BootMenuApplicationGuid): lists the BootOrder options by description and
  boots the chosen one with BootLoadOption. Load option 0x01 (network boot)
  lists only the network options. Not product code.
**/
#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>
#include <Protocol/MenuPresentation.h>

extern "C" {
#include <Protocol/LoadedImage.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace BootMenuStandIn {
namespace {

// Filters the collected boot options, shows the remaining ones in the menu protocol's list and
// boots the pick. The image's own load options decide first whether only network entries qualify.
// Each menu item carries its option's index in the collected array, which ties the filtered rows
// back to the full list. That array has to stay allocated until the chosen option has been booted
// and its status read.
constexpr UINT8  kNetworkOnly = 0x01;
constexpr UINTN  kMaxItems    = 32;

BOOLEAN
NetworkOnly (
  VOID
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Self = nullptr;

  // The size is checked before the byte is read, and only the first byte counts.
  return !EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self))) &&
         (Self->LoadOptions != nullptr) && (Self->LoadOptionsSize >= 1) &&
         (*static_cast<CONST UINT8 *>(Self->LoadOptions) == kNetworkOnly);
}

// Leaves out inactive options and the one flagged as BootNext; the network test is made only when
// Network is set.
BOOLEAN
Listed (
  IN CONST BootOption::LoadOption  &Option,
  IN BOOLEAN                       Network
  )
{
  return !Option.BootNextFlag && ((Option.Attributes & LOAD_OPTION_ACTIVE) != 0) &&
         (!Network || BootOption::IsNetworkOption (&Option));
}

} // namespace
} // namespace BootMenuStandIn

extern "C" EFI_STATUS EFIAPI
BootMenuStandInMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  using namespace BootMenuStandIn;
  QZ_MENU_PRESENTATION_PROTOCOL  *Menu = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&gQzMenuPresentationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Menu)))) {
    return EFI_NOT_FOUND;
  }

  BOOLEAN                 Network = NetworkOnly ();
  UINTN                   Count   = 0;
  BootOption::LoadOption  *Options = BootOption::CollectBootOptions (&Count);
  MenuItem                Items[kMaxItems];
  // The extra zeroed slot keeps a null entry after the last item, even with all 32 in use.
  MenuItem                *List[kMaxItems + 1] = {};
  UINTN                   Shown = 0;
  for (UINTN Index = 0; (Index < Count) && (Shown < kMaxItems); ++Index) {
    if (Listed (Options[Index], Network)) {
      Items[Shown] = { Options[Index].Description, Index };
      List[Shown]  = &Items[Shown];
      ++Shown;
    }
  }

  EFI_STATUS  Status = EFI_NOT_FOUND;
  if (Shown == 0) {
    Print (u"%s\n"_s, Network ? u"No network boot option."_s : u"No boot option."_s);
  } else {
    UINTN  Selection = 0;
    Status = Menu->SelectFromList (
                     const_cast<CHAR16 *>(Network ? u"Network Boot"_s : u"Boot Menu"_s),
                     nullptr, nullptr, List, TRUE, TRUE, 0, &Selection, FALSE, FALSE);
    // Selection is used as an index into Options, not as a row: if option 1 is filtered out, the
    // second row carries 2. Hence the bound is Count, not Shown.
    if (!EFI_ERROR (Status) && (Selection < Count)) {
      BootOption::LoadOption  &Chosen = Options[Selection];
      Print (u"Booting %s\n"_s, Chosen.Description);
      BootOption::BootLoadOption (&Chosen);
      // The outcome of the boot is read from the option itself, so this comes before the list is
      // released.
      Status = Chosen.Status;
      Print (u"%s: %r\n"_s, Chosen.Description, Status);
    }
  }

  if (Options != nullptr) {
    BootOption::ReleaseLoadOptionList (Options, Count);
  }

  return Status;
}
