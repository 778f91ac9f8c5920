/** @file
  Request queries of the remote-management request interface. The result
  byte is preset to FALSE and the query's status ignored, so a missing
  interface or a failing query reads as FALSE.
**/
#include "RemoteRequests.h"
#include "MeSettings.h"
#include "ModuleState.h"

#include <Guid/MeAmtData.h>

namespace BootPolicy {

BOOLEAN
QueryRemoteRequest (
  IN QzRemoteRequestQuery  Query
  )
{
  QZ_REMOTE_MANAGEMENT_REQUEST_PROTOCOL  *Interface = gModule.RequestInterface;

  if (Interface == nullptr) {
    return FALSE;
  }

  QZ_REMOTE_REQUEST_QUERY  Function = Interface->Query[static_cast<UINTN>(Query)];
  if (Function == nullptr) {
    return FALSE;
  }

  BOOLEAN  Result = FALSE;
  Function (Interface, &Result);
  return Result;
}

BOOLEAN
BoundRemoteRequest (
  IN QzRemoteRequestQuery  Query
  )
{
  RunBindingStep ();
  return QueryRemoteRequest (Query);
}

BOOLEAN
RemoteBootPending (
  VOID
  )
{
  return (gModule.AsfRecord != nullptr) && (gModule.AsfRecord->SubCommand == QZ_ASF_BOOT_OPTIONS_PRESENT);
}

BOOLEAN
SerialRedirectionTest (
  VOID
  )
{
  BOOLEAN  Requested = QueryRemoteRequest (QzRemoteRequestQuery::SerialOverLan);

  //
  // Read afresh on every call.
  //
  UINT8  Setup[QZ_ME_BIOS_EXTENSION_SETUP_SIZE];
  if (!ReadMebxSetup (Setup)) {
    return Requested;
  }

  return ((Setup[kMebxSerialOverLanByte] & BIT0) != 0) ? Requested : FALSE;
}

} // namespace BootPolicy
