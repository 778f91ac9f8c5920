/** @file
  Capturing the browser's settings as custom defaults: every varstore that
  the form sets of the HII database declare is copied from the browser into
  a volatile transfer variable "<name>_CUSTOM_BS", then the settings
  defaults service is told that the capture is complete.

  The exported package lists are read as outside input: a package or opcode
  whose length runs past its container, a zero-length opcode or a truncated
  varstore opcode ends the walk.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "CustomDefaults.h"
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

// Gathers the distinct buffer varstores of all installed HII package lists, then saves the
// browser's contents of each. CollectVarStores takes each handle's opcodes from GetFormSetOpcodes
// and walks them, and AddVarStore turns each new name and GUID pair into a VarStoreRecord on a
// linked list. CaptureVarStore then fills a record's Data and writes the variable, and
// FreeVarStores releases the list with all it owns. The service is called last, when the variables
// have been written.
constexpr const CHAR16  *kTransferSuffix = u"_CUSTOM_BS"_s;
// Must equal the length of kTransferSuffix without its terminator, since CaptureVarStore sizes the
// name buffer from it; too small a value would cut the name short.
constexpr UINTN         kTransferSuffixChars = 10;

/// Offsets of the fields of EFI_IFR_VARSTORE.
constexpr UINTN  kVarStoreGuid = 2;
constexpr UINTN  kVarStoreSize = 20;
constexpr UINTN  kVarStoreName = 22;

constexpr UINTN
OpcodeLength (
  const UINT8  *Opcode
  )
{
  // The top bit of the second header byte is the scope flag, not part of the length: 0x98 means a
  // length of 0x18, or 24 bytes, with a scope opened.
  return Opcode[1] & 0x7F;
}

/// Walks opcodes in [Bytes, Bytes + Size); Visit returns FALSE to stop.
template <typename Visitor>
VOID
WalkOpcodes (
  const UINT8  *Bytes,
  UINTN        Size,
  Visitor      Visit
  )
{
  for (UINTN Offset = 0; Offset + sizeof (EFI_IFR_OP_HEADER) <= Size; ) {
    UINTN  Length = OpcodeLength (&Bytes[Offset]);
    // The length is checked before Visit runs, so a visitor may read all Length bytes of its
    // opcode. A length under the header size has to stop the walk, because a zero would never
    // advance Offset.
    if ((Length < sizeof (EFI_IFR_OP_HEADER)) || (Length > Size - Offset) || !Visit (&Bytes[Offset], Offset, Length)) {
      return;
    }

    Offset += Length;
  }
}

// Two varstores are the same only when both name and GUID match, so one name under two GUIDs gives
// two records.
VarStoreRecord *
FindRecord (
  LIST_ENTRY      *List,
  const CHAR8     *Name,
  const EFI_GUID  &Guid
  )
{
  for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
    auto  *Record = BASE_CR (Link, VarStoreRecord, Link);
    UINTN Index   = 0;
    // The cast through UINT8 zero-extends the character just as AddVarStore does when it widens
    // the name, so bytes above 0x7F still compare equal.
    while ((Name[Index] != '\0') && (Record->Name[Index] == static_cast<CHAR16>(static_cast<UINT8>(Name[Index])))) {
      ++Index;
    }

    // Both strings must have ended at Index; otherwise a name that is only the beginning of the
    // other would match.
    if ((Name[Index] == '\0') && (Record->Name[Index] == 0) && CompareGuid (&Record->Guid, &Guid)) {
      return Record;
    }
  }

  return nullptr;
}

/// Adds the varstore of one EFI_IFR_VARSTORE opcode; FALSE when it is truncated.
BOOLEAN
AddVarStore (
  LIST_ENTRY   *List,
  const UINT8  *Opcode,
  UINTN        Length
  )
{
  if (Length <= kVarStoreName) {
    return FALSE;
  }

  auto  *Name  = reinterpret_cast<const CHAR8 *>(&Opcode[kVarStoreName]);
  // The result equals the limit when no terminator is found. With Length 28 there is room for 6
  // bytes: "Setup" and its terminator give 5 and pass, six characters without a terminator give 6
  // and are refused.
  UINTN Chars  = AsciiStrnLenS (Name, Length - kVarStoreName);

  if (Chars == Length - kVarStoreName) {
    return FALSE;   // the name runs past the opcode
  }

  EFI_GUID  Guid;
  UINT16    Size;

  // The fields are copied out bytewise because an opcode can start at any address, aligned or not.
  CopyMem (&Guid, &Opcode[kVarStoreGuid], sizeof (Guid));
  CopyMem (&Size, &Opcode[kVarStoreSize], sizeof (Size));
  // A duplicate is no error: the walk goes on and the size of the first declaration stands.
  if (FindRecord (List, Name, Guid) != nullptr) {
    return TRUE;
  }

  auto  *Record = static_cast<VarStoreRecord *>(AllocateZeroPool (sizeof (VarStoreRecord)));
  auto  *Wide   = static_cast<CHAR16 *>(AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)));

  if ((Record == nullptr) || (Wide == nullptr)) {
    FreePool (Record);
    FreePool (Wide);
    return FALSE;
  }

  for (UINTN Index = 0; Index < Chars; ++Index) {
    Wide[Index] = static_cast<UINT8>(Name[Index]);
  }

  Record->Signature = kVarStoreRecordSignature;
  Record->Guid      = Guid;
  Record->Name      = Wide;
  Record->Size      = Size;
  InsertTailList (List, &Record->Link);
  return TRUE;
}

/// Copies the browser's contents of one varstore into its transfer variable.
VOID
CaptureVarStore (
  VarStoreRecord  &Record
  )
{
  // SetVariable with no data would delete a variable instead of storing one.
  if (Record.Size == 0) {
    return;
  }

  // The record owns this buffer, so the early returns below leave it to FreeVarStores.
  Record.Data = static_cast<UINT8 *>(AllocateZeroPool (Record.Size));
  if ((Record.Data == nullptr) || !HiiGetBrowserData (&Record.Guid, Record.Name, Record.Size, Record.Data)) {
    return;
  }

  // In bytes, with room for the terminator and one spare character: "Setup" gives 2 * (5 + 10) + 4
  // = 34, of which 32 are used.
  UINTN                 NameSize = 2 * (StrLen (Record.Name) + kTransferSuffixChars) + 4;
  Cxx::PoolPtr<CHAR16>  Transfer{ AllocatePool (NameSize) };

  if (Transfer) {
    UnicodeSPrint (Transfer.Get (), NameSize, u"%s%s"_s, Record.Name, kTransferSuffix);
    gRT->SetVariable (Transfer.Get (), &Record.Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Record.Size, Record.Data);
  }
}

} // namespace

// On success the caller owns *Opcodes, a pool copy that runs from the first form set opcode to the
// end of its package. On failure *Size is 0 and *Opcodes is null.
EFI_STATUS
GetFormSetOpcodes (
  IN  EFI_HII_HANDLE  Handle,
  OUT UINTN           *Size,
  OUT UINT8           **Opcodes
  )
{
  UINTN       ListSize = 0;
  // The call without a buffer only asks for the size, so EFI_BUFFER_TOO_SMALL is the expected
  // answer.
  EFI_STATUS  Status   = gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &ListSize, nullptr);

  *Size    = 0;
  *Opcodes = nullptr;
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }

  Cxx::PoolPtr<UINT8>  List{ AllocateZeroPool (ListSize) };

  if (!List) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &ListSize, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get ()));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER); Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= ListSize; ) {
    UINT32  Word;
    CopyMem (&Word, &List.Get ()[Offset], sizeof (Word));
    // A package header packs a 24-bit length below an 8-bit type: 0x02000064 is a package of type
    // 2 and 100 bytes.
    UINTN   Length = Word & 0xFFFFFF;
    UINT8   Type   = static_cast<UINT8>(Word >> 24);
    if ((Length < sizeof (EFI_HII_PACKAGE_HEADER)) || (Length > ListSize - Offset)) {
      break;
    }

    if (Type == EFI_HII_PACKAGE_FORMS) {
      const UINT8  *Package = &List.Get ()[Offset];
      // Zero can stand for "no form set", because a real offset is at least the size of the
      // package header.
      UINTN        FormSet  = 0;
      WalkOpcodes (
        Package + sizeof (EFI_HII_PACKAGE_HEADER),
        Length - sizeof (EFI_HII_PACKAGE_HEADER),
        [&](const UINT8 *Opcode, UINTN At, UINTN) {
          if (Opcode[0] == EFI_IFR_FORM_SET_OP) {
            FormSet = sizeof (EFI_HII_PACKAGE_HEADER) + At;
            return FALSE;
          }

          return TRUE;
        }
        );
      if (FormSet != 0) {
        *Opcodes = static_cast<UINT8 *>(AllocateCopyPool (Length - FormSet, Package + FormSet));
        if (*Opcodes == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }

        *Size = Length - FormSet;
        return EFI_SUCCESS;
      }
    }

    Offset += Length;
  }

  return EFI_NOT_FOUND;
}

LIST_ENTRY *
CollectVarStores (
  VOID
  )
{
  auto  *List = static_cast<LIST_ENTRY *>(AllocateZeroPool (sizeof (LIST_ENTRY)));

  if (List == nullptr) {
    return nullptr;
  }

  InitializeListHead (List);

  EFI_HII_HANDLE  *Handles = HiiGetHiiHandles (nullptr);

  for (UINTN Index = 0; (Handles != nullptr) && (Handles[Index] != nullptr); ++Index) {
    UINTN  Size    = 0;
    UINT8  *Opcodes = nullptr;
    // A handle without a form set is skipped; the others still count.
    if (EFI_ERROR (GetFormSetOpcodes (Handles[Index], &Size, &Opcodes))) {
      continue;
    }

    // A refused varstore ends the walk of this handle's opcodes only. Records hold copies, so the
    // opcodes can be freed afterwards.
    WalkOpcodes (Opcodes, Size, [&](const UINT8 *Opcode, UINTN, UINTN Length) {
      return (Opcode[0] != EFI_IFR_VARSTORE_OP) || AddVarStore (List, Opcode, Length);
    });
    FreePool (Opcodes);
  }

  if (Handles != nullptr) {
    FreePool (Handles);
  }

  return List;
}

VOID
FreeVarStores (
  IN LIST_ENTRY  *List
  )
{
  if (List == nullptr) {
    return;
  }

  while (!IsListEmpty (List)) {
    auto  *Record = BASE_CR (GetFirstNode (List), VarStoreRecord, Link);
    RemoveEntryList (&Record->Link);
    // Data is null when CaptureVarStore never ran, found a size of zero or got no memory.
    if (Record->Data != nullptr) {
      FreePool (Record->Data);
    }

    FreePool (Record->Name);
    FreePool (Record);
  }

  FreePool (List);
}

EFI_STATUS
CaptureCustomDefaults (
  VOID
  )
{
  LIST_ENTRY  *VarStores = CollectVarStores ();

  if (VarStores != nullptr) {
    for (LIST_ENTRY *Link = GetFirstNode (VarStores); !IsNull (VarStores, Link); Link = GetNextNode (VarStores, Link)) {
      CaptureVarStore (*BASE_CR (Link, VarStoreRecord, Link));
    }

    FreeVarStores (VarStores);
  }

  QZ_SETTINGS_DEFAULTS_PROTOCOL  *Defaults = nullptr;

  if (!EFI_ERROR (gBS->LocateProtocol (&gQzSettingsDefaultsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Defaults)))) {
    QZ_DEFAULTS_REQUEST  Request = BuildDefaultsRequest ();
    Defaults->CustomDefaultsCaptured (&Request);
  }

  return EFI_SUCCESS;
}

} // namespace SetupPages
