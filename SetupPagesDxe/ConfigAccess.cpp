/** @file
  ExtractConfig and RouteConfig: whole setup variables between the variable
  store and the forms browser.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "SetupVariableCatalogue.h"
#include <Library/CxxSupportLib.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/HiiLib.h>
#include <Guid/SetupSmmMessages.h>
}

namespace SetupPages {
namespace {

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
  UINTN            RequestChars = StrLen (Request);
  UINTN            Chars        = RequestChars + kBlockSuffixChars + 1;
  auto             *Whole       = static_cast<CHAR16 *>(AllocateZeroPool (Chars * sizeof (CHAR16)));

  //
  // The request is copied as it is: EDK II's PrintLib reads the characters
  // of a %s argument through signed bytes.
  //
  if (Whole != nullptr) {
    CopyMem (Whole, Request, RequestChars * sizeof (CHAR16));
    UnicodeSPrint (&Whole[RequestChars], (Chars - RequestChars) * sizeof (CHAR16), u"&OFFSET=0&WIDTH=%016LX"_s, static_cast<UINT64>(Size));
  }

  return Whole;
}

/// The number an element's text starts with, read as EDK II's routing reads
/// it (every character up to '&' or the end a hex digit, others as 0),
/// MAX_UINTN when it does not fit; Text moves past it.
UINTN
ElementNumber (
  CONST CHAR16  *&Text,
  UINTN         &Digits
  )
{
  UINTN  Value = 0;

  for (Digits = 0; (*Text != 0) && (*Text != u'&'); ++Text, ++Digits) {
    UINTN  Digit = ((*Text >= u'0') && (*Text <= u'9')) ? (*Text - u'0')
                   : ((*Text | 0x20) >= u'a') && ((*Text | 0x20) <= u'f') ? ((*Text | 0x20) - u'a' + 10) : 0;
    Value = (Value > (MAX_UINTN - Digit) / 16) ? MAX_UINTN : Value * 16 + Digit;
  }

  return Value;
}

/**
  The first "&OFFSET=" of a ConfigResp whose block does not lie within Size
  bytes or whose VALUE is shorter than its WIDTH; NULL when every block
  fits. EDK II's ConfigToBlock copies WIDTH bytes from the decoded VALUE
  whatever its length, and checks OFFSET + WIDTH against the block size
  with an addition that wraps. Blocks of another shape are left to it (it
  refuses them).
**/
CONST CHAR16 *
UnfitBlock (
  CONST CHAR16  *Config,
  UINTN         Size
  )
{
  for (CONST CHAR16 *Block = StrStr (Config, u"&OFFSET="_s); Block != nullptr; Block = StrStr (Block + 1, u"&OFFSET="_s)) {
    CONST CHAR16  *Text  = Block + StrLen (u"&OFFSET="_s);
    UINTN         Digits = 0;
    UINTN         Offset = ElementNumber (Text, Digits);

    if (StrnCmp (Text, u"&WIDTH="_s, StrLen (u"&WIDTH="_s)) != 0) {
      continue;
    }

    Text += StrLen (u"&WIDTH="_s);

    UINTN  Width = ElementNumber (Text, Digits);

    if ((Offset > Size) || (Width > Size - Offset)) {
      return Block;
    }

    if (StrnCmp (Text, u"&VALUE="_s, StrLen (u"&VALUE="_s)) == 0) {
      Text += StrLen (u"&VALUE="_s);
      ElementNumber (Text, Digits);
      if ((Digits + 1) / 2 < Width) {
        return Block;
      }
    }
  }

  return nullptr;
}

/// BlockToConfig with no answer left behind on a failure: EDK II's routing
/// returns the answer buffer it allocated when a later allocation fails.
EFI_STATUS
BlockToResults (
  CONST EFI_STRING  Request,
  CONST UINT8       *Data,
  UINTN             Size,
  EFI_STRING        *Results,
  EFI_STRING        *Progress
  )
{
  *Results = nullptr;

  EFI_STATUS  Status = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, Data, Size, Results, Progress);

  if (EFI_ERROR (Status) && (*Results != nullptr)) {
    FreePool (*Results);
    *Results = nullptr;
  }

  return Status;
}

/**
  The catalogue row of the variable a request names, when the form set whose
  configuration access This is declares it as a varstore; NULL for any other
  name and GUID, and for an unknown This.
**/
const SetupVariable *
ServedVariable (
  CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  CONST CHAR16                          *Name,
  CONST EFI_GUID                        &Guid
  )
{
  const SetupFormSetInstance  *Instance = FormSetInstanceOf (This);
  const SetupVariable         *Row      = FindSetupVariable (Name, Guid);

  if ((Instance == nullptr) || (Row == nullptr)) {
    return nullptr;
  }

  CONST EFI_HII_PACKAGE_HEADER  *Forms = FormPackageOf (*Instance);

  return ((Forms != nullptr) && FormPackageDeclaresVarStore (*Forms, Name, Guid)) ? Row : nullptr;
}

/// Hands the stored TpmOptions to the browser after a feature byte store.
VOID
RefreshBrowserTpmOptions (
  VOID
  )
{
  const SetupVariable  &Row = Catalogued (SetupVariableId::TpmOptions);
  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Data{ static_cast<UINT8 *>(BootOption::ReadWholeVariable (Row.Name, &Row.Guid, &Size)) };

  if (Data && (Size >= sizeof (QZ_SETUP_STORE_TpmOptions))) {
    HiiSetBrowserData (&Row.Guid, Row.Name, sizeof (QZ_SETUP_STORE_TpmOptions), Data.Get (), nullptr);
  }
}

/// Stores updated variable data: manufacturing data through the system
/// management handler, everything else with SetVariable.
EFI_STATUS
StoreVariable (
  const SetupVariable  &Row,
  UINT32               Attributes,
  UINTN                Size,
  UINT8                *Data
  )
{
  if (&Row == &Catalogued (SetupVariableId::FactoryConfig)) {
    EFI_STATUS  Status = SendManufacturingData (
                           QZ_MANUFACTURING_STORE_FACTORY_CONFIG,
                           reinterpret_cast<CHAR16 *>(Data),
                           Size / sizeof (CHAR16)
                           );
    RefreshBrowserTpmOptions ();
    return Status;
  }

  if (&Row == &Catalogued (SetupVariableId::BuildId)) {
    return SendManufacturingData (QZ_MANUFACTURING_STORE_BUILD_ID, reinterpret_cast<CHAR16 *>(Data), Size / sizeof (CHAR16));
  }

  return gRT->SetVariable (const_cast<CHAR16 *>(Row.Name), const_cast<EFI_GUID *>(&Row.Guid), Attributes, Size, Data);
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

  //
  // Only the varstores of the form set the request reached are served.
  //
  const SetupVariable  *Row = ServedVariable (This, Name.Get (), Guid);

  if (Row == nullptr) {
    return EFI_NOT_FOUND;
  }

  UINTN                Size = 0;
  Cxx::PoolPtr<UINT8>  Data{ static_cast<UINT8 *>(BootOption::ReadWholeVariable (Row->Name, &Row->Guid, &Size, &Status)) };

  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (!IsHeaderOnly (Request)) {
    return BlockToResults (Request, Data.Get (), Size, Results, Progress);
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

  Status = BlockToResults (Whole.Get (), Data.Get (), Size, Results, &WholeProgress);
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
  const SetupVariable   *Row = ServedVariable (This, Name.Get (), Guid);

  if (Row == nullptr) {
    return EFI_NOT_FOUND;
  }

  //
  // The factory configuration flags are never written from the browser.
  //
  if (Row == &Catalogued (SetupVariableId::FactoryConfigFlags)) {
    return EFI_SUCCESS;
  }

  UINT32               Attributes = 0;
  UINTN                Size       = 0;
  Cxx::PoolPtr<UINT8>  Data{ static_cast<UINT8 *>(BootOption::ReadWholeVariable (Row->Name, &Row->Guid, &Size, &Status)) };

  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The update keeps the attributes the variable has.
  //
  if (!StoredAttributes (Row->Name, Row->Guid, Attributes)) {
    return EFI_NOT_FOUND;
  }

  CONST CHAR16  *Unfit = UnfitBlock (Configuration, Size);

  if (Unfit != nullptr) {
    *Progress = const_cast<EFI_STRING>(Unfit);
    return EFI_INVALID_PARAMETER;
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
    Status = StoreVariable (*Row, Attributes, Size, Data.Get ());
  }

  if (!EFI_ERROR (Status) && gModule.PendingSecurityChange) {
    CommitSecurityChanges (TRUE);
    gModule.PendingSecurityChange = FALSE;
  }

  return Status;
}

} // namespace SetupPages
