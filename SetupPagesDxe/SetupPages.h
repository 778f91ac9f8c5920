/** @file
  Internal interfaces of the setup pages driver: module state, form set
  instances and the operations its source files share.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Uefi.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/SmmCommunication.h>
#include <Protocol/SetupQuestionRegistry.h>
#include <Protocol/SettingsDefaults.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/AudioAlert.h>
#include <Guid/SetupVariables.h>
}

#include "strings/SetupStringIds.h"
#include <Protocol/MenuPresentation.h>
#include <initializer_list>

namespace SetupPages {

/// One published form set: its handles and configuration access instance.
struct SetupFormSetInstance {
  UINT64                          Signature;
  EFI_HANDLE                      DriverHandle;
  EFI_HII_HANDLE                  HiiHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL  ConfigAccess;
  EFI_GUID                        FormSetGuid;
};

inline constexpr UINT64  kFormSetInstanceSignature = 0x49534D53;   // "SMSI"
inline constexpr UINTN   kFormSetCount             = 4;

/// Bytes of PlatformSupport.
inline constexpr UINTN  kPlatformSupportSize = sizeof (QZ_SETUP_STORE_PlatformSupport);

/// The driver's state; written by the entry, the event handlers and the
/// configuration access calls, which never overlap.
struct ModuleState {
  SetupFormSetInstance                 *Instances;        ///< kFormSetCount records, never freed
  EFI_HII_HANDLE                       StringsHandle;     ///< stand-alone string package list
  QZ_SETUP_QUESTION_REGISTRY_PROTOCOL  *QuestionRegistry; ///< cached after the first lookup
  QZ_PLATFORM_INFO_PROTOCOL            *PlatformInfo;     ///< cached after the first lookup
  EFI_SMM_COMMUNICATION_PROTOCOL       *SmmCommunication; ///< cached after the first lookup
  BOOLEAN                              HandlersRegistered;
  BOOLEAN                              PendingSecurityChange;
  QZ_MENU_PRESENTATION_PROTOCOL        *MenuPresentation; ///< cached after the first lookup
  QZ_AUDIO_ALERT_PROTOCOL              *AudioAlerts;      ///< cached after the first lookup
  BOOLEAN                              AudioAlertRead;    ///< QZ_AudioAlert read once per boot
  BOOLEAN                              AudioAlertsOn;
  UINT8                                PlatformSupportImage[kPlatformSupportSize];
  QZ_DEFAULTS_REQUEST_ENTRY            DefaultsEntry;     ///< shared by every defaults request
};

extern constinit ModuleState  gModule;

static_assert (sizeof (QZ_SETUP_CALLBACK_RECORD) == 35, "the handlers' record is packed");
static_assert (sizeof (QZ_DEFAULTS_REQUEST) == 16 && sizeof (QZ_DEFAULTS_REQUEST_ENTRY) == 16);

//
// Configuration access (ConfigAccess.cpp, ConfigHeader.cpp, QuestionCallback.cpp).
//
EFI_STATUS EFIAPI ExtractConfig (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN CONST EFI_STRING                      Request,
  OUT EFI_STRING                           *Progress,
  OUT EFI_STRING                           *Results
  );

EFI_STATUS EFIAPI RouteConfig (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN CONST EFI_STRING                      Configuration,
  OUT EFI_STRING                           *Progress
  );

EFI_STATUS EFIAPI Callback (
  IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL  *This,
  IN EFI_BROWSER_ACTION                    Action,
  IN EFI_QUESTION_ID                       QuestionId,
  IN UINT8                                 Type,
  IN OUT EFI_IFR_TYPE_VALUE                *Value,
  OUT EFI_BROWSER_ACTION_REQUEST           *ActionRequest
  );

/**
  Splits a <ConfigHdr> ("GUID=<32 hex>&NAME=<4 hex per char>&...") into the
  variable's GUID and a newly allocated name (caller frees).

  @retval EFI_INVALID_PARAMETER  The header is malformed.
**/
EFI_STATUS ParseConfigHeader (
  IN  CONST CHAR16  *Config,
  OUT EFI_GUID      *Guid,
  OUT CHAR16        **Name
  );

//
// Form sets and the varstores they declare (SetupPagesDxe.cpp, FormVarStores.cpp).
//
/// The published form set whose configuration access This is; NULL for any
/// other pointer.
const SetupFormSetInstance *FormSetInstanceOf (IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This);

/// The form package (IFR) this driver registers for a form set instance;
/// NULL for a form set it does not carry.
CONST EFI_HII_PACKAGE_HEADER *FormPackageOf (IN CONST SetupFormSetInstance &Instance);

/**
  The next EFI_IFR_VARSTORE opcode from Cursor on, within the opcodes that
  end at End; Cursor moves past it. NULL when none follows or an opcode's
  length runs past End.
**/
CONST EFI_IFR_VARSTORE *NextVarStore (IN OUT CONST UINT8 *&Cursor, IN CONST UINT8 *End);

/// TRUE when the form package declares a varstore of this name and GUID.
BOOLEAN FormPackageDeclaresVarStore (
  IN CONST EFI_HII_PACKAGE_HEADER  &Package,
  IN CONST CHAR16                  *Name,
  IN CONST EFI_GUID                &Guid
  );

//
// Variables the driver writes (SetupVariableAccess.cpp); whole variables are
// read with BootOption::ReadWholeVariable.
//
/// TRUE when the variable exists; Attributes are then its stored attributes.
BOOLEAN StoredAttributes (
  IN  CONST CHAR16    *Name,
  IN  CONST EFI_GUID  &Guid,
  OUT UINT32          &Attributes
  );

/**
  Writes a variable this driver owns with exactly Attributes. A stored copy
  with other attributes (one the operating system created first, say) is
  deleted before the write, so that it cannot stand in for the driver's.

  @return The status of the delete when it fails, else of the write.
**/
EFI_STATUS WriteOwnVariable (
  IN CONST CHAR16    *Name,
  IN CONST EFI_GUID  &Guid,
  IN UINT32          Attributes,
  IN UINTN           Size,
  IN CONST VOID      *Data
  );

//
// Question handlers (QuestionHandlers.cpp).
//
struct QuestionHandlerRow {
  UINT16                      QuestionId;
  QZ_SETUP_QUESTION_HANDLER   Handler;
};

/**
  The browser actions that press a question. EDK II's forms browser calls a
  selected action or value question with CHANGING and then CHANGED, but a
  goto (ref) question with CHANGING only; it also calls every callback
  question when a form opens, its values are retrieved or it closes, and an
  exit or reset action run then would fire on merely showing the page. So a
  handler acts once per press: on CHANGED, or on CHANGING for a goto.
**/
inline constexpr EFI_BROWSER_ACTION  kQuestionPressed = EFI_BROWSER_ACTION_CHANGED;
inline constexpr EFI_BROWSER_ACTION  kGotoPressed     = EFI_BROWSER_ACTION_CHANGING;

/**
  The checks a question handler makes before it acts: EFI_INVALID_PARAMETER
  when there is no record or the record asks for a question the handler does
  not serve (Served FALSE), EFI_UNSUPPORTED for any action but PressedBy
  (kQuestionPressed, or kGotoPressed for a goto question), else EFI_SUCCESS.
**/
constexpr EFI_STATUS
CheckHandlerCall (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  BOOLEAN                         Served,
  EFI_BROWSER_ACTION              PressedBy = kQuestionPressed
  )
{
  if ((Record == nullptr) || !Served) {
    return EFI_INVALID_PARAMETER;
  }

  return (Record->Action == PressedBy) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

/// The driver's own handlers in registration order.
extern const QuestionHandlerRow  kQuestionHandlers[];
extern const UINTN               kQuestionHandlerCount;

/// Registers kQuestionHandlers once the registry exists; TRUE when done.
BOOLEAN RegisterQuestionHandlers (VOID);

/// Cold reset of the platform.
VOID ResetPlatform (VOID);

/// Rebuilds the shared defaults request (Count 1, one entry of kind 4).
QZ_DEFAULTS_REQUEST BuildDefaultsRequest (VOID);

//
// Extended CMOS (SetupCmos.cpp).
//
inline constexpr UINT8  kCmosFastBootIndex   = 0x6B;   ///< bit 0: fast boot
inline constexpr UINT8  kCmosFastBootBit     = 0x01;
inline constexpr UINT8  kCmosHotkeyScanCode  = 0x6D;
inline constexpr UINT8  kCmosHotkeyModifier  = 0x6C;
inline constexpr UINT8  kCmosHotkeyCharacter = 0x6E;
inline constexpr UINT8  kScanCodeF3          = 0x0D;

UINT8 SetupCmosRead (IN UINT8 Index);
VOID SetupCmosWrite (IN UINT8 Index, IN UINT8 Value);

//
// System management messages (SmmMessages.cpp).
//
/**
  Sends a platform query; *Answer is the answer byte (0 when the message
  could not be sent).
**/
EFI_STATUS SendPlatformQuery (IN UINT8 Selector, OUT UINT8 *Answer);

/**
  Sends a manufacturing data message with a UTF-16 text of at most
  MaxChars characters (a text without terminator is cut there).

  @return The handler's answer status, or the failure to send.
**/
EFI_STATUS SendManufacturingData (IN UINT8 Command, IN CONST CHAR16 *Text, IN UINTN MaxChars);

//
// Variables written at entry and at end of DXE (SetupDisplayVariables.cpp).
//
VOID WritePlatformSupport (VOID);
VOID WriteEntryFlagVariables (VOID);
VOID ClearDisplayVariables (VOID);
VOID EFIAPI EndOfDxeHandler (IN EFI_EVENT Event, IN VOID *Context);

/// PlatformInfoProtocol.GetPlatformInfo, with the protocol cached.
EFI_STATUS GetPlatformInfo (OUT UINT8 (&Buffer)[QZ_PLATFORM_INFO_SIZE]);

/// SecurityStateProtocol.GetSecurityState, 0 when the protocol is absent.
UINT8 GetSecurityState (VOID);

//
// Lookup protocols (SetupLookupProtocols.cpp).
//
EFI_STATUS InstallLookupProtocols (VOID);

/// SetupStringIndexProtocol.LookupStringIndex: the package list and string
/// id of a setup string index.
EFI_STATUS EFIAPI LookupStringIndex (
  IN  UINT32          Index,
  OUT EFI_HII_HANDLE  *Handle,
  OUT EFI_STRING_ID   *StringId
  );

//
// Strings (SetupStrings.cpp).
//
/// MenuPresentationProtocol, located once and cached; NULL when absent.
QZ_MENU_PRESENTATION_PROTOCOL *MenuPresentation (VOID);

/// The string from the stand-alone package list, platform language first,
/// then en-US; NULL when absent. Caller frees.
EFI_STRING FetchSetupString (IN EFI_STRING_ID Id);

inline EFI_STRING
FetchSetupString (
  IN SetupStringId  Id
  )
{
  return FetchSetupString (static_cast<EFI_STRING_ID>(Id));
}

//
// Services filled by the system information, password, machine data and
// custom defaults parts of the driver.
//
VOID EFIAPI SystemInfoFill (IN EFI_EVENT Event, IN VOID *Context);

BOOLEAN AuthorizeAdministrator (VOID);
VOID CommitSecurityChanges (IN BOOLEAN Commit);
/// The jumper check, then CreatePasswordDialog; EFI_INVALID_PARAMETER when the check refuses.
EFI_STATUS CreatePasswordWithJumperCheck (IN CONST CHAR16 *Name);
EFI_STATUS CreatePasswordDialog (IN CONST CHAR16 *Name);
EFI_STATUS ChangePasswordDialog (IN CONST CHAR16 *Name);
EFI_STATUS CheckClearPasswordJumper (VOID);
VOID ShowPasswordPolicy (VOID);

/**
  A message box: title, one line per id and one button, all setup strings.

  @retval EFI_INVALID_PARAMETER  No line (or more than ten).
  @retval EFI_NOT_FOUND          A text or the presentation service is missing; nothing shown.
**/
EFI_STATUS ShowSetupMessage (
  IN SetupStringId                         Title,
  IN SetupStringId                         Button,
  IN std::initializer_list<SetupStringId>  Lines
  );

/**
  The text input dialog of a field of Length characters (with its
  terminator): shows the current value and replaces it with what was typed,
  a lone space clearing it; nothing typed leaves it.
**/
EFI_STATUS EditTextField (IN OUT CHAR16 *Field, IN UINT16 Length, IN CHAR16 *Title, IN BOOLEAN AllowClear);

EFI_STATUS EFIAPI EditTagField (IN QZ_SETUP_CALLBACK_RECORD *Record);
EFI_STATUS EFIAPI EditFeatureByte (IN QZ_SETUP_CALLBACK_RECORD *Record);
EFI_STATUS EFIAPI EditBuildId (IN QZ_SETUP_CALLBACK_RECORD *Record);
EFI_STATUS EFIAPI EditMachineDataField (IN QZ_SETUP_CALLBACK_RECORD *Record);

/// Captures the browser's settings as custom defaults (the handler of
/// question 0x1003 has made its checks).
EFI_STATUS CaptureCustomDefaults (VOID);

} // namespace SetupPages
