/** @file
  Carrying out the action chosen in the startup menu (or given as the load
  option): password gates, display modes, the utility applications with
  their load options, the extension entries and leaving the menu.
**/
#include "LaunchMenu.h"
#include "ModuleState.h"

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>
#include <Library/FvAppLaunchLib.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

extern "C" {
// Carries out one menu action per call, whether it was chosen on screen or came from the load
// options. DispatchMenuAction selects the case, asks for a password where the action needs one,
// and starts an application, calls an extension entry or begins recovery. Its results go back to
// RunMenu through two flags: LeaveMenu ends the menu, and Rebuild has the items freed and built
// again. With neither set, the menu is shown again. The code relies on StartUp having located the
// password protocol and filled gModule.
extern EFI_GUID  gQzPlatformVariableGuid;
extern EFI_GUID  gQzSetupApplicationGuid;
extern EFI_GUID  gQzDiagnosticsApplicationGuid;
extern EFI_GUID  gQzOptionRomManagerGuid;
extern EFI_GUID  gQzBootMenuApplicationGuid;
extern EFI_GUID  gQzBiosUpdateApplicationGuid;
extern EFI_GUID  gQzBootMenuEntryNotifyGuid;
}

namespace LaunchMenu {
namespace {

/// Bytes of QZ_SecurityOptions that ask for the administrator password.
enum class PasswordGate : UINTN {
  // The values are byte offsets: a non-zero byte 13, for example, puts the prompt before system
  // restore.
  BootMenu      = 12,
  SystemRestore = 13,
  NetworkBoot   = 14,
};

// Both one-character options go to the same setup application and tell it which of the two menu
// items was chosen.
constexpr UINT8  kSystemInformationOption = '1';
constexpr UINT8  kBiosSetupOption         = '2';
constexpr UINT8  kNetworkBootOption       = 0x01;
constexpr UINT8  kBiosUpdateCommand       = 0x17;
constexpr UINTN  kBiosUpdateOptionSize    = 24;

VOID
Leave (
  OUT BOOLEAN  *LeaveMenu
  )
{
  *LeaveMenu = TRUE;
  // The boot continues after the menu, so the display mode is switched here, before RunMenu
  // returns.
  FvAppLaunch::SetLargestDisplayMode ();
}

/// Starts a firmware-volume application; its status does not matter here.
VOID
Launch (
  IN CONST EFI_GUID  &FileGuid,
  IN CONST VOID      *Options,
  IN UINT32          OptionsSize
  )
{
  EFI_HANDLE  Image = nullptr;

  FvAppLaunch::LaunchFvApplication (&FileGuid, Options, OptionsSize, &Image);
}

BOOLEAN
AccessGranted (
  VOID
  )
{
  // Only EFI_SUCCESS grants access; a warning status counts as a refusal, although EFI_ERROR would
  // let it pass.
  return gModule.PasswordCheck->CheckAccess () == EFI_SUCCESS;
}

BOOLEAN
AdminPasswordAccepted (
  VOID
  )
{
  QZ_PASSWORD_CHECK_FUNCTION  Prompt = gModule.PasswordCheck->PromptAdminPassword;

  // Without a prompt function the password counts as not accepted, so a gate that requires it
  // stays closed.
  return (Prompt != nullptr) && (Prompt () == EFI_SUCCESS);
}

/// TRUE when QZ_SecurityOptions asks for the administrator password before
/// Gate. A copy the operating system could have written (runtime access)
/// cannot switch a prompt off: it asks for all three.
BOOLEAN
AdminPasswordRequired (
  IN PasswordGate  Gate
  )
{
  UINTN       Size       = 0;
  UINT32      Attributes = 0;
  // With size 0 and no buffer, an existing variable answers EFI_BUFFER_TOO_SMALL and leaves its
  // length in Size for the allocation below. A missing variable gives another status and means no
  // prompt.
  EFI_STATUS  Status     = gRT->GetVariable (const_cast<CHAR16 *>(u"QZ_SecurityOptions"_s), &gQzPlatformVariableGuid, nullptr, &Size, nullptr);

  if (Status != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }

  Cxx::PoolPtr<UINT8>  Data{ AllocateZeroPool (Size) };
  if (!Data ||
      EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"QZ_SecurityOptions"_s), &gQzPlatformVariableGuid, &Attributes, &Size, Data.Get ())))
  {
    return FALSE;
  }

  // This test comes before the byte lookup, so a runtime-accessible copy asks for the password
  // even when it is too short to hold Gate.
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) {
    return TRUE;
  }

  auto  Offset = static_cast<UINTN>(Gate);
  // A variable of 13 bytes ends at offset 12: it can gate the boot menu, while system restore at
  // offset 13 counts as not gated.
  return (Size > Offset) && (Data.Get ()[Offset] != 0);
}

/// TRUE when the recovery boot found a partition (a handle variable holds a
/// non-zero value).
BOOLEAN
RecoveryPartitionFound (
  VOID
  )
{
  constexpr const CHAR16  *kHandleVariables[] = { u"Gpt_OS_Recovery_Handle"_s, u"Mbr_OS_Recovery_Handle"_s };

  for (const CHAR16 *Name : kHandleVariables) {
    UINT8  *Data = nullptr;
    UINTN  Size  = 0;
    if (EFI_ERROR (GetVariable2 (Name, &gQzPlatformVariableGuid, reinterpret_cast<VOID **>(&Data), &Size))) {
      continue;
    }

    // GetVariable2 allocates the data. Owned frees it at the end of each pass and also on the
    // early return.
    Cxx::PoolPtr<UINT8>  Owned{ Data };
    // At most the first eight bytes count, and a shorter variable is read only to its end. If all
    // of them are zero, the next name is tried.
    for (UINTN Index = 0; (Index < Size) && (Index < sizeof (UINT64)); ++Index) {
      if (Data[Index] != 0) {
        return TRUE;
      }
    }
  }

  return FALSE;
}

/// Tells whoever watches for it that the boot menu is being entered.
VOID
NotifyBootMenuEntry (
  VOID
  )
{
  EFI_HANDLE  Handle = nullptr;

  // Installing the GUID on a new handle signals the events registered for it; no interface is
  // needed. Removing it again lets the next entry into the boot menu signal in the same way.
  if (!EFI_ERROR (gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzBootMenuEntryNotifyGuid, nullptr, nullptr))) {
    gBS->UninstallMultipleProtocolInterfaces (Handle, &gQzBootMenuEntryNotifyGuid, nullptr, nullptr);
  }
}

VOID
RunDiagnostics (
  VOID
  )
{
  FvAppLaunch::SetLargestDisplayMode ();
  gST->ConOut->ClearScreen (gST->ConOut);
  // When the action came from the load options, they are passed on whole, including the two bytes
  // of the action code. After a choice on screen they are NULL and 0, because RunMenu clears them
  // after each action.
  Launch (gQzDiagnosticsApplicationGuid, gModule.PendingLoadOptions, gModule.PendingLoadOptionsSize);
  // This action does not leave the menu, so the mode is set back and the screen cleared before the
  // menu is shown again.
  FvAppLaunch::SetDisplayMode1024x768 ();
  gST->ConOut->ClearScreen (gST->ConOut);
}

VOID
RunExtensionEntry (
  IN     UINTN    Position,
  IN OUT BOOLEAN  *LeaveMenu
  )
{
  CONST LaunchMenuEntry  *Entry = gModule.ExtensionEntries[Position];

  //
  // Records come from other drivers: one without a function does nothing.
  //
  if ((Entry == nullptr) || (Entry->Invoke == nullptr)) {
    return;
  }

  Entry->Invoke ();
  *LeaveMenu = (Entry->LeaveMenu != 0);
  //
  // Only the F4 position switches the display before the boot continues.
  //
  if ((Position == 0) && *LeaveMenu) {
    FvAppLaunch::SetLargestDisplayMode ();
  }
}

VOID
RunSystemRestore (
  OUT BOOLEAN  *LeaveMenu
  )
{
  // The partition is looked for first, so nobody is asked for a password when there is nothing to
  // restore.
  if (RecoveryPartitionFound () &&
      (!AdminPasswordRequired (PasswordGate::SystemRestore) || AdminPasswordAccepted ()))
  {
    FvAppLaunch::SetLargestDisplayMode ();
    BootOption::StartSystemRecovery ();
  }

  // The menu is left in each case: no partition, a refused password, or a recovery start that
  // returned.
  Leave (LeaveMenu);
}

VOID
RunNetworkBoot (
  OUT BOOLEAN  *LeaveMenu
  )
{
  // The menu hides this item when network boot is unavailable, but the load options can still
  // request it. The boot then continues.
  if (!IsNetworkBootAvailable ()) {
    Leave (LeaveMenu);
    return;
  }

  // A refused password returns to the menu, unlike in RunSystemRestore.
  if (AdminPasswordRequired (PasswordGate::NetworkBoot) && !AdminPasswordAccepted ()) {
    return;
  }

  Launch (gQzBootMenuApplicationGuid, &kNetworkBootOption, sizeof (kNetworkBootOption));
}

} // namespace

VOID
DispatchMenuAction (
  IN     UINT16   Action,
  IN OUT BOOLEAN  *LeaveMenu,
  IN OUT BOOLEAN  *Rebuild
  )
{
  switch (static_cast<LaunchMenuAction>(Action)) {
    case LaunchMenuAction::SystemInformation:
      Launch (gQzSetupApplicationGuid, &kSystemInformationOption, sizeof (kSystemInformationOption));
      break;

    // No menu row carries the three variants; they can arrive through the load options and run the
    // same application.
    case LaunchMenuAction::SystemDiagnostics:
    case LaunchMenuAction::DiagnosticsVariant1:
    case LaunchMenuAction::DiagnosticsVariant2:
    case LaunchMenuAction::DiagnosticsVariant3:
      RunDiagnostics ();
      break;

    case LaunchMenuAction::OptionRomManagement:
      if (AccessGranted ()) {
        FvAppLaunch::SetLargestDisplayMode ();
        gST->ConOut->ClearScreen (gST->ConOut);
        Launch (gQzOptionRomManagerGuid, nullptr, 0);
      }

      break;

    case LaunchMenuAction::ExtensionF4:
    case LaunchMenuAction::ExtensionF5:
    case LaunchMenuAction::ExtensionF6:
    case LaunchMenuAction::ExtensionF7:
    case LaunchMenuAction::ExtensionF8:
      // The subtraction gives the index into ExtensionEntries, so the five action values must stay
      // consecutive: ExtensionF6 gives 2, the third entry.
      RunExtensionEntry (Action - static_cast<UINT16>(LaunchMenuAction::ExtensionF4), LeaveMenu);
      break;

    case LaunchMenuAction::BootMenu:
      // The signal is sent before the password check, so watchers hear of the attempt even if the
      // password is then refused.
      NotifyBootMenuEntry ();
      if (!AdminPasswordRequired (PasswordGate::BootMenu) || AdminPasswordAccepted ()) {
        Launch (gQzBootMenuApplicationGuid, nullptr, 0);
      }

      break;

    case LaunchMenuAction::BiosSetup:
      if (AccessGranted ()) {
        FvAppLaunch::SetDisplayMode1024x768 ();
        Launch (gQzSetupApplicationGuid, &kBiosSetupOption, sizeof (kBiosSetupOption));
      }

      break;

    case LaunchMenuAction::SystemRestore:
      RunSystemRestore (LeaveMenu);
      break;

    case LaunchMenuAction::NetworkBoot:
      RunNetworkBoot (LeaveMenu);
      break;

    case LaunchMenuAction::UpdateSystemBios:
      if (AccessGranted ()) {
        // The first byte is the command and the other 23 are zero through the initializer.
        UINT8  Command[kBiosUpdateOptionSize] = { kBiosUpdateCommand };
        Launch (gQzBiosUpdateApplicationGuid, Command, sizeof (Command));
      }

      break;

    case LaunchMenuAction::SelectLanguage:
      // Item texts are fetched while the menu is built, so a language change needs a rebuild to
      // show.
      if (AccessGranted ()) {
        *Rebuild = SelectLanguage ();
      }

      break;

    // ContinueBoot has no case of its own and ends up here, as do unknown codes from the load
    // options.
    default:
      Leave (LeaveMenu);
      break;
  }
}

} // namespace LaunchMenu
