/** @file
  F10 of the stand-in setup front end: save every varstore and leave.
  Not product code.
**/

#include "PlatformSaveKey.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Protocol/FormBrowserEx.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
}

namespace SetupBrowserStandIn {
namespace {

constexpr UINTN  kMaxVarStoreName = 64;

struct SaveKeyState {
  EDKII_FORM_BROWSER_EXTENSION_PROTOCOL  *Browser;
  EFI_HII_HANDLE                         Handle;
  BOOLEAN                                Saved;
};

constinit SaveKeyState  gSaveKey{};

/// Routes the browser's copy of one varstore to the form set's driver.
VOID
RouteBrowserCopy (
  IN EFI_HANDLE               DriverHandle,
  IN CONST EFI_IFR_VARSTORE   &VarStore,
  IN UINTN                    NameLength
  )
{
  CHAR16  Name[kMaxVarStoreName + 1] = {};

  for (UINTN Index = 0; Index < NameLength; ++Index) {
    Name[Index] = static_cast<CHAR16>(VarStore.Name[Index]);
  }

  EFI_GUID  Guid;
  CopyMem (&Guid, &VarStore.Guid, sizeof (Guid));

  Cxx::PoolPtr<UINT8>   Data{ static_cast<UINT8 *>(AllocateZeroPool (VarStore.Size)) };
  Cxx::PoolPtr<CHAR16>  Header{ HiiConstructConfigHdr (&Guid, Name, DriverHandle) };

  if (!Data || !Header || !HiiGetBrowserData (&Guid, Name, VarStore.Size, Data.Get ())) {
    return;
  }

  UINTN                 Chars = StrLen (Header.Get ()) + 32;
  Cxx::PoolPtr<CHAR16>  Request{ static_cast<CHAR16 *>(AllocateZeroPool (Chars * sizeof (CHAR16))) };

  if (!Request) {
    return;
  }

  UnicodeSPrint (Request.Get (), Chars * sizeof (CHAR16), u"%s&OFFSET=0&WIDTH=%04X"_s, Header.Get (), VarStore.Size);

  EFI_STRING  Config   = nullptr;
  EFI_STRING  Progress = nullptr;

  if (!EFI_ERROR (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request.Get (), Data.Get (), VarStore.Size, &Config, &Progress))) {
    gHiiConfigRouting->RouteConfig (gHiiConfigRouting, Config, &Progress);
  }

  if (Config != nullptr) {
    FreePool (Config);
  }
}

/// Routes every varstore that the form set's IFR declares.
VOID
EFIAPI
SaveEveryVarStore (
  VOID
  )
{
  gSaveKey.Saved = TRUE;

  EFI_HANDLE  DriverHandle = nullptr;
  UINTN       Size         = 0;

  if (EFI_ERROR (gHiiDatabase->GetPackageListHandle (gHiiDatabase, gSaveKey.Handle, &DriverHandle)) ||
      (gHiiDatabase->ExportPackageLists (gHiiDatabase, gSaveKey.Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL))
  {
    return;
  }

  Cxx::PoolPtr<UINT8>  List{ static_cast<UINT8 *>(AllocateZeroPool (Size)) };
  if (!List || EFI_ERROR (gHiiDatabase->ExportPackageLists (
                            gHiiDatabase,
                            gSaveKey.Handle,
                            &Size,
                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get ())
                            )))
  {
    return;
  }

  for (UINTN At = sizeof (EFI_HII_PACKAGE_LIST_HEADER); At + sizeof (EFI_HII_PACKAGE_HEADER) <= Size; ) {
    auto   *Package = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(List.Get () + At);
    UINTN  Length   = Package->Length;

    if ((Length < sizeof (EFI_HII_PACKAGE_HEADER)) || (Length > Size - At)) {
      return;
    }

    if (Package->Type == EFI_HII_PACKAGE_FORMS) {
      for (UINTN Op = sizeof (EFI_HII_PACKAGE_HEADER); Op + sizeof (EFI_IFR_OP_HEADER) <= Length; ) {
        auto  *Header = reinterpret_cast<EFI_IFR_OP_HEADER *>(List.Get () + At + Op);
        if ((Header->Length < sizeof (EFI_IFR_OP_HEADER)) || (Header->Length > Length - Op)) {
          break;
        }

        if ((Header->OpCode == EFI_IFR_VARSTORE_OP) && (Header->Length > OFFSET_OF (EFI_IFR_VARSTORE, Name))) {
          auto   *VarStore = reinterpret_cast<EFI_IFR_VARSTORE *>(Header);
          UINTN  NameRoom  = Header->Length - OFFSET_OF (EFI_IFR_VARSTORE, Name);
          UINTN  Name      = AsciiStrnLenS (reinterpret_cast<CHAR8 *>(VarStore->Name), NameRoom);
          if ((Name < NameRoom) && (Name <= kMaxVarStoreName)) {
            RouteBrowserCopy (DriverHandle, *VarStore, Name);
          }
        }

        Op += Header->Length;
      }
    }

    At += Length;
  }
}

EFI_INPUT_KEY
F10 (
  VOID
  )
{
  EFI_INPUT_KEY  Key = {};

  Key.ScanCode = SCAN_F10;
  return Key;
}

} // namespace

BOOLEAN
ArmPlatformSaveKey (
  IN EFI_HII_HANDLE  Handle
  )
{
  if (EFI_ERROR (gBS->LocateProtocol (&gEdkiiFormBrowserExProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gSaveKey.Browser)))) {
    gSaveKey.Browser = nullptr;
    return FALSE;
  }

  gSaveKey.Handle = Handle;
  gSaveKey.Saved  = FALSE;

  //
  // The exit handler runs only for a system-level exit; the scope stays for the boot.
  //
  EFI_INPUT_KEY  Key = F10 ();
  gSaveKey.Browser->SetScope (SystemLevel);
  gSaveKey.Browser->RegisterHotKey (&Key, BROWSER_ACTION_UNREGISTER, 0, nullptr);
  gSaveKey.Browser->RegisterHotKey (&Key, BROWSER_ACTION_SUBMIT | BROWSER_ACTION_EXIT, 0, const_cast<CHAR16 *>(u"F10=Save and Exit"_s));
  gSaveKey.Browser->RegiserExitHandler (SaveEveryVarStore);
  return TRUE;
}

BOOLEAN
DisarmPlatformSaveKey (
  VOID
  )
{
  if (gSaveKey.Browser != nullptr) {
    EFI_INPUT_KEY  Key = F10 ();
    gSaveKey.Browser->RegiserExitHandler (nullptr);
    gSaveKey.Browser->RegisterHotKey (&Key, BROWSER_ACTION_UNREGISTER, 0, nullptr);
    gSaveKey.Browser->RegisterHotKey (&Key, BROWSER_ACTION_SUBMIT, 0, const_cast<CHAR16 *>(u"F10=Save"_s));
    gSaveKey.Browser = nullptr;
  }

  return gSaveKey.Saved;
}

} // namespace SetupBrowserStandIn
