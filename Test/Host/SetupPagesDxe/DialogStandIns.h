/** @file
  Stand-ins of the outside services of the setup dialogs, for host tests:
  the password service (staging changes until CommitChanges), the password
  dialog (scripted entries), the password change notification, the audio
  alerts and the menu presentation service's message list and text input.
  Every buffer the dialogs hand out is watched: its bytes at FreePool are
  kept, so a test can tell that a password was wiped before it was freed.
**/
#pragma once

#include "EmulatedPlatform.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DialogStandIns {

/// One answer of the password dialog or the text input box.
struct Entry {
  EFI_STATUS                     Status = EFI_SUCCESS;
  std::optional<std::u16string>  Text;   ///< nullopt: nothing typed (NULL buffer)
};

/// A message box or message list as shown.
struct Message {
  std::u16string               Title;
  std::vector<std::u16string>  Lines;
  std::vector<UINT8>           Kinds;     ///< menu line kinds (text input pages)
  std::vector<std::u16string>  Buttons;
};

struct State {
  // Password service: passwords by name, committed and staged.
  std::map<std::u16string, std::u16string>                 Committed;
  std::map<std::u16string, std::optional<std::u16string>>  Staged;     ///< nullopt: staged clear
  EFI_STATUS                  ReadyStatus  = EFI_SUCCESS;
  EFI_STATUS                  PolicyStatus = EFI_SUCCESS;   ///< EFI_SECURITY_VIOLATION: every new password breaks the policy
  std::vector<std::string>    ServiceCalls;                 ///< "Set AdminPW", "Commit 1", ...
  std::function<void (bool)>  OnCommit;                     ///< runs after CommitChanges

  // Password dialog and text input: answers in order, and what was asked.
  std::deque<Entry>            Entries;
  std::vector<std::u16string>  Prompts;                     ///< "<title>|<prompt>" per password prompt
  std::vector<UINT16>          MaxLengths;                  ///< per text input
  std::vector<Message>         Messages;                    ///< ShowMessage, SelectFromList and text input pages

  // Notifications and sounds.
  std::vector<std::pair<std::u16string, bool>>  Notifications;
  std::vector<std::string>                      Sounds;

  // Buffers handed out, and their bytes when they were freed.
  std::map<const void *, std::size_t>  HandedOut;
  std::vector<Emu::Bytes>              FreedContents;
};

State &Get ();
void Reset ();

void InstallPasswordService ();
void InstallPasswordDialog ();
void InstallPasswordChangeNotify ();
void InstallAudioAlert ();
void InstallMenuPresentation ();
/// Watches FreePool for the buffers the dialogs handed out.
void WatchFreedBuffers ();

/// The effective password (staged over committed), if any.
std::optional<std::u16string> Password (const std::u16string &Name);

} // namespace DialogStandIns
