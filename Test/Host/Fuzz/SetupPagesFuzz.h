/** @file
  The setup pages driver as the setup harnesses start it: the stand-ins of
  its outside services, every catalogued variable stored, the driver entry
  run (its form sets registered in EDK II's HII database with the form and
  string packages of the firmware build), and the varstores each form set
  declares, read from those packages.
**/
#pragma once

#include "FuzzPlatform.h"

#include "SetupPages.h"
#include "SetupVariableCatalogue.h"

#include <string>
#include <vector>

namespace Fuzz::Setup {

/// Form sets in registration order.
inline constexpr const char  *kFormSetNames[SetupPages::kFormSetCount] = { "UefiDrivers", "Advanced", "Security", "Main" };

/// Installs the stand-ins; the Before of OnFreshPlatform.
void InstallStandIns ();

/**
  Stores every catalogued variable (non-volatile, boot-service and runtime
  access, its catalogue size, each byte its row number plus its offset),
  runs the driver entry and keeps what it left resident, then remembers the
  catalogued variables and the browser's copies as the entry left them.
**/
void StartDriver ();

/// Puts back what StartDriver remembered and forgets the variable writes
/// and SMM messages since: the state every input of a shared platform
/// starts from.
void RestoreStartState ();

/// OnSharedPlatform with the stand-ins and the started driver.
void OnStartedDriver (const std::function<void ()> &Body);

/// One EFI_IFR_VARSTORE of a form set's compiled package.
struct DeclaredVarStore {
  EFI_GUID        Guid;
  std::u16string  Name;
};

/// The varstores the package of form set Index declares, in IFR order.
std::vector<DeclaredVarStore> DeclaredVarStores (UINTN Index);

/// The configuration access of a published form set.
const EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccessOf (UINTN Index);

/// HiiConstructConfigHdr of a variable for a form set's driver handle.
std::u16string ConfigHeaderOf (const EFI_GUID &Guid, const std::u16string &Name, UINTN FormSet);

} // namespace Fuzz::Setup
