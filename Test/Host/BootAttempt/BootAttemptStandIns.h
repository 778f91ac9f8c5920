/** @file
  Stand-ins of the outside interfaces a boot attempt calls, for the host
  tests: the EDK II and PI PCD protocols over a table of booleans, the
  message box and dialog notification, the encrypted-boot state, network
  boot preparation, the boot logo, and a recorder of the pre-boot
  authentication step. Each records its calls; Install* puts it on a new
  handle. Reset () drops all state (the fixture calls it in SetUp).
**/
#pragma once

#include "EmulatedPlatform.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BootAttemptTest {

// -- PCD protocols

struct PcdCall {
  bool        Set;
  std::string Space;   ///< "" for the EDK II PCD protocol, else the token space GUID text
  UINTN       Token;
  BOOLEAN     Value;   ///< value set, or value answered
};

/// Booleans the EDK II PCD protocol answers (a token not listed answers FALSE).
std::map<UINTN, BOOLEAN>                       &PcdBooleans ();
/// Booleans the PI PCD protocol answers, by (token space text, token).
std::map<std::pair<std::string, UINTN>, BOOLEAN> &PiPcdBooleans ();
const std::vector<PcdCall>                     &PcdCalls ();
void InstallPcdProtocols ();

// -- Message box and dialog notification

struct MessageBoxCall {
  std::u16string               Title;
  std::vector<std::u16string>  Lines;
  std::vector<EFI_INPUT_KEY>   Keys;
  BOOLEAN                      Flag1;
  UINTN                        Value;
  bool                         HadOutput;
  BOOLEAN                      Flag2;
};
const std::vector<MessageBoxCall> &MessageBoxCalls ();
void InstallMessageBox ();

/// "start:<GUID>" / "end:<GUID>" per call, interleaved with "message" per
/// message box call, in order.
const std::vector<std::string> &DialogEvents ();
void InstallDialogNotify ();

// -- Encrypted-boot state

/// Current value; Get answers it, Set replaces it. Every Set is logged.
UINT32                     &EncryptedBootValue ();
const std::vector<UINT32>  &EncryptedBootSets ();
std::size_t                 EncryptedBootGets ();
void InstallEncryptedBootState ();

// -- Network boot preparation and the boot logo

std::size_t NetworkPrepareCalls ();
void        InstallNetworkBootPrepare ();

struct BootLogoCall {
  bool   HadImage;
  UINTN  X, Y, Width, Height;
};
const std::vector<BootLogoCall> &BootLogoCalls ();
void InstallBootLogo ();

// -- The pre-boot authentication step (the test binary's definition)

std::size_t PreBootStepRuns ();
void        CountPreBootStepRun ();

void Reset ();

} // namespace BootAttemptTest
