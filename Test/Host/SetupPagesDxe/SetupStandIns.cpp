/** @file
  Stand-ins of the outside services the setup pages call, for host tests.
**/

#include "SetupStandIns.h"

extern "C" {
#include <Protocol/SetupExit.h>
#include <Protocol/SecurityState.h>
#include <Protocol/SmmCommunication.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigRouting.h>
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupSmmMessages.h>
#include <Protocol/SetupStringUpdate.h>
#include <Protocol/SetupStringIndex.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

#include <cstdio>
#include <cstring>

namespace SetupStandIns {
namespace {

// Fakes the services around the setup pages driver, answering from one shared state that tests
// fill in beforehand and inspect afterwards. The protocol functions log their calls here and take
// their configurable answers from here at call time, so a test may change an answer after the
// protocol is installed. The Install functions publish static protocol tables, and Reset puts the
// state back to its defaults. The SMM communication region is kept outside this state, in static
// buffers that InstallSmmCommunication lays out, and it has to run before the region entries are
// used.
State  gState;

// ---------------------------------------------------------------- registry

EFI_STATUS EFIAPI
RegisterQuestionHandler (UINT64 QuestionId, QZ_SETUP_QUESTION_HANDLER Handler)
{
  // Duplicates are kept, and the order of registration is the order in which lookups hand the
  // handlers out.
  gState.Registrations.push_back ({ QuestionId, Handler });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UnregisterQuestionHandler (UINT64, QZ_SETUP_QUESTION_HANDLER)
{
  // Registrations are never removed, so the log still shows them after such a call.
  return EFI_UNSUPPORTED;
}

// Hands out one handler per call. EFI_VOLUME_FULL means that more follow and EFI_SUCCESS marks the
// last: three handlers give VOLUME_FULL, VOLUME_FULL, SUCCESS, and a fourth call starts again at
// the first. The cursor is shared by all question ids, so a walk has to be finished before another
// id is looked up.
EFI_STATUS EFIAPI
GetQuestionHandler (UINT16 QuestionId, QZ_SETUP_QUESTION_HANDLER *Handler)
{
  gState.Lookups.push_back (QuestionId);
  std::vector<QZ_SETUP_QUESTION_HANDLER>  Handlers = HandlersOf (QuestionId);

  if (Handlers.empty ()) {
    gState.Cursor = 0;
    return EFI_NOT_FOUND;
  }

  *Handler = Handlers[gState.Cursor];
  if (gState.Cursor + 1 < Handlers.size ()) {
    ++gState.Cursor;
    return EFI_VOLUME_FULL;
  }

  gState.Cursor = 0;
  return EFI_SUCCESS;
}

QZ_SETUP_QUESTION_REGISTRY_PROTOCOL  gRegistry = { RegisterQuestionHandler, UnregisterQuestionHandler, GetQuestionHandler };

// ---------------------------------------------------------------- defaults

EFI_STATUS
RecordDefaults (unsigned Member, QZ_DEFAULTS_REQUEST *Request)
{
  // A null request is logged too, with a count and kind of zero.
  DefaultsCall  Call{ Member, 0, 0 };

  if (Request != nullptr) {
    Call.Count = Request->Count;
    if ((Request->Count > 0) && (Request->Entries != nullptr)) {
      // The kind of the first entry stands for the whole request.
      Call.Kind = Request->Entries[0].Kind;
    }
  }

  gState.DefaultsCalls.push_back (Call);
  // Member is the position in the protocol table below. The last one alone has an answer that a
  // test can set.
  return (Member == 3) ? gState.RestoreSecurityStatus : EFI_SUCCESS;
}

QZ_SETTINGS_DEFAULTS_PROTOCOL  gDefaults = {
  [](QZ_DEFAULTS_REQUEST *R) EFIAPI -> EFI_STATUS { return RecordDefaults (0, R); },
  [](QZ_DEFAULTS_REQUEST *R) EFIAPI -> EFI_STATUS { return RecordDefaults (1, R); },
  [](QZ_DEFAULTS_REQUEST *R) EFIAPI -> EFI_STATUS { return RecordDefaults (2, R); },
  [](QZ_DEFAULTS_REQUEST *R) EFIAPI -> EFI_STATUS { return RecordDefaults (3, R); },
};

// ---------------------------------------------------------------- exit, state, info

QZ_SETUP_EXIT_PROTOCOL  gExit = {
  []() EFIAPI -> BOOLEAN { ++gState.ExitCalls; return gState.SaveAndExitAnswer; },
  []() EFIAPI -> BOOLEAN { ++gState.ExitCalls; return gState.OptionRomRestartAnswer; },
};

// The lambda reads gState on each call, so a state changed in mid-test is seen at once.
QZ_SECURITY_STATE_PROTOCOL  gSecurityState = {
  []() EFIAPI -> UINT8 { return gState.SecurityState; },
};

QZ_PLATFORM_INFO_PROTOCOL  gPlatformInfo = {
  [](UINT8 *Buffer) EFIAPI -> EFI_STATUS {
    ++gState.PlatformInfoCalls;
    // On a failure status the caller's buffer stays untouched, though the call is still counted.
    // On success both buffers must hold QZ_PLATFORM_INFO_SIZE bytes.
    if (!EFI_ERROR (gState.PlatformInfoStatus)) {
      std::memcpy (Buffer, gState.PlatformInfo.data (), QZ_PLATFORM_INFO_SIZE);
    }

    return gState.PlatformInfoStatus;
  },
};

// ---------------------------------------------------------------- SMM communication

constexpr UINTN  kMaxRegionEntries = 8;
// Together with kMaxRegionEntries this sizes gRegion, so InstallSmmCommunication refuses larger
// values.
constexpr UINTN  kMaxDescriptorSize = 64;

/// The region table: its header, then NumberOfEntries descriptors each
/// DescriptorSize bytes apart.
alignas (8) UINT8  gRegion[sizeof (EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) + kMaxRegionEntries * kMaxDescriptorSize];
// One page for each possible entry, aligned to 4096 because a memory descriptor describes whole
// pages.
alignas (4096) UINT8  gRegionPages[kMaxRegionEntries][EFI_PAGE_SIZE];

EDKII_PI_SMM_COMMUNICATION_REGION_TABLE &
RegionHeader ()
{
  return *reinterpret_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(gRegion);
}

// Steps by the DescriptorSize in the header and not by the size of the structure, as UEFI memory
// maps require. With a stride of 48, entry 2 starts 96 bytes after the header, so the header has
// to be filled in first.
EFI_MEMORY_DESCRIPTOR &
RegionEntry (UINTN Index)
{
  return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(
           gRegion + sizeof (EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) + Index * RegionHeader ().DescriptorSize);
}

EFI_STATUS EFIAPI
Communicate (CONST EFI_SMM_COMMUNICATION_PROTOCOL *, VOID *Buffer, UINTN *Size)
{
  auto        *Header = static_cast<EFI_SMM_COMMUNICATE_HEADER *>(Buffer);
  SmmMessage  Message{ Header->HeaderGuid, Header->MessageLength, {}, {} };

  // The payload is copied before an answer is written into the same buffer, so the log holds what
  // the driver sent.
  Message.Payload.assign (Header->Data, Header->Data + Header->MessageLength);
  if (Emu::SameGuid (Header->HeaderGuid, gQzSmmPlatformQueryGuid) && (Header->MessageLength >= 2)) {
    auto  *Query = reinterpret_cast<QZ_PLATFORM_QUERY_MESSAGE *>(Header->Data);
    // The answer goes back in place, in the caller's own message. Selectors from 2 up have no
    // configured answer and get 0.
    Query->Answer = (Query->Selector < 2) ? gState.PlatformQueryAnswer[Query->Selector] : 0;
  } else if (Emu::SameGuid (Header->HeaderGuid, gQzSmmManufacturingDataGuid)) {
    auto  *Request = reinterpret_cast<QZ_MANUFACTURING_DATA_MESSAGE *>(Header->Data);
    // The message carries the address of the text and not the text itself. It is read during the
    // call, because the caller may reuse that memory afterwards.
    Message.Text    = Emu::U16 (reinterpret_cast<const CHAR16 *>(static_cast<UINTN>(Request->DataAddress)));
    Request->Status = gState.ManufacturingAnswer;
  }

  // Messages with an unknown GUID are logged as well, but get no answer.
  gState.SmmMessages.push_back (Message);
  return EFI_SUCCESS;
}

EFI_SMM_COMMUNICATION_PROTOCOL  gSmmCommunication = { Communicate };

// ---------------------------------------------------------------- forms browser

EFI_STATUS EFIAPI
SendForm (
  CONST EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *, UINT16,
  CONST EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *)
{
  return EFI_UNSUPPORTED;
}

// The config routing functions parse strings that begin with a full header, while the browser
// callback exchanges strings that begin at OFFSET. This header is put in front for the conversion
// and is not passed on to the caller.
constexpr const char16_t  *kHeaderTemplate = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

EFI_STATUS EFIAPI
BrowserCallback (
  CONST EFI_FORM_BROWSER2_PROTOCOL  *,
  UINTN                             *ResultsDataSize,
  EFI_STRING                        ResultsData,
  BOOLEAN                           RetrieveData,
  CONST EFI_GUID                    *,
  CONST CHAR16                      *VariableName
  )
{
  // The browser's own work never runs out of memory: failure sweeps fail
  // the allocations of the code under test. (EDK II's UefiHiiLib leaks its
  // answer buffer when the browser's second call fails.)
  Emu::AllocationFailuresPaused  Paused;
  std::u16string  Name = Emu::U16 (VariableName);
  auto            Found = gState.BrowserData.find (Name);

  if (Found == gState.BrowserData.end ()) {
    return EFI_NOT_FOUND;
  }

  Emu::Bytes  &Block = Found->second;

  if (RetrieveData) {
    std::u16string  Request = std::u16string (kHeaderTemplate) + u"&OFFSET=0&WIDTH=" +
                              [&] { char Buf[32]; std::snprintf (Buf, sizeof (Buf), "%016zX", Block.size ());
                                    return std::u16string (Buf, Buf + std::strlen (Buf)); }();
    EFI_STRING      Config = nullptr;
    EFI_STRING      Progress = nullptr;
    EFI_STATUS      Status = gHiiConfigRouting->BlockToConfig (
                                                  gHiiConfigRouting,
                                                  reinterpret_cast<CHAR16 *>(Request.data ()),
                                                  Block.data (),
                                                  Block.size (),
                                                  &Config,
                                                  &Progress
                                                  );
    if (EFI_ERROR (Status)) {
      return Status;
    }

    std::u16string  Body = Emu::U16 (Config);
    gBS->FreePool (Config);
    Body = Body.substr (Body.find (u"&OFFSET=") + 1);
    UINTN  Needed = (Body.size () + 1) * sizeof (CHAR16);
    if (*ResultsDataSize < Needed) {
      *ResultsDataSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }

    std::memcpy (ResultsData, Body.c_str (), Needed);
    return EFI_SUCCESS;
  }

  std::u16string  Response = std::u16string (kHeaderTemplate) + u"&" + Emu::U16 (ResultsData);
  UINTN           Size     = Block.size ();
  EFI_STRING      Progress = nullptr;

  gState.BrowserWrites.push_back (Name);
  return gHiiConfigRouting->ConfigToBlock (
                              gHiiConfigRouting,
                              reinterpret_cast<CHAR16 *>(Response.data ()),
                              Block.data (),
                              &Size,
                              &Progress
                              );
}

EFI_FORM_BROWSER2_PROTOCOL  gFormBrowser = { SendForm, BrowserCallback };

// ---------------------------------------------------------------- SMBIOS and string update

EFI_STATUS EFIAPI
SmbiosGetNext (
  CONST EFI_SMBIOS_PROTOCOL *, EFI_SMBIOS_HANDLE *Handle, EFI_SMBIOS_TYPE *Type,
  EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *)
{
  EXPECT_EQ (Type, nullptr) << "the records are walked without a type filter";
  // The reserved handle starts a walk, so the first record is taken. Otherwise the loop passes
  // records until it meets the caller's handle and takes the one after it: with records 1, 2 and
  // 3, handle 1 yields 2.
  bool  Take = (*Handle == SMBIOS_HANDLE_PI_RESERVED);

  for (auto &Buffer : gState.SmbiosRecords) {
    auto  *Header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Buffer.get ());
    if (Take) {
      *Handle = Header->Handle;
      *Record = Header;
      return EFI_SUCCESS;
    }

    Take = (Header->Handle == *Handle);
  }

  *Handle = SMBIOS_HANDLE_PI_RESERVED;
  // Reached after the last record, and also for a handle that no record has. The handle has been
  // set back to the reserved value, so the next call starts over.
  return EFI_NOT_FOUND;
}

// GetNext is the sole function provided. The other three pointers are null and must not be called.
EFI_SMBIOS_PROTOCOL  gSmbios = { nullptr, nullptr, nullptr, SmbiosGetNext, 3, 0 };

EFI_STATUS EFIAPI
SetIndexedString (UINT32 Index, CHAR16 *Text)
{
  // The update is logged before it is tried, so a test sees it even when storing fails below.
  gState.IndexedStrings.emplace_back (Index, Emu::U16 (Text));
  if (!gState.StoreIndexedStrings) {
    return EFI_SUCCESS;
  }

  QZ_SETUP_STRING_INDEX_PROTOCOL  *Lookup = nullptr;
  EFI_HII_HANDLE                  Handle  = nullptr;
  EFI_STRING_ID                   Id      = 0;

  // The index is resolved through the lookup protocol at call time, so that protocol has to be
  // installed by then. If it is absent or does not know the index, the caller gets EFI_NOT_FOUND.
  if (EFI_ERROR (gBS->LocateProtocol (&gQzSetupStringIndexProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Lookup))) ||
      EFI_ERROR (Lookup->LookupStringIndex (Index, &Handle, &Id)))
  {
    return EFI_NOT_FOUND;
  }

  // Without a language list the string is updated in the languages its package list supports.
  // HiiSetString reports failure as string id 0.
  return (HiiSetString (Handle, Id, Text, nullptr) == 0) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

QZ_SETUP_STRING_UPDATE_PROTOCOL  gStringUpdate = { SetIndexedString };

} // namespace

State &
Get ()
{
  return gState;
}

void
Reset ()
{
  // Also frees the SMBIOS records, so pointers handed out by SmbiosGetNext end here. Installed
  // protocols and the SMM region are left as they are.
  gState = State{};
}

std::vector<QZ_SETUP_QUESTION_HANDLER>
HandlersOf (UINT16 QuestionId)
{
  std::vector<QZ_SETUP_QUESTION_HANDLER>  Handlers;

  for (const Registration &Row : gState.Registrations) {
    // A registered id above 0xFFFF cannot match, because lookups use 16-bit ids.
    if (Row.QuestionId == QuestionId) {
      Handlers.push_back (Row.Handler);
    }
  }

  return Handlers;
}

// The installed tables are statics that hold function pointers and no test data, so installing may
// come before or after the answers are set.
void InstallQuestionRegistry () { Emu::InstallProtocol (gQzSetupQuestionRegistryProtocolGuid, &gRegistry); }
void InstallSettingsDefaults () { Emu::InstallProtocol (gQzSettingsDefaultsProtocolGuid, &gDefaults); }
void InstallSetupExit () { Emu::InstallProtocol (gQzSetupExitProtocolGuid, &gExit); }
void InstallSecurityState () { Emu::InstallProtocol (gQzSecurityStateProtocolGuid, &gSecurityState); }
void InstallPlatformInfo () { Emu::InstallProtocol (gQzPlatformInfoProtocolGuid, &gPlatformInfo); }
void InstallFormBrowser () { Emu::InstallProtocol (gEfiFormBrowser2ProtocolGuid, &gFormBrowser); }
void InstallSmbios () { Emu::InstallProtocol (gEfiSmbiosProtocolGuid, &gSmbios); }
void InstallStringUpdate () { Emu::InstallProtocol (gQzSetupStringUpdateProtocolGuid, &gStringUpdate); }

// Lays out a raw SMBIOS record: a 4-byte header, the formatted area, then the string set. The
// length byte covers the first two parts, so Formatted may have at most 251 bytes. The handle is
// little-endian: 0x1234 is stored as 34 12.
Emu::Bytes
SmbiosBytes (UINT8 Type, UINT16 Handle, const Emu::Bytes &Formatted, const std::vector<std::string> &Strings)
{
  Emu::Bytes  Record = { Type, static_cast<UINT8>(4 + Formatted.size ()), static_cast<UINT8>(Handle), static_cast<UINT8>(Handle >> 8) };

  Record.insert (Record.end (), Formatted.begin (), Formatted.end ());
  for (const std::string &Text : Strings) {
    Record.insert (Record.end (), Text.begin (), Text.end ());
    Record.push_back (0);
  }

  // A string set ends with two zero bytes. "A" and "B" give 41 00 42 00 00, and without strings
  // this byte and the one below form the pair. An empty string in the list would look like the end
  // of the set.
  if (Strings.empty ()) {
    Record.push_back (0);
  }

  Record.push_back (0);
  return Record;
}

void
AddSmbiosRecord (const Emu::Bytes &Record)
{
  // Each record has its own heap block, so pointers already handed out stay valid when the vector
  // grows.
  std::unique_ptr<UINT8[]>  Buffer (new UINT8[Record.size ()]);

  std::memcpy (Buffer.get (), Record.data (), Record.size ());
  gState.SmbiosRecords.push_back (std::move (Buffer));
}

// May be called again to change the layout: the table is rebuilt in the same buffer, and the
// protocol is installed just once. The contents of the region pages are not cleared.
void
InstallSmmCommunication (UINTN Entries, UINT32 DescriptorSize)
{
  ASSERT_LE (Entries, kMaxRegionEntries);
  ASSERT_LE (DescriptorSize, kMaxDescriptorSize);
  std::memset (gRegion, 0, sizeof (gRegion));
  RegionHeader ().Version         = 1;
  RegionHeader ().NumberOfEntries = static_cast<UINT32>(Entries);
  RegionHeader ().DescriptorSize  = DescriptorSize;
  // With a stride too short for a descriptor each entry overlaps the next.
  for (UINTN Index = 0; Index < Entries; ++Index) {
    // With a stride of 24, for example, the next entry's Type lands on this entry's NumberOfPages,
    // which then reads 7 instead of 1.
    RegionEntry (Index).Type          = EfiConventionalMemory;
    RegionEntry (Index).PhysicalStart = reinterpret_cast<UINTN>(gRegionPages[Index]);
    RegionEntry (Index).NumberOfPages = 1;
  }

  ASSERT_EQ (Emu::SystemTable ()->BootServices->InstallConfigurationTable (&gEdkiiPiSmmCommunicationRegionTableGuid, gRegion), EFI_SUCCESS);
  if (Emu::HandlesWith (gEfiSmmCommunicationProtocolGuid).empty ()) {
    Emu::InstallProtocol (gEfiSmmCommunicationProtocolGuid, &gSmmCommunication);
  }
}

std::vector<UINT32>
RegionEntryTypes ()
{
  std::vector<UINT32>  Types;

  for (UINTN Index = 0; Index < RegionHeader ().NumberOfEntries; ++Index) {
    // Reads the live table, so changes the driver made to the descriptors show up.
    Types.push_back (RegionEntry (Index).Type);
  }

  return Types;
}

void
SetRegionEntry (UINTN Index, UINT32 Type, UINT8 Fill)
{
  // Before the region is installed the entry count is zero, so any index fails here.
  ASSERT_LT (Index, RegionHeader ().NumberOfEntries);
  RegionEntry (Index).Type = Type;
  // Fills the whole page with a known byte, so that RegionPageHolds can later tell whether
  // anything wrote to it.
  std::memset (gRegionPages[Index], Fill, sizeof (gRegionPages[Index]));
}

bool
RegionPageHolds (UINTN Index, UINT8 Fill)
{
  // A single differing byte among the 4096 is enough for false. Index is not checked against the
  // table and must be below kMaxRegionEntries.
  for (UINT8 Byte : gRegionPages[Index]) {
    if (Byte != Fill) {
      return false;
    }
  }

  return true;
}

} // namespace SetupStandIns
