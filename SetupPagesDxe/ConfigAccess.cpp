/** @file
  ExtractConfig and RouteConfig: whole setup variables between the variable
  store and the forms browser.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/HiiLib.h>
#include <Guid/SetupSmmMessages.h>
}

namespace SetupPages {
namespace {

constexpr const CHAR16  *kFactoryConfigFlagsName = u"FactoryConfigFlags"_s;
constexpr const CHAR16  *kFactoryConfigName      = u"FactoryConfig"_s;
constexpr const CHAR16  *kBuildIdName            = u"BuildId"_s;
constexpr const CHAR16  *kTpmOptionsName         = u"TpmOptions"_s;

/// TRUE when the request names no block ("OFFSET="): a header-only request.
BOOLEAN
IsHeaderOnly (
  CONST CHAR16  *Request
  )
{
  return StrStr (Request, u"OFFSET"_s) == nullptr;
}

/// A copy of a header-only request asking for the whole Size-byte block.
CHAR16 *
WholeBlockRequest (
  CONST CHAR16  *Request,
  UINTN         Size
  )
{
  constexpr UINTN  kBlockSuffixChars = 32;   // "&OFFSET=0&WIDTH=" and 16 digits
  UINTN            Chars  = StrLen (Request) + kBlockSuffixChars + 1;
  auto             *Whole = static_cast<CHAR16 *>(AllocateZeroPool (Chars * sizeof (CHAR16)));

  if (Whole != nullptr) {
    UnicodeSPrint (Whole, Chars * sizeof (CHAR16), u"%s&OFFSET=0&WIDTH=%016LX"_s, Request, static_cast<UINT64>(Size));
  }

  return Whole;
}

/// Reads a variable with its attributes into a zeroed pool buffer.
EFI_STATUS
ReadVariableWithAttributes (
  CONST CHAR16        *Name,
  CONST EFI_GUID      &Guid,
  UINT32              &Attributes,
  UINTN               &Size,
  Cxx::PoolPtr<UINT8> &Data
  )
{
  Size = 0;
  EFI_STATUS  Status = gRT->GetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), &Attributes, &Size, nullptr);

  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Data.Reset (static_cast<UINT8 *>(AllocateZeroPool (Size)));
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }

  return gRT->GetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), &Attributes, &Size, Data.Get ());
}

/// Hands the stored TpmOptions to the browser after a feature byte store.
VOID
RefreshBrowserTpmOptions (
  VOID
  )
{
  VOID   *Data = nullptr;
  UINTN  Size  = 0;

  if (EFI_ERROR (GetVariable2 (kTpmOptionsName, &gQzPlatformVariableGuid, &Data, &Size)) || (Data == nullptr)) {
    return;
  }

  if (Size >= sizeof (QZ_SETUP_STORE_TpmOptions)) {
    HiiSetBrowserData (
      &gQzPlatformVariableGuid,
      kTpmOptionsName,
      sizeof (QZ_SETUP_STORE_TpmOptions),
      static_cast<UINT8 *>(Data),
      nullptr
      );
  }

  FreePool (Data);
}

/// Stores updated variable data: manufacturing data through the system
/// management handler, everything else with SetVariable.
EFI_STATUS
StoreVariable (
  CONST CHAR16    *Name,
  CONST EFI_GUID  &Guid,
  UINT32          Attributes,
  UINTN           Size,
  UINT8           *Data
  )
{
  if (StrCmp (Name, kFactoryConfigName) == 0) {
    EFI_STATUS  Status = SendManufacturingData (
                           QZ_MANUFACTURING_STORE_FACTORY_CONFIG,
                           reinterpret_cast<CHAR16 *>(Data),
                           Size / sizeof (CHAR16)
                           );
    RefreshBrowserTpmOptions ();
    return Status;
  }

  if (StrCmp (Name, kBuildIdName) == 0) {
    return SendManufacturingData (QZ_MANUFACTURING_STORE_BUILD_ID, reinterpret_cast<CHAR16 *>(Data), Size / sizeof (CHAR16));
  }

  return gRT->SetVariable (const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Attributes, Size, Data);
}

} // namespace

EFI_STATUS
EFIAPI
ExtractConfig (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN CONST EFI_STRING                      Request,
  OUT EFI_STRING                           *Progress,
  OUT EFI_STRING                           *Results
  )
{
  if ((Progress == nullptr) || (Results == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (Request == nullptr) {
    return EFI_NOT_FOUND;
  }

  *Progress = Request;

  EFI_GUID              Guid;
  CHAR16                *RawName = nullptr;
  EFI_STATUS            Status   = ParseConfigHeader (Request, &Guid, &RawName);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<CHAR16>  Name{ RawName };
  VOID                  *RawData = nullptr;
  UINTN                 Size     = 0;

  Status = GetVariable2 (Name.Get (), &Guid, &RawData, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<UINT8>  Data{ RawData };

  if (!IsHeaderOnly (Request)) {
    return gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, Data.Get (), Size, Results, Progress);
  }

  //
  // A header alone asks for the whole variable: name the whole block, as the
  // routing protocol answers a bare header with the header only.
  //
  Cxx::PoolPtr<CHAR16>  Whole{ WholeBlockRequest (Request, Size) };

  if (!Whole) {
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_STRING  WholeProgress = nullptr;

  Status = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Whole.Get (), Data.Get (), Size, Results, &WholeProgress);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  *Progress = Request + StrLen (Request);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
RouteConfig (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN CONST EFI_STRING                      Configuration,
  OUT EFI_STRING                           *Progress
  )
{
  if ((Configuration == nullptr) || (Progress == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Progress = Configuration;

  EFI_GUID    Guid;
  CHAR16      *RawName = nullptr;
  EFI_STATUS  Status   = ParseConfigHeader (Configuration, &Guid, &RawName);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<CHAR16>  Name{ RawName };

  //
  // The factory configuration flags are never written from the browser.
  //
  if (StrCmp (Name.Get (), kFactoryConfigFlagsName) == 0) {
    return EFI_SUCCESS;
  }

  UINT32               Attributes = 0;
  UINTN                Size       = 0;
  Cxx::PoolPtr<UINT8>  Data;

  Status = ReadVariableWithAttributes (Name.Get (), Guid, Attributes, Size, Data);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<UINT8>  Before{ AllocateCopyPool (Size, Data.Get ()) };
  UINTN                BlockSize = Size;

  Status = gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration, Data.Get (), &BlockSize, Progress);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // Without a copy the data counts as changed.
  //
  if (!Before || (CompareMem (Before.Get (), Data.Get (), Size) != 0)) {
    Status = StoreVariable (Name.Get (), Guid, Attributes, Size, Data.Get ());
  }

  if (!EFI_ERROR (Status) && gModule.PendingSecurityChange) {
    CommitSecurityChanges (TRUE);
    gModule.PendingSecurityChange = FALSE;
  }

  return Status;
}

} // namespace SetupPages
