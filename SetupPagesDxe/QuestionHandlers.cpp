/** @file
  The driver's own question handlers and their registration table.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#include "SetupPages.h"
#include "forms/SetupQuestionIds.h"
#include <Library/CxxSupportLib.h>
#include <Library/FvAppLaunchLib.h>

extern "C" {
#include <Protocol/SetupExit.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
}

namespace SetupPages {
namespace {

// Carries out the actions behind the setup questions: starting tools, applying defaults, leaving
// setup, opening password dialogs and changing boot flags in CMOS. The table near the end ties
// question ids to handlers, and RegisterQuestionHandlers passes its rows to the registry. Each
// handler defined here first runs CheckHandlerCall and returns its error unchanged, so nothing
// happens for a wrong question or browser action. Handlers that end the session finish in
// ResetPlatform, after their other work.
constexpr const CHAR16  *kAdminPasswordName   = u"AdminPW"_s;
constexpr const CHAR16  *kPowerOnPasswordName = u"PowerOnPW"_s;
constexpr const CHAR16  *kBootOptionsName     = u"QZ_BootOptions"_s;

/// First byte of the load options that start the BIOS update from local media.
constexpr UINT8  kBiosUpdateLocalMediaCommand = 0x17;
constexpr UINTN  kBiosUpdateOptionsSize       = 24;

/// TRUE when Record is set and asks for Id.
constexpr BOOLEAN
Serves (
  const QZ_SETUP_CALLBACK_RECORD  *Record,
  UINT16                          Id
  )
{
  // The null test is needed here because callers evaluate Serves as an argument, before
  // CheckHandlerCall makes its own test.
  return (Record != nullptr) && (Record->QuestionId == Id);
}

// Looks the protocol up anew on each call and turns any failure into null, which callers test
// before use.
template <typename Protocol>
Protocol *
Locate (
  EFI_GUID  &Guid
  )
{
  Protocol  *Interface = nullptr;

  if (EFI_ERROR (gBS->LocateProtocol (&Guid, nullptr, reinterpret_cast<VOID **>(&Interface)))) {
    return nullptr;
  }

  return Interface;
}

EFI_STATUS
EFIAPI
SystemDiagnostics (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_SYSTEM_DIAGNOSTICS));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_HANDLE  Image = nullptr;

  // The application gets the largest display mode; afterwards 1024x768 is set and the screen
  // cleared again for the forms. This restoring part runs whether or not the launch worked, as its
  // result is not examined.
  FvAppLaunch::SetLargestDisplayMode ();
  gST->ConOut->ClearScreen (gST->ConOut);
  FvAppLaunch::LaunchFvApplication (&gQzDiagnosticsApplicationGuid, nullptr, 0, &Image);
  FvAppLaunch::SetDisplayMode1024x768 ();
  gST->ConOut->ClearScreen (gST->ConOut);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
UpdateBiosFromLocalMedia (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_UPDATE_BIOS_LOCAL_MEDIA));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The initializer sets byte 0 to 0x17 and the other 23 bytes to zero.
  UINT8       Options[kBiosUpdateOptionsSize] = { kBiosUpdateLocalMediaCommand };
  EFI_HANDLE  Image = nullptr;

  FvAppLaunch::LaunchFvApplication (&gQzBiosUpdateApplicationGuid, Options, sizeof (Options), &Image);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SaveCustomDefaults (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  // A goto question is called with CHANGING only, so the default CHANGED check would never let
  // this handler act.
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_SAVE_CUSTOM_DEFAULTS), kGotoPressed);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The capture's own status goes back to the browser, where the defaults and exit handlers answer
  // EFI_SUCCESS once their checks pass.
  return CaptureCustomDefaults ();
}

enum class DefaultsKind { Custom, Factory };

/// Applies custom or factory defaults when the service exists, then resets.
VOID
ApplyDefaultsAndReset (
  DefaultsKind  Kind
  )
{
  auto  *Defaults = Locate<QZ_SETTINGS_DEFAULTS_PROTOCOL>(gQzSettingsDefaultsProtocolGuid);

  if (Defaults != nullptr) {
    // The request is a local copy, but the entry it points to lives in gModule and stays valid
    // during the service call.
    QZ_DEFAULTS_REQUEST  Request = BuildDefaultsRequest ();
    if (Kind == DefaultsKind::Custom) {
      Defaults->ApplyCustomDefaults (&Request);
    } else {
      Defaults->ApplyFactoryDefaults (&Request);
    }
  }

  // Reached on every path: a missing service or a failed apply also ends in the reset.
  ResetPlatform ();
}

EFI_STATUS
EFIAPI
ApplyCustomDefaults (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_APPLY_CUSTOM_DEFAULTS));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  ApplyDefaultsAndReset (DefaultsKind::Custom);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
ApplyFactoryDefaults (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_APPLY_FACTORY_DEFAULTS));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  ApplyDefaultsAndReset (DefaultsKind::Factory);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
RestoreSecurityDefaults (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  // One handler serves two questions, so either id passes the check; both have a row in the table.
  EFI_STATUS  Status = CheckHandlerCall (
                         Record,
                         Serves (Record, QZ_QID_RESTORE_SECURITY_DEFAULTS) || Serves (Record, QZ_QID_RESTORE_SECURITY_CONFIRM)
                         );

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // A refused authorization is not reported as an error: the handler ends with EFI_SUCCESS and has
  // changed nothing.
  if (!AuthorizeAdministrator ()) {
    return EFI_SUCCESS;
  }

  // Comes after the authorization and before the service lookup, so it also happens when the
  // defaults service turns out to be absent.
  CommitSecurityChanges (FALSE);

  auto  *Defaults = Locate<QZ_SETTINGS_DEFAULTS_PROTOCOL>(gQzSettingsDefaultsProtocolGuid);

  if (Defaults != nullptr) {
    QZ_DEFAULTS_REQUEST  Request = BuildDefaultsRequest ();
    // Only an exact EFI_SUCCESS resets; after an error or a warning status the user stays in
    // setup.
    if (Defaults->RestoreSecurityDefaults (&Request) == EFI_SUCCESS) {
      ResetPlatform ();
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
IgnoreChangesAndExit (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_IGNORE_CHANGES_AND_EXIT));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Must precede the reset, since ResetSystem does not return.
  CommitSecurityChanges (FALSE);
  ResetPlatform ();
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SaveChangesAndExit (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_SAVE_CHANGES_AND_EXIT));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  auto  *Exit = Locate<QZ_SETUP_EXIT_PROTOCOL>(gQzSetupExitProtocolGuid);

  // The reset depends on the protocol's answer: FALSE, or no protocol at all, leaves setup
  // running.
  if ((Exit != nullptr) && Exit->SaveChangesAndExit ()) {
    ResetPlatform ();
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CreateAdminPassword (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_CREATE_ADMIN_PASSWORD));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The variable name selects the password. Creating one goes through the jumper check first,
  // while the change handlers open their dialog directly.
  return CreatePasswordWithJumperCheck (kAdminPasswordName);
}

EFI_STATUS
EFIAPI
CreatePowerOnPassword (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_CREATE_POWER_ON_PASSWORD));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  return CreatePasswordWithJumperCheck (kPowerOnPasswordName);
}

EFI_STATUS
EFIAPI
ChangeAdminPassword (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_CHANGE_ADMIN_PASSWORD));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  return ChangePasswordDialog (kAdminPasswordName);
}

EFI_STATUS
EFIAPI
ChangePowerOnPassword (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_CHANGE_POWER_ON_PASSWORD));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  return ChangePasswordDialog (kPowerOnPasswordName);
}

EFI_STATUS
EFIAPI
OptionRomLaunchPolicy (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_OPTION_ROM_LAUNCH_POLICY));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Clears only the fast boot bit and keeps the other seven: 0x81 becomes 0x80. Index 0x6B lies
  // above 0x5D, so SetupCmosWrite leaves the checksum bytes alone.
  SetupCmosWrite (kCmosFastBootIndex, static_cast<UINT8>(SetupCmosRead (kCmosFastBootIndex) & ~kCmosFastBootBit));
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
OptionRomManagement (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_OPTION_ROM_MANAGEMENT), kGotoPressed);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  auto  *Exit = Locate<QZ_SETUP_EXIT_PROTOCOL>(gQzSetupExitProtocolGuid);

  // Nothing is written unless the restart is confirmed, so declining leaves no hotkey pending.
  if ((Exit != nullptr) && Exit->ConfirmOptionRomRestart ()) {
    //
    // The boot prompt reads F3 as the pending hotkey after the reset.
    //
    SetupCmosWrite (kCmosHotkeyScanCode, kScanCodeF3);
    // Modifier and character are zeroed so that no older values accompany the scan code. All three
    // bytes must be written before the reset, and their indexes 0x6C to 0x6E lie outside the
    // checksummed range.
    SetupCmosWrite (kCmosHotkeyModifier, 0);
    SetupCmosWrite (kCmosHotkeyCharacter, 0);
    ResetPlatform ();
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FastBoot (
  IN QZ_SETUP_CALLBACK_RECORD  *Record
  )
{
  EFI_STATUS  Status = CheckHandlerCall (Record, Serves (Record, QZ_QID_FAST_BOOT));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  QZ_SETUP_STORE_QZ_BootOptions  Options;

  // Reads the browser's current values rather than the stored variable, so a choice not yet saved
  // counts. On failure CMOS stays untouched.
  if (!HiiGetBrowserData (
         &gQzPlatformVariableGuid,
         kBootOptionsName,
         sizeof (Options),
         reinterpret_cast<UINT8 *>(&Options)
         ))
  {
    return EFI_NOT_FOUND;
  }

  UINT8  Flags = SetupCmosRead (kCmosFastBootIndex);

  // Only the value 1 sets the bit; any other clears it. Flags 0x80 become 0x81 for 1 and stay 0x80
  // for 0. The casts narrow the int results back to a byte.
  Flags = (Options.FastBoot == 1) ? static_cast<UINT8>(Flags | kCmosFastBootBit)
                                  : static_cast<UINT8>(Flags & ~kCmosFastBootBit);
  SetupCmosWrite (kCmosFastBootIndex, Flags);
  return EFI_SUCCESS;
}

} // namespace

// SetupPages.h declares the table extern, which gives this constexpr array external linkage for
// RegisterQuestionHandlers. Rows are registered from top to bottom. Some handlers serve several
// ids and have one row for each. A new question needs a row here and a new number in the assertion
// below.
constexpr QuestionHandlerRow  kQuestionHandlers[] = {
  { QZ_QID_SYSTEM_DIAGNOSTICS,        SystemDiagnostics        },
  { QZ_QID_UPDATE_BIOS_LOCAL_MEDIA,   UpdateBiosFromLocalMedia },
  { QZ_QID_SAVE_CUSTOM_DEFAULTS,      SaveCustomDefaults       },
  { QZ_QID_APPLY_CUSTOM_DEFAULTS,     ApplyCustomDefaults      },
  { QZ_QID_APPLY_FACTORY_DEFAULTS,    ApplyFactoryDefaults     },
  { QZ_QID_RESTORE_SECURITY_DEFAULTS, RestoreSecurityDefaults  },
  { QZ_QID_RESTORE_SECURITY_CONFIRM,  RestoreSecurityDefaults  },
  { QZ_QID_IGNORE_CHANGES_AND_EXIT,   IgnoreChangesAndExit     },
  { QZ_QID_SAVE_CHANGES_AND_EXIT,     SaveChangesAndExit       },
  { QZ_QID_ASSET_TRACKING_NUMBER,     EditTagField             },
  { QZ_QID_OWNERSHIP_TAG,             EditTagField             },
  { QZ_QID_CREATE_ADMIN_PASSWORD,     CreateAdminPassword      },
  { QZ_QID_CREATE_POWER_ON_PASSWORD,  CreatePowerOnPassword    },
  { QZ_QID_CHANGE_ADMIN_PASSWORD,     ChangeAdminPassword      },
  { QZ_QID_CHANGE_POWER_ON_PASSWORD,  ChangePowerOnPassword    },
  { QZ_QID_OPTION_ROM_LAUNCH_POLICY,  OptionRomLaunchPolicy    },
  { QZ_QID_OPTION_ROM_MANAGEMENT,     OptionRomManagement      },
  { QZ_QID_FAST_BOOT,                 FastBoot                 },
  { QZ_QID_FEATURE_BYTE,              EditFeatureByte          },
  { QZ_QID_BUILD_ID,                  EditBuildId              },
  { QZ_QID_SERIAL_NUMBER,             EditMachineDataField     },
  { QZ_QID_SKU_NUMBER,                EditMachineDataField     },
  { QZ_QID_PRODUCT_FAMILY,            EditMachineDataField     },
  { QZ_QID_SYSTEM_BOARD_CT_NUMBER,    EditMachineDataField     },
  { QZ_QID_PRODUCT_NAME,              EditMachineDataField     },
};

// Derived from the array, so the registration loop follows the table: with 16-byte rows, 400 / 16
// gives 25.
constexpr UINTN  kQuestionHandlerCount = sizeof (kQuestionHandlers) / sizeof (kQuestionHandlers[0]);

static_assert (kQuestionHandlerCount == 25, "the driver serves 25 questions");

VOID
ResetPlatform (
  VOID
  )
{
  gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

QZ_DEFAULTS_REQUEST
BuildDefaultsRequest (
  VOID
  )
{
  // Rewrites the single shared entry each time, so a request built earlier sees the new contents
  // too. The entry sits in gModule because the returned request points to it and outlives this
  // call.
  gModule.DefaultsEntry = { QZ_DEFAULTS_REQUEST_KIND_SETUP, 0, 0 };
  return QZ_DEFAULTS_REQUEST{ 1, &gModule.DefaultsEntry };
}

} // namespace SetupPages
