/** @file
  Stand-ins of the outside interfaces a boot attempt calls.
**/
#include "BootAttemptStandIns.h"

extern "C" {
#include <Protocol/Pcd.h>
#include <Protocol/PiPcd.h>
#include <Protocol/BootLogo.h>
}

#include <Protocol/DialogNotify.h>
#include <Protocol/EncryptedBootState.h>
#include <Protocol/MessageBox.h>
#include <Protocol/NetworkBootPrepare.h>
#include <Library/BootOptionLib.h>

namespace BootAttemptTest {

namespace {

// Records what a boot attempt asks of the interfaces around it and supplies their answers. The
// Install functions fill static protocol structures with lambdas that capture nothing, since they
// must convert to plain EFIAPI function pointers; they therefore reach the shared state through
// St. Tests set answers and read the logs through the accessors, which return references into that
// same state. An interface is absent until its Install function is called, so a test can also run
// without it.
struct StandInState {
  std::map<UINTN, BOOLEAN>                          Pcd;
  // The token space is kept as text because a map key needs an ordering, which EFI_GUID does not
  // have.
  std::map<std::pair<std::string, UINTN>, BOOLEAN>  PiPcd;
  std::vector<PcdCall>                              PcdLog;
  std::vector<MessageBoxCall>                       Messages;
  // Filled by both the message box and the dialog notification, so their relative order can be
  // checked in one list.
  std::vector<std::string>                          Dialog;
  UINT32                                            Encrypted = 0;
  std::vector<UINT32>                               EncryptedSets;
  std::size_t                                       EncryptedGets = 0;
  std::size_t                                       NetworkPrepares = 0;
  std::vector<BootLogoCall>                         Logo;
  std::size_t                                       PreBootRuns = 0;
};

// The state is created on first use, which makes it available even to code that runs during static
// initialization.
StandInState &
St ()
{
  static StandInState  State;
  return State;
}

// Interfaces live for the whole process; handles go with each test's platform.
PCD_PROTOCOL                      mPcd{};
EFI_PCD_PROTOCOL                  mPiPcd{};
QZ_MESSAGE_BOX_PROTOCOL           mMessageBox{};
QZ_DIALOG_NOTIFY_PROTOCOL         mDialogNotify{};
QZ_ENCRYPTED_BOOT_STATE_PROTOCOL  mEncryptedBootState{};
QZ_NETWORK_BOOT_PREPARE_PROTOCOL  mNetworkBootPrepare{};
EFI_BOOT_LOGO_PROTOCOL            mBootLogo{};

} // namespace

// The reference is writable: a test puts a token's value here before the boot attempt, and a
// SetBool during the attempt changes the same table.
std::map<UINTN, BOOLEAN> &PcdBooleans () { return St ().Pcd; }
std::map<std::pair<std::string, UINTN>, BOOLEAN> &PiPcdBooleans () { return St ().PiPcd; }
const std::vector<PcdCall> &PcdCalls () { return St ().PcdLog; }
const std::vector<MessageBoxCall> &MessageBoxCalls () { return St ().Messages; }
const std::vector<std::string> &DialogEvents () { return St ().Dialog; }
// Writing through this reference changes what Get answers without adding an entry to
// EncryptedBootSets.
UINT32 &EncryptedBootValue () { return St ().Encrypted; }
const std::vector<UINT32> &EncryptedBootSets () { return St ().EncryptedSets; }
std::size_t EncryptedBootGets () { return St ().EncryptedGets; }
std::size_t NetworkPrepareCalls () { return St ().NetworkPrepares; }
const std::vector<BootLogoCall> &BootLogoCalls () { return St ().Logo; }
std::size_t PreBootStepRuns () { return St ().PreBootRuns; }
// The caller raises this count itself; the network preparation count, by contrast, is raised
// inside an installed protocol function.
void        CountPreBootStepRun () { ++St ().PreBootRuns; }

void
InstallPcdProtocols ()
{
  mPcd.GetBool = [](UINTN Token) EFIAPI -> BOOLEAN {
    // A lookup with find leaves the table as it is, where operator[] would add an entry for every
    // token merely read.
    auto     It    = St ().Pcd.find (Token);
    BOOLEAN  Value = (It == St ().Pcd.end ()) ? FALSE : It->second;
    // Reads are logged too, with the value answered, so a token missing from the table shows up as
    // a read of FALSE.
    St ().PcdLog.push_back ({ false, "", Token, Value });
    return Value;
  };
  mPcd.SetBool = [](UINTN Token, BOOLEAN Value) EFIAPI -> EFI_STATUS {
    St ().PcdLog.push_back ({ true, "", Token, Value });
    // The new value is kept, so a later GetBool of the same token answers it: after SetBool (5,
    // TRUE), GetBool (5) gives TRUE and the log holds a set followed by a read.
    St ().Pcd[Token] = Value;
    return EFI_SUCCESS;
  };
  mPiPcd.GetBool = [](CONST EFI_GUID *Space, UINTN Token) EFIAPI -> BOOLEAN {
    // The same token number in two token spaces is two separate entries, and the space text in the
    // log also tells these calls from those of the other PCD protocol, which log "".
    std::string  SpaceText = Emu::GuidText (*Space);
    auto         It        = St ().PiPcd.find ({ SpaceText, Token });
    BOOLEAN      Value     = (It == St ().PiPcd.end ()) ? FALSE : It->second;
    St ().PcdLog.push_back ({ false, SpaceText, Token, Value });
    return Value;
  };
  mPiPcd.SetBool = [](CONST EFI_GUID *Space, UINTN Token, BOOLEAN Value) EFIAPI -> EFI_STATUS {
    std::string  SpaceText = Emu::GuidText (*Space);
    St ().PcdLog.push_back ({ true, SpaceText, Token, Value });
    St ().PiPcd[{ SpaceText, Token }] = Value;
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gPcdProtocolGuid, &mPcd);
  Emu::InstallProtocol (gEfiPcdProtocolGuid, &mPiPcd);
}

void
InstallMessageBox ()
{
  mMessageBox.ShowMessage = [](CONST CHAR16 *Title, CONST CHAR16 **Lines, UINTN LineCount, CONST EFI_INPUT_KEY *Keys,
                               UINTN KeyCount, BOOLEAN Flag1, UINTN Value, UINTN *Output, BOOLEAN Flag2) EFIAPI -> EFI_STATUS {
    // Title, lines and keys are copied, as the caller's buffers may be gone by the time a test
    // looks at them. For Output only its presence is noted; nothing is written through it.
    MessageBoxCall  Call{ Emu::U16 (Title), {}, {}, Flag1, Value, Output != nullptr, Flag2 };
    for (UINTN Index = 0; Index < LineCount; ++Index) {
      Call.Lines.push_back (Emu::U16 (Lines[Index]));
    }

    for (UINTN Index = 0; Index < KeyCount; ++Index) {
      Call.Keys.push_back (Keys[Index]);
    }

    St ().Messages.push_back (Call);
    St ().Dialog.push_back ("message");
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gQzMessageBoxProtocolGuid, &mMessageBox);
}

void
InstallDialogNotify ()
{
  mDialogNotify.DialogStarting = [](CONST EFI_GUID *Caller) EFIAPI -> EFI_STATUS {
    // A message box framed by notifications leaves "start:<GUID>", "message", "end:<GUID>" in the
    // list, in the order of the calls. Caller must point to a GUID.
    St ().Dialog.push_back ("start:" + Emu::GuidText (*Caller));
    return EFI_SUCCESS;
  };
  mDialogNotify.DialogEnded = [](CONST EFI_GUID *Caller) EFIAPI -> EFI_STATUS {
    St ().Dialog.push_back ("end:" + Emu::GuidText (*Caller));
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gQzDialogNotifyProtocolGuid, &mDialogNotify);
}

void
InstallEncryptedBootState ()
{
  mEncryptedBootState.Get = [](UINT32 *Value) EFIAPI -> EFI_STATUS {
    // Counts reads only; Value must not be null.
    ++St ().EncryptedGets;
    *Value = St ().Encrypted;
    return EFI_SUCCESS;
  };
  mEncryptedBootState.Set = [](UINT32 *Value) EFIAPI -> EFI_STATUS {
    // Every call is logged, even one that sets the value already held, so repeated sets stay
    // visible.
    St ().EncryptedSets.push_back (*Value);
    St ().Encrypted = *Value;
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gQzEncryptedBootStateProtocolGuid, &mEncryptedBootState);
}

void
InstallNetworkBootPrepare ()
{
  mNetworkBootPrepare.Prepare = []() EFIAPI -> EFI_STATUS {
    ++St ().NetworkPrepares;
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gQzNetworkBootPrepareProtocolGuid, &mNetworkBootPrepare);
}

void
InstallBootLogo ()
{
  mBootLogo.SetBootLogo = [](EFI_BOOT_LOGO_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN X, UINTN Y, UINTN Width,
                             UINTN Height) EFIAPI -> EFI_STATUS {
    // Only the presence of the pixel buffer is kept, along with position and size; the pixels
    // themselves are not copied.
    St ().Logo.push_back ({ Blt != nullptr, X, Y, Width, Height });
    return EFI_SUCCESS;
  };
  Emu::InstallProtocol (gEfiBootLogoProtocolGuid, &mBootLogo);
}

// Assigns a fresh state to the same object, so references to whole tables and logs stay valid
// while references to their elements do not. The installed protocols are left alone; PCD values
// are lost, so tests must set them after SetUp.
void
Reset ()
{
  St () = StandInState{};
}

} // namespace BootAttemptTest
