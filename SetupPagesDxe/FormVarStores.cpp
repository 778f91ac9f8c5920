/** @file
  The buffer varstores (EFI_IFR_VARSTORE) a form package declares.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
}

namespace SetupPages {
namespace {

// Looks for a varstore with a given name and GUID in a single form package, without copying or
// allocating. FormPackageDeclaresVarStore sets the bounds and calls NextVarStore, which moves a
// shared cursor over the opcodes, until one matches or the opcodes end.
constexpr UINTN  kOpcodeHeaderSize   = sizeof (EFI_IFR_OP_HEADER);
constexpr UINTN  kVarStoreNameOffset = OFFSET_OF (EFI_IFR_VARSTORE, Name);

/// TRUE when the ASCII name of VarStore, within its opcode, equals Name.
BOOLEAN
SameName (
  CONST EFI_IFR_VARSTORE  &VarStore,
  CONST CHAR16            *Name
  )
{
  CONST UINT8  *Ascii    = VarStore.Name;
  // Cannot wrap below zero, because NextVarStore returns only opcodes longer than
  // kVarStoreNameOffset.
  UINTN        NameRoom = VarStore.Header.Length - kVarStoreNameOffset;

  for (UINTN Index = 0; Index < NameRoom; ++Index) {
    if (Ascii[Index] != Name[Index]) {
      return FALSE;
    }

    if (Name[Index] == 0) {
      return TRUE;
    }
  }

  // A name with no terminator inside its opcode matches nothing.
  return FALSE;
}

} // namespace

CONST EFI_IFR_VARSTORE *
NextVarStore (
  IN OUT CONST UINT8  *&Cursor,
  IN CONST UINT8      *End
  )
{
  while ((Cursor < End) && (static_cast<UINTN>(End - Cursor) >= kOpcodeHeaderSize)) {
    auto   *Opcode = reinterpret_cast<CONST EFI_IFR_OP_HEADER *>(Cursor);
    UINTN  Length  = Opcode->Length;

    if ((Length < kOpcodeHeaderSize) || (Length > static_cast<UINTN>(End - Cursor))) {
      return nullptr;
    }

    // The cursor moves before the opcode is tested, so the next call resumes behind the one
    // returned. A malformed length leaves it in place.
    Cursor += Length;
    if ((Opcode->OpCode == EFI_IFR_VARSTORE_OP) && (Length > kVarStoreNameOffset)) {
      return reinterpret_cast<CONST EFI_IFR_VARSTORE *>(Opcode);
    }
  }

  return nullptr;
}

BOOLEAN
FormPackageDeclaresVarStore (
  IN CONST EFI_HII_PACKAGE_HEADER  &Package,
  IN CONST CHAR16                  *Name,
  IN CONST EFI_GUID                &Guid
  )
{
  // A length below the header size would put End before the first opcode.
  if ((Name == nullptr) || (Package.Type != EFI_HII_PACKAGE_FORMS) || (Package.Length < sizeof (Package))) {
    return FALSE;
  }

  CONST UINT8  *Cursor = reinterpret_cast<CONST UINT8 *>(&Package + 1);
  CONST UINT8  *End    = reinterpret_cast<CONST UINT8 *>(&Package) + Package.Length;

  for (CONST EFI_IFR_VARSTORE *VarStore = NextVarStore (Cursor, End); VarStore != nullptr; VarStore = NextVarStore (Cursor, End)) {
    if (CompareGuid (&VarStore->Guid, &Guid) && SameName (*VarStore, Name)) {
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace SetupPages
