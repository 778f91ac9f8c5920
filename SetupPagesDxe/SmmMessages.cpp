/** @file
  Messages to the system management mode handlers of the setup pages.
  Communication buffers are taken from the PI SMM communication region
  table; a message gives back the entries it took once it is answered.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"

extern "C" {
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupSmmMessages.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiLib.h>
}

namespace SetupPages {
namespace {

constexpr UINTN  kHeaderSize = OFFSET_OF (EFI_SMM_COMMUNICATE_HEADER, Data);

EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *
RegionTable (
  VOID
  )
{
  VOID  *Table = nullptr;

  if (EFI_ERROR (EfiGetSystemConfigurationTable (&gEdkiiPiSmmCommunicationRegionTableGuid, &Table))) {
    return nullptr;
  }

  auto  *Region = static_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Table);

  //
  // Entries are walked by the table's own stride; a stride too short for a
  // descriptor would make the walk read garbage.
  //
  if ((Region == nullptr) || (Region->DescriptorSize < sizeof (EFI_MEMORY_DESCRIPTOR))) {
    return nullptr;
  }

  return Region;
}

EFI_MEMORY_DESCRIPTOR *
RegionEntry (
  EDKII_PI_SMM_COMMUNICATION_REGION_TABLE  &Table,
  UINTN                                    Index
  )
{
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(
           reinterpret_cast<UINT8 *>(&Table + 1) + Index * Table.DescriptorSize
           );
}

/// The region entries one message takes, each given back when the message
/// goes out of scope; entries it did not take are left as they are.
class MessageBuffers {
public:
  MessageBuffers () = default;
  MessageBuffers (const MessageBuffers &) = delete;
  MessageBuffers &operator= (const MessageBuffers &) = delete;

  ~MessageBuffers ()
  {
    for (UINTN Index = 0; Index < mCount; ++Index) {
      mTaken[Index]->Type = EfiConventionalMemory;
    }
  }

  /// Takes a zeroed free entry of at least Size bytes; the first entry is never used.
  EFI_STATUS
  Take (
    UINTN  Size,
    VOID   **Buffer
    )
  {
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }

    EDKII_PI_SMM_COMMUNICATION_REGION_TABLE  *Table = RegionTable ();

    if ((Table == nullptr) || (mCount == kMaxBuffers)) {
      return EFI_OUT_OF_RESOURCES;
    }

    for (UINTN Index = 1; Index < Table->NumberOfEntries; ++Index) {
      EFI_MEMORY_DESCRIPTOR  *Entry = RegionEntry (*Table, Index);
      if ((Entry->Type == EfiConventionalMemory) && (EFI_PAGES_TO_SIZE (Entry->NumberOfPages) >= Size)) {
        Entry->Type      = EfiReservedMemoryType;
        mTaken[mCount++] = Entry;
        *Buffer          = reinterpret_cast<VOID *>(static_cast<UINTN>(Entry->PhysicalStart));
        ZeroMem (*Buffer, Size);
        return EFI_SUCCESS;
      }
    }

    return EFI_OUT_OF_RESOURCES;
  }

private:
  static constexpr UINTN  kMaxBuffers = 2;   ///< a message and the text it points to

  EFI_MEMORY_DESCRIPTOR  *mTaken[kMaxBuffers] = {};
  UINTN                  mCount               = 0;
};

EFI_SMM_COMMUNICATION_PROTOCOL *
SmmCommunication (
  VOID
  )
{
  if (gModule.SmmCommunication == nullptr) {
    gBS->LocateProtocol (
           &gEfiSmmCommunicationProtocolGuid,
           nullptr,
           reinterpret_cast<VOID **>(&gModule.SmmCommunication)
           );
  }

  return gModule.SmmCommunication;
}

/// Builds a message for HandlerGuid in a new buffer; returns its payload.
EFI_STATUS
NewMessage (
  MessageBuffers              &Buffers,
  const EFI_GUID              &HandlerGuid,
  UINTN                       PayloadSize,
  EFI_SMM_COMMUNICATE_HEADER  **Message
  )
{
  VOID        *Buffer = nullptr;
  EFI_STATUS  Status  = Buffers.Take (kHeaderSize + PayloadSize, &Buffer);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  *Message = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(Buffer);
  CopyGuid (&(*Message)->HeaderGuid, &HandlerGuid);
  (*Message)->MessageLength = PayloadSize;
  return EFI_SUCCESS;
}

/// Sends a message; the handler's answer is read from the buffer.
EFI_STATUS
Send (
  EFI_SMM_COMMUNICATE_HEADER  *Message
  )
{
  EFI_SMM_COMMUNICATION_PROTOCOL  *Communication = SmmCommunication ();

  if (Communication == nullptr) {
    return EFI_NOT_FOUND;
  }

  UINTN  Size = kHeaderSize + Message->MessageLength;

  Communication->Communicate (Communication, Message, &Size);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS
SendPlatformQuery (
  IN  UINT8  Selector,
  OUT UINT8  *Answer
  )
{
  *Answer = 0;

  MessageBuffers              Buffers;
  EFI_SMM_COMMUNICATE_HEADER  *Message = nullptr;
  EFI_STATUS                  Status   = NewMessage (Buffers, gQzSmmPlatformQueryGuid, sizeof (QZ_PLATFORM_QUERY_MESSAGE), &Message);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  QZ_PLATFORM_QUERY_MESSAGE  Query = { Selector, 0 };

  CopyMem (Message->Data, &Query, sizeof (Query));
  Status = Send (Message);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (&Query, Message->Data, sizeof (Query));
  *Answer = Query.Answer;
  return EFI_SUCCESS;
}

EFI_STATUS
SendManufacturingData (
  IN UINT8         Command,
  IN CONST CHAR16  *Text,
  IN UINTN         MaxChars
  )
{
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  MessageBuffers  Buffers;

  //
  // The text travels in its own buffer, always NUL-terminated.
  //
  UINTN       Chars    = StrnLenS (Text, MaxChars);
  VOID        *TextCopy = nullptr;
  EFI_STATUS  Status    = Buffers.Take ((Chars + 1) * sizeof (CHAR16), &TextCopy);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (TextCopy, Text, Chars * sizeof (CHAR16));

  EFI_SMM_COMMUNICATE_HEADER  *Message = nullptr;

  Status = NewMessage (Buffers, gQzSmmManufacturingDataGuid, sizeof (QZ_MANUFACTURING_DATA_MESSAGE), &Message);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  QZ_MANUFACTURING_DATA_MESSAGE  Request = {};

  Request.Command     = Command;
  Request.DataAddress = reinterpret_cast<UINTN>(TextCopy);
  Request.Status      = EFI_INVALID_PARAMETER;
  CopyMem (Message->Data, &Request, sizeof (Request));

  Status = Send (Message);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (&Request, Message->Data, sizeof (Request));
  return Request.Status;
}

} // namespace SetupPages
