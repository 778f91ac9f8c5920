/** @file
  Internal interfaces of the custom defaults capture: the varstores that the
  IFR of every registered package list declares.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
}

namespace SetupPages {

inline constexpr UINT64  kVarStoreRecordSignature = 0x47545356;   // "VSTG"

/// One distinct (name, GUID) varstore of the form sets.
struct VarStoreRecord {
  UINT64      Signature;
  LIST_ENTRY  Link;
  EFI_GUID    Guid;
  CHAR16      *Name;
  UINT16      Size;
  UINT8       *Data;
};

/**
  The form set opcodes of a package list: a copy (caller frees) of the
  bytes from its first EFI_IFR_FORM_SET opcode to the end of that forms
  package. Exported bytes whose lengths run past their package or list end
  the walk.

  @retval EFI_NOT_FOUND         No forms package with a form set.
  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS GetFormSetOpcodes (IN EFI_HII_HANDLE Handle, OUT UINTN *Size, OUT UINT8 **Opcodes);

/// The varstores of every package list in the HII database, each once;
/// NULL when memory runs out (a list lacking varstores is never returned).
/// Free with FreeVarStores.
LIST_ENTRY *CollectVarStores (VOID);

VOID FreeVarStores (IN LIST_ENTRY *List);

} // namespace SetupPages
