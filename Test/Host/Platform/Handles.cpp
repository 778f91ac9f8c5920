/** @file
  Handle and protocol database: install, reinstall, uninstall, open and
  close with the open-protocol bookkeeping, locate services and protocol
  notifications.
**/
#include "PlatformState.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace Emu::Detail {

// Uses the raw bytes of the GUID as a map key. The length is passed explicitly because a GUID may
// contain zero bytes, which would otherwise cut the string short.
std::string
GuidKey (const EFI_GUID &Guid)
{
  return std::string (reinterpret_cast<const char *>(&Guid), sizeof (Guid));
}

// Only looks the pointer up and does not dereference it. That matters because RemoveHandleIfEmpty
// destroys the object, so callers keep EFI_HANDLE values that may have gone stale and convert them
// again after running driver code.
Handle *
ToHandle (EFI_HANDLE UserHandle)
{
  auto *H = static_cast<Handle *>(UserHandle);
  if (H == nullptr || S ().LiveHandles.count (H) == 0) {
    return nullptr;
  }
  return H;
}

// Create decides whether an unknown GUID gets an entry. Lookups pass false, while installs and
// notify registrations pass true. Entries are held by pointer, so their address stays the same as
// the map grows; interfaces and registrations rely on this.
ProtocolEntry *
FindProtocolEntry (const EFI_GUID &Guid, bool Create)
{
  State &St = S ();
  auto   It = St.ProtocolEntries.find (GuidKey (Guid));
  if (It != St.ProtocolEntries.end ()) {
    return It->second.get ();
  }
  if (!Create) {
    return nullptr;
  }
  auto Entry = std::make_unique<ProtocolEntry> ();
  Entry->Guid = Guid;
  // Saved before the move below empties Entry.
  auto *Raw = Entry.get ();
  St.ProtocolEntries[GuidKey (Guid)] = std::move (Entry);
  return Raw;
}

// At most one interface can match, because InstallOne refuses a second one with the same GUID on a
// handle. H must not be null.
ProtocolInterface *
FindInterface (Handle *H, const EFI_GUID &Guid)
{
  for (auto &P : H->Protocols) {
    if (CompareGuid (&P->Entry->Guid, &Guid)) {
      return P.get ();
    }
  }
  return nullptr;
}

// Returns the size in bytes of the whole path, with all its instances and the final end node.
// Nodes of 12 and 6 bytes followed by a 4-byte end node give 22.
std::size_t
DevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  const auto *Node = reinterpret_cast<const UINT8 *>(Path);
  std::size_t Size = 0;
  for (;;) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node + Size);
    // The length is two bytes, low byte first: 0x2C, 0x01 means 300.
    std::size_t Length = Header->Length[0] | (Header->Length[1] << 8);
    // A length below the header size cannot be a valid node, and a length of 0 would keep the loop
    // on the same node forever.
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      ADD_FAILURE () << "malformed device path node (length " << Length << ")";
      return Size + sizeof (EFI_DEVICE_PATH_PROTOCOL);
    }
    Size += Length;
    if (Header->Type == END_DEVICE_PATH_TYPE && Header->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
  }
}

// Returns the bytes before the first end node, whether it ends an instance or the entire path, and
// leaves that node out. The 12 and 6 byte example gives 18 here against 22 from DevicePathSize.
std::size_t
FirstInstanceSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  const auto *Node = reinterpret_cast<const UINT8 *>(Path);
  std::size_t Size = 0;
  for (;;) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node + Size);
    std::size_t Length = Header->Length[0] | (Header->Length[1] << 8);
    if (Header->Type == END_DEVICE_PATH_TYPE || Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return Size;
    }
    Size += Length;
  }
}

namespace {

// Adds H to each matching registration even if its event is already signalled, so one run of the
// notify function may have several handles to collect. Callers hold TPL_NOTIFY, which delays
// notifies at or below that level until they restore it.
void
NotifyInstalled (ProtocolEntry *Entry, Handle *H)
{
  for (auto &N : S ().Notifies) {
    if (N->Entry == Entry) {
      N->Pending.push_back (H);
      SignalEventInternal (N->NotifyEvent);
    }
  }
}

/// Holds the database at TPL_NOTIFY; notify functions run on release.
struct DatabaseLock {
  EFI_TPL Old;
  DatabaseLock () : Old (CoreRaiseTpl (TPL_NOTIFY)) {}
  ~DatabaseLock () { CoreRestoreTpl (Old); }
};

bool
SameDevicePathInstalled (const void *Interface)
{
  const auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface);
  std::size_t Size = DevicePathSize (Path);
  ProtocolEntry *Entry = FindProtocolEntry (gEfiDevicePathProtocolGuid, false);
  if (Entry == nullptr) {
    return false;
  }
  for (Handle *H : Entry->InstallOrder) {
    // FindInterface is not checked for null because a handle is in InstallOrder exactly while it
    // carries the protocol; InstallOne and RemoveInterface change both lists together. The
    // interface pointer itself may be null.
    auto *Other = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(FindInterface (H, gEfiDevicePathProtocolGuid)->Interface);
    // The sizes are compared first so that memcmp stays within both paths.
    if (Other != nullptr && DevicePathSize (Other) == Size && std::memcmp (Other, Path, Size) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

// Adds one interface to an existing handle, or to a new one if *UserHandle is null. The checks
// come before any change, so a failed call leaves no empty handle behind. It does not raise the
// TPL itself; callers that want notifies held back must do so.
EFI_STATUS
InstallOne (EFI_HANDLE *UserHandle, const EFI_GUID &Guid, void *Interface, bool Notify)
{
  State &St = S ();
  if (UserHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Handle *H = nullptr;
  if (*UserHandle != nullptr) {
    H = ToHandle (*UserHandle);
    if (H == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (FindInterface (H, Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    auto New = std::make_unique<Handle> ();
    // The raw pointer is taken before ownership moves into Handles, and LiveHandles must learn of
    // it or ToHandle would reject the new handle.
    H = New.get ();
    St.Handles.push_back (std::move (New));
    St.LiveHandles.insert (H);
    *UserHandle = H;
  }
  ProtocolEntry *Entry = FindProtocolEntry (Guid, true);
  auto P = std::make_unique<ProtocolInterface> ();
  P->Entry     = Entry;
  P->Interface = Interface;
  H->Protocols.push_back (std::move (P));
  Entry->InstallOrder.push_back (H);
  // Comes last so that the handle and the protocol entry are complete before anyone is told. The
  // rollback in CoreUninstallMultipleProtocolInterfaces passes false to put interfaces back
  // silently.
  if (Notify) {
    NotifyInstalled (Entry, H);
  }
  return EFI_SUCCESS;
}

namespace {

// A handle lives only as long as it carries a protocol. After this call H may be destroyed and
// must not be used.
void
RemoveHandleIfEmpty (Handle *H)
{
  State &St = S ();
  if (!H->Protocols.empty ()) {
    return;
  }
  St.LiveHandles.erase (H);
  // Registrations hold raw Handle pointers, so H has to leave every Pending list before it is
  // freed.
  for (auto &N : St.Notifies) {
    N->Pending.remove (H);
  }
  for (auto It = St.Handles.begin (); It != St.Handles.end (); ++It) {
    if (It->get () == H) {
      St.Handles.erase (It);
      break;
    }
  }
}

// Destroys P as its last step, since P->Entry is needed up to then. Only registrations for the
// same protocol forget the handle; those for its other protocols keep it pending.
void
RemoveInterface (Handle *H, ProtocolInterface *P)
{
  auto &Order = P->Entry->InstallOrder;
  Order.erase (std::remove (Order.begin (), Order.end (), H), Order.end ());
  for (auto &N : S ().Notifies) {
    if (N->Entry == P->Entry) {
      N->Pending.remove (H);
    }
  }
  H->Protocols.erase (std::remove_if (H->Protocols.begin (), H->Protocols.end (),
                                      [P] (const auto &Q) { return Q.get () == P; }),
                      H->Protocols.end ());
}

/// Asks the drivers holding P BY_DRIVER to let go; closes the other opens.
/// Returns false if a BY_DRIVER open remains.
bool
ReleaseOpens (EFI_HANDLE UserHandle, const EFI_GUID &Guid)
{
  Handle            *H = ToHandle (UserHandle);
  ProtocolInterface *P = H ? FindInterface (H, Guid) : nullptr;
  if (P == nullptr) {
    // A handle or protocol that is already gone also counts as released, so callers must look both
    // up again before using them.
    return true;
  }
  bool Tried = true;
  // Disconnecting a driver changes Opens, which would invalidate the inner loop's iterators. Each
  // pass therefore handles one driver, leaves the inner loop and starts over; a failed disconnect
  // ends the search.
  while (Tried) {
    Tried = false;
    for (const auto &Open : P->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
        EFI_HANDLE Agent = Open.Agent;
        EFI_STATUS Status = CoreDisconnectController (UserHandle, Agent, nullptr);
        // The driver's stop code may have uninstalled this protocol or the entire handle, so the
        // old H and P cannot be kept.
        H = ToHandle (UserHandle);
        P = H ? FindInterface (H, Guid) : nullptr;
        if (P == nullptr) {
          return true;
        }
        Tried = !EFI_ERROR (Status);
        break;
      }
    }
  }
  auto &Opens = P->Opens;
  // Only the GET, TEST and BY_HANDLE_PROTOCOL records, which merely note a use, are dropped. A
  // BY_DRIVER, BY_CHILD_CONTROLLER or EXCLUSIVE record that is still present makes the result
  // false.
  Opens.erase (std::remove_if (Opens.begin (), Opens.end (), [] (const OpenRecord &Open) {
                 return (Open.Attributes & (EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL |
                                            EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL)) != 0;
               }),
               Opens.end ());
  return Opens.empty ();
}

} // namespace

// The interface must be the very pointer that was installed, otherwise the result is
// EFI_NOT_FOUND. Drivers are stopped before anything is removed, and removing the last protocol
// also destroys the handle.
EFI_STATUS
UninstallOne (EFI_HANDLE UserHandle, const EFI_GUID &Guid, void *Interface)
{
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *P = FindInterface (H, Guid);
  if (P == nullptr || P->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  if (!ReleaseOpens (UserHandle, Guid)) {
    // Some drivers may have been stopped before one refused, so they get the chance to bind again.
    CoreConnectController (UserHandle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  // ReleaseOpens can run driver code that removes the interface, which makes the earlier pointers
  // unusable.
  H = ToHandle (UserHandle);
  P = H ? FindInterface (H, Guid) : nullptr;
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  RemoveInterface (H, P);
  RemoveHandleIfEmpty (H);
  return EFI_SUCCESS;
}

namespace {

/// The protocol GUID and interface pairs of a variable argument list, up to
/// the NULL GUID that ends it.
std::vector<std::pair<EFI_GUID *, void *>> EFIAPI
ProtocolPairs (VA_LIST Args)
{
  std::vector<std::pair<EFI_GUID *, void *>> Pairs;
  for (;;) {
    // The list ends with a lone NULL GUID. It is tested before the interface is read, because no
    // second argument follows it.
    auto *Guid = VA_ARG (Args, EFI_GUID *);
    if (Guid == nullptr) {
      break;
    }
    void *Interface = VA_ARG (Args, VOID *);
    Pairs.emplace_back (Guid, Interface);
  }
  return Pairs;
}

EFI_STATUS EFIAPI
CoreInstallProtocolInterface (EFI_HANDLE *UserHandle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                              VOID *Interface)
{
  CheckTplCeiling ("InstallProtocolInterface");
  if (UserHandle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  DatabaseLock Lock;
  // The interface is in place and the status computed before Lock is destroyed, so notify
  // functions released by it can already find the new interface.
  return InstallOne (UserHandle, *Protocol, Interface, true);
}

EFI_STATUS EFIAPI
CoreInstallMultipleProtocolInterfaces (EFI_HANDLE *UserHandle, ...)
{
  CheckTplCeiling ("InstallMultipleProtocolInterfaces");
  if (UserHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VA_LIST Args;
  VA_START (Args, UserHandle);
  // Collected up front because the rollback has to go through the pairs a second time.
  auto Pairs = ProtocolPairs (Args);
  VA_END (Args);

  // One raise covers the whole set, so a notify function at or below TPL_NOTIFY sees all the
  // protocols and not a half-built handle.
  EFI_TPL    Old     = CoreRaiseTpl (TPL_NOTIFY);
  // Kept so that a failed call gives the caller back the original value, null if a new handle was
  // being made.
  EFI_HANDLE Before  = *UserHandle;
  EFI_STATUS Status  = EFI_SUCCESS;
  std::size_t Done   = 0;
  for (auto &[Guid, Interface] : Pairs) {
    // Two handles must not carry the same device path. The check covers the full path with its end
    // node and is made only in this service, not in InstallProtocolInterface.
    if (CompareGuid (Guid, &gEfiDevicePathProtocolGuid) && Interface != nullptr && SameDevicePathInstalled (Interface)) {
      Status = EFI_ALREADY_STARTED;
      break;
    }
    // If the caller passed a null handle, the first pair creates one and the following pairs are
    // added to it.
    Status = InstallOne (UserHandle, *Guid, Interface, true);
    if (EFI_ERROR (Status)) {
      break;
    }
    ++Done;
  }
  if (EFI_ERROR (Status)) {
    // Undoes the finished installs in reverse. If the third of three pairs fails, Done is 2 and
    // pairs 1 and 0 are removed; a handle created here disappears with the last of them.
    for (std::size_t Index = Done; Index > 0; --Index) {
      UninstallOne (*UserHandle, *Pairs[Index - 1].first, Pairs[Index - 1].second);
    }
    *UserHandle = Before;
  }
  // Restored only after the rollback. Events signalled by the undone installs still run their
  // notifies, but the handles have already left the Pending lists.
  CoreRestoreTpl (Old);
  return Status;
}

EFI_STATUS EFIAPI
CoreUninstallProtocolInterface (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID *Interface)
{
  CheckTplCeiling ("UninstallProtocolInterface");
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // No TPL raised: the drivers asked to stop run at the caller's TPL.
  return UninstallOne (UserHandle, *Protocol, Interface);
}

EFI_STATUS EFIAPI
CoreUninstallMultipleProtocolInterfaces (EFI_HANDLE UserHandle, ...)
{
  CheckTplCeiling ("UninstallMultipleProtocolInterfaces");
  VA_LIST Args;
  VA_START (Args, UserHandle);
  auto Pairs = ProtocolPairs (Args);
  VA_END (Args);

  std::size_t Done = 0;
  EFI_STATUS  Status = EFI_SUCCESS;
  for (auto &[Guid, Interface] : Pairs) {
    // Runs at the caller's TPL, as in the single uninstall. If an earlier pair emptied the handle,
    // the next one fails with an invalid handle and starts the rollback.
    Status = UninstallOne (UserHandle, *Guid, Interface);
    if (EFI_ERROR (Status)) {
      break;
    }
    ++Done;
  }
  if (EFI_ERROR (Status)) {
    // Put back what was removed; the handle may be gone, then it is new.
    EFI_HANDLE Target = ToHandle (UserHandle) ? UserHandle : nullptr;
    // With a null Target the first InstallOne creates a handle and the others join it. Restored
    // interfaces go to the end of InstallOrder, and no notify is signalled.
    for (std::size_t Index = 0; Index < Done; ++Index) {
      InstallOne (&Target, *Pairs[Index].first, Pairs[Index].second, false);
    }
    // The caller gets this one status whatever the failing uninstall returned.
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreReinstallProtocolInterface (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID *OldInterface, VOID *NewInterface)
{
  CheckTplCeiling ("ReinstallProtocolInterface");
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *P = FindInterface (H, *Protocol);
  if (P == nullptr || P->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  // Drivers are released while the old interface is still installed, so their stop code can work
  // with it.
  if (!ReleaseOpens (UserHandle, *Protocol)) {
    CoreConnectController (UserHandle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  H = ToHandle (UserHandle);
  P = H ? FindInterface (H, *Protocol) : nullptr;
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The TPL is raised only around the swap. Stop code has already run at the caller's level, and
  // notifies that were held back run before drivers are connected again.
  EFI_TPL Old = CoreRaiseTpl (TPL_NOTIFY);
  // Replaced in place, so the handle keeps its position in InstallOrder and LocateProtocol's
  // choice does not change.
  P->Interface = NewInterface;
  NotifyInstalled (P->Entry, H);
  CoreRestoreTpl (Old);
  // Drivers that were stopped get the chance to manage the new interface.
  CoreConnectController (UserHandle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

} // namespace

// Works in three stages: check the handles that the attribute needs, compare with the existing
// open records, then settle conflicts by stopping drivers if an exclusive open asks for it. The
// record is added only after all three succeed.
EFI_STATUS EFIAPI
CoreOpenProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE ImageHandle,
                  EFI_HANDLE ControllerHandle, UINT32 Attributes)
{
  CheckTplCeiling ("OpenProtocol");
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A test open returns no interface, so its pointer may be null. For the others the output is
  // cleared at once, and most failures therefore leave null behind.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Attributes is compared as a whole value, so any combination other than BY_DRIVER with
  // EXCLUSIVE is refused. The driver and child forms need both a live agent and a live controller.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // A child controller opening a protocol on itself would make it its own parent.
      if (ToHandle (ImageHandle) == nullptr || ToHandle (ControllerHandle) == nullptr || UserHandle == ControllerHandle) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (ToHandle (ImageHandle) == nullptr || ToHandle (ControllerHandle) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (ToHandle (ImageHandle) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }

  ProtocolInterface *P = FindInterface (H, *Protocol);
  if (P == nullptr) {
    return EFI_UNSUPPORTED;
  }
  bool ByDriver = false;
  bool Exclusive = false;
  for (auto &Open : P->Opens) {
    // Exact means the same agent, controller and attributes, that is, the same open made again.
    bool Exact = Open.Agent == ImageHandle && Open.Attributes == Attributes && Open.Controller == ControllerHandle;
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      ByDriver = true;
      if (Exact) {
        if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
          *Interface = P->Interface;
        }
        // A repeated driver open is not counted again, yet the interface is still handed out along
        // with this status.
        return EFI_ALREADY_STARTED;
      }
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      // An exclusive record never reaches the Exact branch, so repeating a plain EXCLUSIVE open
      // falls through to the conflict check and is denied.
      Exclusive = true;
    } else if (Exact) {
      // Repeats raise the count of the existing record instead of adding another.
      // CoreCloseProtocol removes the record whatever its count is.
      Open.OpenCount++;
      if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
        *Interface = P->Interface;
      }
      return EFI_SUCCESS;
    }
  }
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      // Only one driver may hold the protocol, and it cannot join an exclusive holder. Unlike the
      // exclusive forms below, this open does not try to remove the other driver.
      if (Exclusive || ByDriver) {
        return EFI_ACCESS_DENIED;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (Exclusive) {
        return EFI_ACCESS_DENIED;
      }
      if (ByDriver) {
        // Ask every driver holding it to stop.
        for (bool Again = true; Again;) {
          Again = false;
          H = ToHandle (UserHandle);
          P = H ? FindInterface (H, *Protocol) : nullptr;
          if (P == nullptr) {
            return EFI_UNSUPPORTED;
          }
          for (const auto &Open : P->Opens) {
            if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
              if (EFI_ERROR (CoreDisconnectController (UserHandle, Open.Agent, nullptr))) {
                return EFI_ACCESS_DENIED;
              }
              Again = true;
              break;
            }
          }
        }
        H = ToHandle (UserHandle);
        P = H ? FindInterface (H, *Protocol) : nullptr;
        if (P == nullptr) {
          return EFI_UNSUPPORTED;
        }
      }
      break;
    default:
      break;
  }
  // Without an agent there is nobody to record. The first switch lets a null ImageHandle through
  // only for the GET, TEST and BY_HANDLE_PROTOCOL forms.
  if (ImageHandle != nullptr) {
    P->Opens.push_back (OpenRecord{ImageHandle, ControllerHandle, Attributes, 1});
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = P->Interface;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreCloseProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle)
{
  CheckTplCeiling ("CloseProtocol");
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr || ToHandle (AgentHandle) == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ControllerHandle != nullptr && ToHandle (ControllerHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *P = FindInterface (H, *Protocol);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto &Opens = P->Opens;
  // Matches on agent and controller alone, so one close removes all of that pair's records
  // whatever their attributes. A null ControllerHandle matches records that were made without a
  // controller.
  auto  End   = std::remove_if (Opens.begin (), Opens.end (), [&] (const OpenRecord &Open) {
    return Open.Agent == AgentHandle && Open.Controller == ControllerHandle;
  });
  if (End == Opens.end ()) {
    return EFI_NOT_FOUND;
  }
  Opens.erase (End, Opens.end ());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreHandleProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID **Interface)
{
  // The open is recorded under the core's image handle with no controller, so it does not stand in
  // the way of an uninstall: ReleaseOpens drops such records.
  return CoreOpenProtocol (UserHandle, Protocol, Interface, S ().CoreImageHandle, nullptr,
                           EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

namespace {

EFI_STATUS EFIAPI
CoreOpenProtocolInformation (EFI_HANDLE UserHandle, EFI_GUID *Protocol,
                             EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount)
{
  CheckTplCeiling ("OpenProtocolInformation");
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr || Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    // An invalid handle takes precedence over null output pointers and has its own status.
    return H == nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *P = FindInterface (H, *Protocol);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::size_t Count = P->Opens.size ();
  void       *Buffer = nullptr;
  // Room for at least one entry is requested, so a protocol with no opens still yields a buffer
  // that the caller can free, with a count of 0.
  EFI_STATUS  Status = CoreAllocatePool (EfiBootServicesData,
                                         std::max<std::size_t>(Count, 1) * sizeof (EFI_OPEN_PROTOCOL_INFORMATION_ENTRY),
                                         &Buffer);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Buffer);
  for (std::size_t Index = 0; Index < Count; ++Index) {
    const auto &Open = P->Opens[Index];
    Entries[Index] = {Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount};
  }
  *EntryBuffer = Entries;
  *EntryCount  = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreProtocolsPerHandle (EFI_HANDLE UserHandle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount)
{
  CheckTplCeiling ("ProtocolsPerHandle");
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::size_t Count = H->Protocols.size ();
  if (Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  void *Buffer = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, Count * sizeof (EFI_GUID *), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto **Guids = static_cast<EFI_GUID **>(Buffer);
  for (std::size_t Index = 0; Index < Count; ++Index) {
    // The array points at the GUIDs inside the protocol entries and not at copies, so the caller
    // frees the array alone.
    Guids[Index] = &H->Protocols[Index]->Entry->Guid;
  }
  *ProtocolBuffer      = Guids;
  *ProtocolBufferCount = Count;
  return EFI_SUCCESS;
}

/// The handles a search finds, without consuming notify registrations.
EFI_STATUS
Search (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, std::vector<Handle *> &Out,
        ProtocolNotify **Registration)
{
  State &St = S ();
  *Registration = nullptr;
  switch (SearchType) {
    case AllHandles:
      for (auto &H : St.Handles) {
        Out.push_back (H.get ());
      }
      break;
    case ByRegisterNotify: {
      // SearchKey comes from the caller, so it is only compared with the known registrations until
      // one matches; Pending is read after that.
      auto *N = static_cast<ProtocolNotify *>(SearchKey);
      bool  Known = false;
      for (auto &Candidate : St.Notifies) {
        Known = Known || Candidate.get () == N;
      }
      if (!Known) {
        return EFI_INVALID_PARAMETER;
      }
      *Registration = N;
      // Returns just the oldest pending handle. It is left in the list so that the caller can
      // remove it once the result has really been delivered.
      if (!N->Pending.empty ()) {
        Out.push_back (N->Pending.front ());
      }
      break;
    }
    case ByProtocol: {
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      ProtocolEntry *Entry = FindProtocolEntry (*Protocol, false);
      if (Entry != nullptr) {
        // Handles are reported in the order in which the protocol was installed on them.
        Out = Entry->InstallOrder;
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  return Out.empty () ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreLocateHandle (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *BufferSize,
                  EFI_HANDLE *Buffer)
{
  CheckTplCeiling ("LocateHandle");
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Handle *> Found;
  ProtocolNotify       *Registration = nullptr;
  EFI_STATUS            Status = Search (SearchType, Protocol, SearchKey, Found, &Registration);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN Needed = Found.size () * sizeof (EFI_HANDLE);
  // Three handles need 24 bytes with 8-byte pointers. Returning here leaves a pending notification
  // in place, so the caller can retry with a larger buffer and get the same handle.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = Needed;
  for (std::size_t Index = 0; Index < Found.size (); ++Index) {
    Buffer[Index] = Found[Index];
  }
  if (Registration != nullptr) {
    // Pending cannot be empty here, because Search reports EFI_NOT_FOUND when it has no handle to
    // offer.
    Registration->Pending.pop_front ();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *NoHandles,
                        EFI_HANDLE **Buffer)
{
  CheckTplCeiling ("LocateHandleBuffer");
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer    = nullptr;
  std::vector<Handle *> Found;
  ProtocolNotify       *Registration = nullptr;
  EFI_STATUS            Status = Search (SearchType, Protocol, SearchKey, Found, &Registration);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  void *Block = nullptr;
  // If the allocation fails, the pending handle has not been consumed and a later call still finds
  // it.
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, Found.size () * sizeof (EFI_HANDLE), &Block))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Handles = static_cast<EFI_HANDLE *>(Block);
  for (std::size_t Index = 0; Index < Found.size (); ++Index) {
    Handles[Index] = Found[Index];
  }
  if (Registration != nullptr) {
    Registration->Pending.pop_front ();
  }
  *NoHandles = Found.size ();
  *Buffer    = Handles;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  CheckTplCeiling ("LocateProtocol");
  if (Interface == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Registration != nullptr) {
    auto *N = static_cast<ProtocolNotify *>(Registration);
    bool  Known = false;
    for (auto &Candidate : S ().Notifies) {
      Known = Known || Candidate.get () == N;
    }
    if (!Known) {
      // An unknown registration gives EFI_NOT_FOUND here, while LocateHandle answers
      // EFI_INVALID_PARAMETER for the same key.
      return EFI_NOT_FOUND;
    }
    // Takes pending handles off until one carries Protocol. Those passed over are consumed too,
    // which can happen when Protocol differs from the one registered.
    while (!N->Pending.empty ()) {
      Handle *H = N->Pending.front ();
      N->Pending.pop_front ();
      if (ProtocolInterface *P = FindInterface (H, *Protocol)) {
        *Interface = P->Interface;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  ProtocolEntry *Entry = FindProtocolEntry (*Protocol, false);
  // Without a registration the handle on which the protocol was installed first supplies the
  // interface.
  if (Entry == nullptr || Entry->InstallOrder.empty ()) {
    return EFI_NOT_FOUND;
  }
  *Interface = FindInterface (Entry->InstallOrder.front (), *Protocol)->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreRegisterProtocolNotify (EFI_GUID *Protocol, EFI_EVENT NotifyEvent, VOID **Registration)
{
  CheckTplCeiling ("RegisterProtocolNotify");
  if (Protocol == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Event *E = ToEvent (NotifyEvent);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto N = std::make_unique<ProtocolNotify> ();
  // Creates the entry if needed, so a registration can be made before the protocol is first
  // installed.
  N->Entry       = FindProtocolEntry (*Protocol, true);
  N->NotifyEvent = E;
  // As in EDK II's DXE core, a registration starts at the beginning of the
  // protocol's interfaces: handles installed before it are found first.
  N->Pending.assign (N->Entry->InstallOrder.begin (), N->Entry->InstallOrder.end ());
  *Registration  = N.get ();
  // Handles already present are pending but the event is not signalled for them, so a caller has
  // to look for them itself. The registration lasts until its event is closed.
  S ().Notifies.push_back (std::move (N));
  return EFI_SUCCESS;
}

} // namespace

// Finds the handle with the protocol whose device path is the longest leading part of the given
// one. For nodes of 12 and 6 bytes, a handle with only the first node gives BestSize 12 and moves
// *DevicePath to the second; a handle with both gives 18 and moves it to the end node.
EFI_STATUS EFIAPI
CoreLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device)
{
  CheckTplCeiling ("LocateDevicePath");
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Source     = reinterpret_cast<const UINT8 *>(*DevicePath);
  std::size_t SourceSize = FirstInstanceSize (*DevicePath);
  ProtocolEntry *Entry   = FindProtocolEntry (*Protocol, false);
  // Starts below 0 so that a path made of an end node alone, with size 0, can still be the best
  // match.
  long        BestSize   = -1;
  Handle     *Best       = nullptr;
  if (Entry != nullptr) {
    for (Handle *H : Entry->InstallOrder) {
      ProtocolInterface *PathProtocol = FindInterface (H, gEfiDevicePathProtocolGuid);
      if (PathProtocol == nullptr || PathProtocol->Interface == nullptr) {
        continue;
      }
      auto       *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathProtocol->Interface);
      std::size_t Size = FirstInstanceSize (Path);
      // The size test keeps memcmp inside the source path. Equal bytes include equal node lengths,
      // so a match always ends on a node boundary.
      if (Size <= SourceSize && std::memcmp (Source, Path, Size) == 0) {
        if (static_cast<long>(Size) == BestSize) {
          ADD_FAILURE () << "LocateDevicePath: two handles carry the same device path "
                         << Utf8 (DevicePathText (Path));
        }
        // The strict comparison keeps the handle found first when two have equal paths, after the
        // failure above has been recorded.
        if (static_cast<long>(Size) > BestSize) {
          BestSize = static_cast<long>(Size);
          Best     = H;
        }
      }
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Checked only after the search, so with no match a null Device still gives EFI_NOT_FOUND.
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device     = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Source) + BestSize);
  return EFI_SUCCESS;
}

void
InitHandleServices (State &St)
{
  auto &Bs = St.BootServices;
  Bs.InstallProtocolInterface            = CoreInstallProtocolInterface;
  Bs.ReinstallProtocolInterface          = CoreReinstallProtocolInterface;
  Bs.UninstallProtocolInterface          = CoreUninstallProtocolInterface;
  Bs.HandleProtocol                      = CoreHandleProtocol;
  Bs.RegisterProtocolNotify              = CoreRegisterProtocolNotify;
  Bs.LocateHandle                        = CoreLocateHandle;
  Bs.LocateDevicePath                    = CoreLocateDevicePath;
  Bs.OpenProtocol                        = CoreOpenProtocol;
  Bs.CloseProtocol                       = CoreCloseProtocol;
  Bs.OpenProtocolInformation             = CoreOpenProtocolInformation;
  Bs.ProtocolsPerHandle                  = CoreProtocolsPerHandle;
  Bs.LocateHandleBuffer                  = CoreLocateHandleBuffer;
  Bs.LocateProtocol                      = CoreLocateProtocol;
  Bs.InstallMultipleProtocolInterfaces   = CoreInstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces = CoreUninstallMultipleProtocolInterfaces;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

EFI_HANDLE
InstallProtocol (const EFI_GUID &Protocol, void *Interface, EFI_HANDLE Handle)
{
  // Goes through the service table like any client, so the TPL check and protocol notifies apply.
  // Handle is a by-value parameter that the service fills in when it is null.
  EFI_STATUS Status = S ().BootServices.InstallProtocolInterface (&Handle, const_cast<EFI_GUID *>(&Protocol),
                                                                  EFI_NATIVE_INTERFACE, Interface);
  EXPECT_EQ (Status, EFI_SUCCESS) << "installing " << GuidText (Protocol);
  return Handle;
}

// The database stores only the interface pointer, so the path is copied and the copy handed to
// OwnedBuffers to outlive this call. The caller's path may then be freed.
EFI_HANDLE
AddDevicePathHandle (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  std::size_t Size = DevicePathSize (Path);
  auto        Copy = std::make_unique<UINT8[]>(Size);
  std::memcpy (Copy.get (), Path, Size);
  // Read before the move, which would leave Copy null.
  void *Interface = Copy.get ();
  S ().OwnedBuffers.push_back (std::move (Copy));
  return InstallProtocol (gEfiDevicePathProtocolGuid, Interface);
}

EFI_HANDLE
AddDevicePathHandle (const std::u16string &PathText)
{
  return AddDevicePathHandle (DevicePathFromText (PathText));
}

std::vector<EFI_HANDLE>
HandlesWith (const EFI_GUID &Protocol)
{
  std::vector<EFI_HANDLE> Out;
  if (ProtocolEntry *Entry = FindProtocolEntry (Protocol, false)) {
    for (Handle *H : Entry->InstallOrder) {
      Out.push_back (H);
    }
  }
  return Out;
}

// A nullptr result can mean an invalid handle, an absent protocol or a protocol installed with a
// null interface.
void *
ProtocolOn (EFI_HANDLE UserHandle, const EFI_GUID &Protocol)
{
  Handle *H = ToHandle (UserHandle);
  if (H == nullptr) {
    return nullptr;
  }
  ProtocolInterface *P = FindInterface (H, Protocol);
  return P ? P->Interface : nullptr;
}

// Gives a snapshot by value, without the pool buffer that OpenProtocolInformation makes its caller
// free. An invalid handle or absent protocol gives an empty list.
std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>
OpenRecords (EFI_HANDLE UserHandle, const EFI_GUID &Protocol)
{
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Out;
  Handle *H = ToHandle (UserHandle);
  ProtocolInterface *P = H ? FindInterface (H, Protocol) : nullptr;
  if (P != nullptr) {
    for (const auto &Open : P->Opens) {
      Out.push_back ({Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount});
    }
  }
  return Out;
}

bool
IsHandle (EFI_HANDLE UserHandle)
{
  // Since ToHandle only searches a set, a handle that has already been destroyed can be tested
  // here.
  return ToHandle (UserHandle) != nullptr;
}

} // namespace Emu
