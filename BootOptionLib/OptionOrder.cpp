/** @file
  The order variables BootOrder and DriverOrder: free numbers, appending,
  removing, and adding load options (one, or several with one order write)
  together with their order entries.
**/
#include "OptionVariableInternal.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

constexpr UINTN  kOptionNumberCount = static_cast<UINTN>(MAX_UINT16) + 1;

/// An order variable as read: its bytes and the number of 16-bit entries.
/// An odd trailing byte is kept in the bytes but is never an entry.
struct OrderVariable {
  Cxx::PoolPtr<UINT8>  Data;
  UINTN                Size    = 0;
  UINTN                Entries = 0;

  UINT16 Entry (UINTN Index) const
  {
    return ReadUnaligned16 (reinterpret_cast<CONST UINT16 *>(Data.Get () + Index * sizeof (UINT16)));
  }

  /// Index of the first entry equal to Number, or Entries when absent.
  UINTN Find (UINT16 Number) const
  {
    UINTN  Index = 0;
    while ((Index < Entries) && (Entry (Index) != Number)) {
      ++Index;
    }

    return Index;
  }
};

/// Reads an order variable; a missing one reads as empty (EFI_SUCCESS).
EFI_STATUS
ReadOrder (
  IN  CONST CHAR16   *OrderName,
  OUT OrderVariable  *Order
  )
{
  VOID        *Buffer = nullptr;
  EFI_STATUS  Status  = ReadVariable (OrderName, &gEfiGlobalVariableGuid, &Buffer, &Order->Size);
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Order->Data.Reset (static_cast<UINT8 *>(Buffer));
  Order->Entries = Order->Size / sizeof (UINT16);
  return EFI_SUCCESS;
}

/// The order variable of an option type, or NULL for an invalid type.
CONST CHAR16 *
OrderNameOf (
  IN LoadOptionType  OptionType
  )
{
  switch (OptionType) {
    case LoadOptionType::Boot:
      return kBootOrderName;
    case LoadOptionType::Driver:
      return kDriverOrderName;
  }

  return nullptr;
}

/// TRUE unless Boot#### / Driver#### of the number is known to be missing
/// (a variable the firmware cannot answer for counts as there).
BOOLEAN
OptionVariableExists (
  IN LoadOptionType  OptionType,
  IN UINT16          OptionNumber
  )
{
  CHAR16  Name[kOptionNameChars];
  UINTN   Size = 0;

  FormatOptionName (Name, OptionType, OptionNumber);
  return (BOOLEAN)(gRT->GetVariable (Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) != EFI_NOT_FOUND);
}

/// One bit per possible number: set when the order or BootNext takes it.
class TakenNumbers {
public:
  /// Reads the order and marks its numbers and, for the boot order,
  /// BootNext (only the boot order is kept clear of BootNext).
  EFI_STATUS
  Fill (
    IN  CONST CHAR16   *OrderName,
    OUT OrderVariable  *Order
    )
  {
    EFI_STATUS  Status = ReadOrder (OrderName, Order);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    mBits.Reset (static_cast<UINT8 *>(AllocateZeroPool (kOptionNumberCount / 8)));
    if (!mBits) {
      return EFI_OUT_OF_RESOURCES;
    }

    for (UINTN Index = 0; Index < Order->Entries; ++Index) {
      Take (Order->Entry (Index));
    }

    if (OrderName[0] == u'B') {
      VOID   *BootNext = nullptr;
      UINTN  Size      = 0;
      Status = ReadVariable (kBootNextName, &gEfiGlobalVariableGuid, &BootNext, &Size);
      if (!EFI_ERROR (Status)) {
        if (Size >= sizeof (UINT16)) {
          Take (ReadUnaligned16 (static_cast<CONST UINT16 *>(BootNext)));
        }

        FreePool (BootNext);
      } else if (Status != EFI_NOT_FOUND) {
        return Status;
      }
    }

    return EFI_SUCCESS;
  }

  VOID Take (UINTN Number) { mBits.Get ()[Number / 8] |= static_cast<UINT8>(1U << (Number % 8)); }

  /// The lowest number from First on that is not taken and whose option
  /// variable is not there (listed or not: an option the operating system
  /// made, one a hot key names, or one taken out of the order is never
  /// overwritten); kOptionNumberCount when there is none.
  UINTN
  LowestFree (
    IN LoadOptionType  Type,
    IN UINTN           First
    ) const
  {
    for (UINTN Number = First; Number < kOptionNumberCount; ++Number) {
      if (((mBits.Get ()[Number / 8] & (1U << (Number % 8))) == 0) && !OptionVariableExists (Type, static_cast<UINT16>(Number))) {
        return Number;
      }
    }

    return kOptionNumberCount;
  }

private:
  Cxx::PoolPtr<UINT8>  mBits;
};

} // namespace

EFI_STATUS
FindFreeOptionNumber (
  IN  CONST CHAR16  *OrderName,
  OUT UINT16        *OptionNumber
  )
{
  if ((OrderName == nullptr) || (OptionNumber == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  OrderVariable  Order;
  TakenNumbers   Taken;
  EFI_STATUS     Status = Taken.Fill (OrderName, &Order);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN  Number = Taken.LowestFree ((OrderName[0] == u'B') ? LoadOptionType::Boot : LoadOptionType::Driver, 0);
  if (Number == kOptionNumberCount) {
    return EFI_OUT_OF_RESOURCES;
  }

  *OptionNumber = static_cast<UINT16>(Number);
  return EFI_SUCCESS;
}

EFI_STATUS
AppendToOptionOrder (
  IN CONST CHAR16  *OrderName,
  IN UINT16        OptionNumber
  )
{
  if (OrderName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  OrderVariable  Order;
  EFI_STATUS     Status = ReadOrder (OrderName, &Order);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Order.Find (OptionNumber) < Order.Entries) {
    return EFI_ALREADY_STARTED;
  }

  UINTN                NewSize = Order.Size + sizeof (UINT16);
  Cxx::PoolPtr<UINT8>  NewOrder{AllocatePool (NewSize)};
  if (!NewOrder) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN  EntryBytes = Order.Entries * sizeof (UINT16);
  if (EntryBytes != 0) {
    CopyMem (NewOrder.Get (), Order.Data.Get (), EntryBytes);
  }

  WriteUnaligned16 (reinterpret_cast<UINT16 *>(NewOrder.Get () + EntryBytes), OptionNumber);
  if (Order.Size > EntryBytes) {
    // The odd trailing byte stays behind the last entry.
    NewOrder.Get ()[EntryBytes + sizeof (UINT16)] = Order.Data.Get ()[EntryBytes];
  }

  return WriteVariable (OrderName, &gEfiGlobalVariableGuid, NewSize, NewOrder.Get ());
}

EFI_STATUS
AddLoadOptionVariable (
  IN OUT LoadOption  *Option
  )
{
  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  CONST CHAR16  *OrderName = OrderNameOf (Option->OptionType);
  if (Option->OptionNumber == LOAD_OPTION_UNASSIGNED) {
    if (OrderName == nullptr) {
      return EFI_INVALID_PARAMETER;
    }

    UINT16      Number;
    EFI_STATUS  Status = FindFreeOptionNumber (OrderName, &Number);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    Option->OptionNumber = Number;
  }

  if ((OrderName == nullptr) || (Option->OptionNumber > MAX_UINT16)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_STATUS  Status = AppendToOptionOrder (OrderName, static_cast<UINT16>(Option->OptionNumber));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = WriteLoadOptionVariable (Option);
  if (EFI_ERROR (Status)) {
    RemoveOptionNumber (Option->OptionNumber, Option->OptionType);
  }

  return Status;
}

EFI_STATUS
AddLoadOptionVariables (
  IN OUT LoadOption  **Options,
  IN     UINTN       Count
  )
{
  if ((Options == nullptr) || (Count == 0) || (Options[0] == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  LoadOptionType  Type      = Options[0]->OptionType;
  CONST CHAR16    *OrderName = OrderNameOf (Type);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if ((OrderName == nullptr) || (Options[Index] == nullptr) || (Options[Index]->OptionType != Type) ||
        ((Options[Index]->OptionNumber > MAX_UINT16) && (Options[Index]->OptionNumber != LOAD_OPTION_UNASSIGNED)))
    {
      return EFI_INVALID_PARAMETER;
    }
  }

  OrderVariable  Order;
  TakenNumbers   Taken;
  EFI_STATUS     Status = Taken.Fill (OrderName, &Order);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The new order: the old entries, then the new numbers, then an odd
  // trailing byte if the old order had one.
  UINTN                  OldBytes      = Order.Entries * sizeof (UINT16);
  UINTN                  TrailingBytes = Order.Size - OldBytes;
  Cxx::PoolPtr<UINT8>    NewOrder{AllocatePool (Order.Size + Count * sizeof (UINT16))};
  Cxx::PoolPtr<BOOLEAN>  Listed{static_cast<BOOLEAN *>(AllocateZeroPool (Count * sizeof (BOOLEAN)))};
  if (!NewOrder || !Listed) {
    return EFI_OUT_OF_RESOURCES;
  }

  if (OldBytes != 0) {
    CopyMem (NewOrder.Get (), Order.Data.Get (), OldBytes);
  }

  auto  NewEntry = [&](UINTN At) { return reinterpret_cast<UINT16 *>(NewOrder.Get () + At); };

  // Each record takes the lowest number still free, as when they are added
  // one after the other; a number listed already is not listed again.
  UINTN  Bytes = OldBytes;
  UINTN  Next  = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    LoadOption  &Option = *Options[Index];
    if (Option.OptionNumber == LOAD_OPTION_UNASSIGNED) {
      Next = Taken.LowestFree (Type, Next);
      if (Next == kOptionNumberCount) {
        Status = EFI_OUT_OF_RESOURCES;
        continue;
      }

      Option.OptionNumber = Next;
    } else {
      BOOLEAN  Already = (BOOLEAN)(Order.Find (static_cast<UINT16>(Option.OptionNumber)) < Order.Entries);
      for (UINTN At = OldBytes; !Already && (At < Bytes); At += sizeof (UINT16)) {
        Already = (BOOLEAN)(ReadUnaligned16 (NewEntry (At)) == Option.OptionNumber);
      }

      if (Already) {
        Status = EFI_ALREADY_STARTED;
        continue;
      }
    }

    Taken.Take (static_cast<UINTN>(Option.OptionNumber));
    WriteUnaligned16 (NewEntry (Bytes), static_cast<UINT16>(Option.OptionNumber));
    Bytes                += sizeof (UINT16);
    Listed.Get ()[Index]  = TRUE;
  }

  if (Bytes == OldBytes) {
    return Status;
  }

  // The order is written once, before the options: a failure part way
  // leaves no option that the order does not list.
  if (TrailingBytes != 0) {
    NewOrder.Get ()[Bytes] = Order.Data.Get ()[OldBytes];
  }

  EFI_STATUS  Written = WriteVariable (OrderName, &gEfiGlobalVariableGuid, Bytes + TrailingBytes, NewOrder.Get ());
  if (EFI_ERROR (Written)) {
    return Written;
  }

  // Numbers whose option could not be written leave the order again, all
  // with one more write, and the platform's boot-order record.
  UINTN  Kept = OldBytes;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Listed.Get ()[Index]) {
      Written = WriteLoadOptionVariable (Options[Index]);
      if (!EFI_ERROR (Written)) {
        WriteUnaligned16 (NewEntry (Kept), static_cast<UINT16>(Options[Index]->OptionNumber));
        Kept += sizeof (UINT16);
        continue;
      }

      Status = Written;
      if (Type == LoadOptionType::Boot) {
        DropFromUefiBootOrder (static_cast<UINT16>(Options[Index]->OptionNumber));
      }
    }
  }

  if (Kept != Bytes) {
    if (TrailingBytes != 0) {
      NewOrder.Get ()[Kept] = Order.Data.Get ()[OldBytes];
    }

    WriteVariable (OrderName, &gEfiGlobalVariableGuid, Kept + TrailingBytes, NewOrder.Get ());
  }

  return Status;
}

EFI_STATUS
RemoveFromOptionOrder (
  IN CONST CHAR16  *OrderName,
  IN UINT16        OptionNumber
  )
{
  if (OrderName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  OrderVariable  Order;
  EFI_STATUS     Status = ReadOrder (OrderName, &Order);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINTN  Position = Order.Find (OptionNumber);
  if (Position == Order.Entries) {
    return EFI_NOT_FOUND;
  }

  // Close the gap in place; an odd trailing byte moves along.
  UINT8  *Bytes  = Order.Data.Get ();
  UINTN  At      = Position * sizeof (UINT16);
  CopyMem (Bytes + At, Bytes + At + sizeof (UINT16), Order.Size - At - sizeof (UINT16));
  Status = WriteVariable (OrderName, &gEfiGlobalVariableGuid, Order.Size - sizeof (UINT16), Bytes);

  // Driver numbers are not Boot#### numbers: only the boot order's removals
  // reach the platform's UEFI boot-order record.
  if (StrCmp (OrderName, kBootOrderName) == 0) {
    DropFromUefiBootOrder (OptionNumber);
  }

  return Status;
}

EFI_STATUS
RemoveOptionNumber (
  IN UINT64          OptionNumber,
  IN LoadOptionType  OptionType
  )
{
  CONST CHAR16  *OrderName = OrderNameOf (OptionType);
  if ((OptionNumber > MAX_UINT16) || (OrderName == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  return RemoveFromOptionOrder (OrderName, static_cast<UINT16>(OptionNumber));
}

} // namespace BootOption
