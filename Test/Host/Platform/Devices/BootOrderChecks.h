/** @file
  What the failure sweeps check after every run of an operation that
  writes boot options: BootOrder lists no number whose Boot#### is
  missing, and none of the options it listed before is lost. For suites
  that link the boot option services (the checks parse with them).
**/
#pragma once

#include "EmulatedPlatform.h"

#include <Library/BootOptionLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Emu::Devices {

/// The numbers BootOrder lists, as stored.
inline std::vector<UINT16>
StoredBootOrder ()
{
  std::vector<UINT16>  Order;
  if (auto Data = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid)) {
    Order.resize (Data->size () / sizeof (UINT16));
    if (!Order.empty ()) {
      std::memcpy (Order.data (), Data->data (), Order.size () * sizeof (UINT16));
    }
  }

  return Order;
}

/// "Boot####" of a number.
inline std::u16string
BootVariableName (UINT16 Number)
{
  const char16_t  Digits[] = u"0123456789ABCDEF";
  std::u16string  Name     = u"Boot";
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Name.push_back (Digits[(Number >> Shift) & 0xF]);
  }

  return Name;
}

/// Numbers listed in BootOrder without a Boot####.
inline std::vector<UINT16>
OrphanedBootNumbers ()
{
  std::vector<UINT16>  Orphans;
  for (UINT16 Number : StoredBootOrder ()) {
    if (!Emu::FindVariable (BootVariableName (Number), gEfiGlobalVariableGuid)) {
      Orphans.push_back (Number);
    }
  }

  return Orphans;
}

/// Numbers of Kept that BootOrder no longer lists or whose Boot#### no
/// longer parses.
inline std::vector<UINT16>
LostBootNumbers (const std::vector<UINT16> &Kept)
{
  std::vector<UINT16>  Order = StoredBootOrder ();
  std::vector<UINT16>  Lost;
  for (UINT16 Number : Kept) {
    auto  Data = Emu::FindVariable (BootVariableName (Number), gEfiGlobalVariableGuid);
    if ((std::find (Order.begin (), Order.end (), Number) == Order.end ()) || !Data ||
        !BootOption::ValidateLoadOptionData (Data->data (), Data->size ()))
    {
      Lost.push_back (Number);
    }
  }

  return Lost;
}

} // namespace Emu::Devices
