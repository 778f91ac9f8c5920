/** @file
  Stand-ins of the outside services the setup pages call, for host tests:
  question registry, settings defaults, setup exit, security state, platform
  info, the SMM communication protocol with its region table (recording
  every message), and a forms browser holding browser copies of variables.
**/
#pragma once

#include "EmulatedPlatform.h"

extern "C" {
#include <Protocol/SetupQuestionRegistry.h>
#include <Protocol/SettingsDefaults.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/Smbios.h>
}

#include <memory>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SetupStandIns {

struct Registration {
  UINT64                     QuestionId;
  QZ_SETUP_QUESTION_HANDLER  Handler;
};

struct DefaultsCall {
  unsigned  Member;        ///< 0 factory, 1 custom, 2 captured, 3 security
  UINT64    Count;
  UINT32    Kind;
};

struct SmmMessage {
  EFI_GUID        Handler;
  UINTN           MessageLength;
  Emu::Bytes      Payload;          ///< as sent
  std::u16string  Text;             ///< manufacturing data: the text sent
};

/// Behaviour and records of every stand-in; reset by Reset ().
struct State {
  // Question registry.
  std::vector<Registration>  Registrations;
  std::vector<UINT16>        Lookups;
  UINTN                      Cursor = 0;

  // Settings defaults.
  std::vector<DefaultsCall>  DefaultsCalls;
  EFI_STATUS                 RestoreSecurityStatus = EFI_SUCCESS;

  // Setup exit.
  BOOLEAN                    SaveAndExitAnswer = FALSE;
  BOOLEAN                    OptionRomRestartAnswer = FALSE;
  unsigned                   ExitCalls = 0;

  // Security state and platform info.
  UINT8                      SecurityState = 0;
  std::vector<UINT8>         PlatformInfo = std::vector<UINT8>(QZ_PLATFORM_INFO_SIZE, 0);
  EFI_STATUS                 PlatformInfoStatus = EFI_SUCCESS;
  unsigned                   PlatformInfoCalls = 0;

  // SMM communication.
  std::vector<SmmMessage>    SmmMessages;
  UINT8                      PlatformQueryAnswer[2] = { 0, 0 };   ///< by selector
  EFI_STATUS                 ManufacturingAnswer = EFI_SUCCESS;

  // SMBIOS records as GetNext hands them out, each in a buffer of exactly
  // its size (reads past it are caught by AddressSanitizer).
  std::vector<std::unique_ptr<UINT8[]>>  SmbiosRecords;

  // String update service: every SetIndexedString call.
  std::vector<std::pair<UINT32, std::u16string>>  IndexedStrings;
  bool                                            StoreIndexedStrings = true;   ///< false: record only

  // Forms browser copies, by variable name.
  std::map<std::u16string, Emu::Bytes>  BrowserData;
  std::vector<std::u16string>           BrowserWrites;
};

State &Get ();
void Reset ();

void InstallQuestionRegistry ();
void InstallSettingsDefaults ();
void InstallSetupExit ();
void InstallSecurityState ();
void InstallPlatformInfo ();
/// SMM communication protocol plus a region table with Entries page-sized
/// entries (the first is never handed out), DescriptorSize bytes apart: 48
/// as EDK II's SmmCommunicationBufferDxe builds it (the memory map's
/// descriptor size, not sizeof (EFI_MEMORY_DESCRIPTOR)). Installing again
/// replaces the table.
void InstallSmmCommunication (UINTN Entries = 4, UINT32 DescriptorSize = 48);
void InstallFormBrowser ();
/// EFI_SMBIOS_PROTOCOL over State::SmbiosRecords (GetNext only).
void InstallSmbios ();
/// SetupStringUpdateProtocol: records each call and stores the text through
/// the driver's string index, as the platform's service does.
void InstallStringUpdate ();

/// An SMBIOS record: type, handle, the formatted bytes after the 4-byte
/// header, then the strings (each NUL-terminated, the area ended by a NUL).
Emu::Bytes SmbiosBytes (UINT8 Type, UINT16 Handle, const Emu::Bytes &Formatted, const std::vector<std::string> &Strings);
/// Adds a record in an exact buffer of its bytes.
void AddSmbiosRecord (const Emu::Bytes &Record);

/// Region table entries' types, in order (7 = free).
std::vector<UINT32> RegionEntryTypes ();
/// Sets an entry's type and fills its page, as another user of the region
/// would have left it.
void SetRegionEntry (UINTN Index, UINT32 Type, UINT8 Fill);
/// TRUE while every byte of an entry's page is Fill.
bool RegionPageHolds (UINTN Index, UINT8 Fill);

/// The handlers a question id has in the registry, in order.
std::vector<QZ_SETUP_QUESTION_HANDLER> HandlersOf (UINT16 QuestionId);

} // namespace SetupStandIns
