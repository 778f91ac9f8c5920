/** @file
  The driver model: ConnectController and DisconnectController over the
  EFI_DRIVER_BINDING_PROTOCOL instances in the handle database.
**/
#include "PlatformState.h"

#include <algorithm>

namespace Emu::Detail {

namespace {

// Takes a snapshot of the bindings, so drivers that Start installs later in the same connect are
// not considered. With no protocol entry in the database the list is empty.
std::vector<EFI_DRIVER_BINDING_PROTOCOL *>
DriverBindings ()
{
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Out;
  if (ProtocolEntry *Entry = FindProtocolEntry (gEfiDriverBindingProtocolGuid, false)) {
    for (Handle *H : Entry->InstallOrder) {
      Out.push_back (static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(FindInterface (H, gEfiDriverBindingProtocolGuid)->Interface));
    }
  }
  // Highest version first; equal versions keep install order.
  std::stable_sort (Out.begin (), Out.end (), [] (auto *A, auto *B) { return A->Version > B->Version; });
  return Out;
}

/// Child handles that Driver created on Controller (opens BY_CHILD_CONTROLLER).
std::vector<EFI_HANDLE>
ChildrenOf (Handle *Controller, EFI_HANDLE Driver)
{
  // A null Driver matches the opens of every agent. A child may be opened through several
  // protocols of the controller, so it is listed once, at its first open.
  std::vector<EFI_HANDLE> Children;
  for (auto &P : Controller->Protocols) {
    for (auto &Open : P->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && (Driver == nullptr || Open.Agent == Driver) &&
          std::find (Children.begin (), Children.end (), Open.Controller) == Children.end ()) {
        Children.push_back (Open.Controller);
      }
    }
  }
  return Children;
}

// Builds one ordered candidate list, with the caller's images first and then the remaining
// bindings by version, and offers the controller to each until a whole pass starts nothing.
EFI_STATUS
ConnectSingle (EFI_HANDLE Controller, EFI_HANDLE *DriverImageHandle, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  std::vector<EFI_DRIVER_BINDING_PROTOCOL *> Order;
  if (DriverImageHandle != nullptr) {
    // The caller's array ends at a null handle. Entries that are not live handles or carry no
    // driver binding are skipped without an error.
    for (EFI_HANDLE *Image = DriverImageHandle; *Image != nullptr; ++Image) {
      Handle *H = ToHandle (*Image);
      ProtocolInterface *P = H ? FindInterface (H, gEfiDriverBindingProtocolGuid) : nullptr;
      if (P != nullptr) {
        Order.push_back (static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(P->Interface));
      }
    }
  }
  for (auto *Binding : DriverBindings ()) {
    if (std::find (Order.begin (), Order.end (), Binding) == Order.end ()) {
      Order.push_back (Binding);
    }
  }
  bool DriverFound = false;
  // One driver's Start may install what another's Supported needs, hence the repeated passes. For
  // example, with A before B and A depending on B, pass 1 starts B, pass 2 starts A, and pass 3
  // finds only empty slots and ends the loop.
  for (bool OneStarted = true; OneStarted;) {
    OneStarted = false;
    for (auto &Binding : Order) {
      if (Binding == nullptr) {
        continue;
      }
      // A Supported or Start call made earlier in the loop may have removed the controller's
      // handle, so it is checked again before each offer.
      if (ToHandle (Controller) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (!EFI_ERROR (Binding->Supported (Binding, Controller, Remaining))) {
        EFI_DRIVER_BINDING_PROTOCOL *Started = Binding;
        // Emptying the slot before Start keeps it from being tried again, even if Start fails.
        // Since another pass needs a successful Start, the loop must end.
        Binding     = nullptr;
        // Set before Start runs: a driver that supports the controller but fails to start still
        // makes the connect return EFI_SUCCESS.
        DriverFound = true;
        if (!EFI_ERROR (Started->Start (Started, Controller, Remaining))) {
          OneStarted = true;
        }
      }
    }
  }
  if (DriverFound) {
    return EFI_SUCCESS;
  }
  // A remaining path that is just an end node asks for no child, so finding no driver is not an
  // error here.
  if (Remaining != nullptr && IsDevicePathEnd (Remaining)) {
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

} // namespace

EFI_STATUS EFIAPI
CoreConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                       EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive)
{
  if (ToHandle (ControllerHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConnectSingle (ControllerHandle, DriverImageHandle, RemainingDevicePath);
  if (Recursive) {
    // Looked up again because the drivers just run may have removed the handle.
    Handle *H = ToHandle (ControllerHandle);
    if (H != nullptr) {
      // The loop walks a copy of the child list, as connecting one child can change the open
      // records or remove a sibling. Children are connected without the caller's driver list or
      // remaining path, and their status does not affect the result.
      for (EFI_HANDLE Child : ChildrenOf (H, nullptr)) {
        if (ToHandle (Child) != nullptr) {
          CoreConnectController (Child, nullptr, nullptr, TRUE);
        }
      }
    }
  }
  return Status;
}

namespace {

/// ConnectController as the firmware calls it: the call is recorded.
EFI_STATUS EFIAPI
BsConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                     EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive)
{
  // The path texts are taken before connecting, while the handle and its device path still exist.
  ConnectCall Call{ControllerHandle, u"", DriverImageHandle != nullptr, std::nullopt, Recursive != FALSE, EFI_SUCCESS};
  if (Handle *H = ToHandle (ControllerHandle)) {
    if (ProtocolInterface *Path = FindInterface (H, gEfiDevicePathProtocolGuid); Path != nullptr && Path->Interface != nullptr) {
      Call.ControllerPath = DevicePathText (static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path->Interface));
    }
  }
  if (RemainingDevicePath != nullptr) {
    Call.Remaining = IsDevicePathEnd (RemainingDevicePath) ? u"" : DevicePathText (RemainingDevicePath);
  }
  Call.Status = CoreConnectController (ControllerHandle, DriverImageHandle, RemainingDevicePath, Recursive);
  // Recorded after the connect returns, so a call that a driver's Start makes through the boot
  // services appears before the outer one.
  S ().Connects.push_back (Call);
  return Call.Status;
}

} // namespace

// Stops each managing driver in two steps, children first and then the controller itself, and
// succeeds if at least one driver's stop did.
EFI_STATUS EFIAPI
CoreDisconnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle)
{
  Handle *H = ToHandle (ControllerHandle);
  if (H == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ChildHandle != nullptr && ToHandle (ChildHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DriverImageHandle != nullptr && ToHandle (DriverImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Drivers managing the controller: agents of its BY_DRIVER opens.
  std::vector<EFI_HANDLE> Drivers;
  // Agents are collected before any Stop, because stopping a driver normally closes the opens
  // being walked here.
  for (auto &P : H->Protocols) {
    for (auto &Open : P->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          (DriverImageHandle == nullptr || Open.Agent == DriverImageHandle) &&
          std::find (Drivers.begin (), Drivers.end (), Open.Agent) == Drivers.end ()) {
        Drivers.push_back (Open.Agent);
      }
    }
  }
  if (Drivers.empty ()) {
    return EFI_SUCCESS;
  }
  std::size_t StopCount = 0;
  for (EFI_HANDLE Driver : Drivers) {
    Handle *DriverHandle = ToHandle (Driver);
    ProtocolInterface *BindingIf = DriverHandle ? FindInterface (DriverHandle, gEfiDriverBindingProtocolGuid) : nullptr;
    // An earlier driver's Stop may have removed the controller, so the old pointer is not reused.
    H = ToHandle (ControllerHandle);
    if (BindingIf == nullptr || H == nullptr) {
      continue;
    }
    auto *Binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(BindingIf->Interface);
    std::vector<EFI_HANDLE> Children = ChildrenOf (H, Driver);
    // When a child is named, drivers that did not create it are left running and not counted.
    bool ChildValid = ChildHandle == nullptr ||
                      std::find (Children.begin (), Children.end (), ChildHandle) != Children.end ();
    if (!ChildValid) {
      continue;
    }
    EFI_STATUS  Status = EFI_SUCCESS;
    std::size_t ToStop = 0;
    if (!Children.empty ()) {
      if (ChildHandle != nullptr) {
        ToStop = 1;
        Status = Binding->Stop (Binding, ControllerHandle, 1, &ChildHandle);
      } else {
        ToStop = Children.size ();
        Status = Binding->Stop (Binding, ControllerHandle, Children.size (), Children.data ());
      }
    }
    // The driver leaves the controller only when no child remains. With two children and one
    // named, ToStop is 1 against a size of 2, so it stays; if the named child is the only one, or
    // no child is named, the final Stop follows.
    if (!EFI_ERROR (Status) && (ChildHandle == nullptr || Children.size () == ToStop)) {
      Status = Binding->Stop (Binding, ControllerHandle, 0, nullptr);
    }
    if (!EFI_ERROR (Status)) {
      ++StopCount;
    }
  }
  return StopCount > 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

void
InitDriverModelServices (State &St)
{
  // Only the boot service entry records calls; the recursion goes through CoreConnectController
  // and so adds no entries for children.
  St.BootServices.ConnectController    = BsConnectController;
  St.BootServices.DisconnectController = CoreDisconnectController;
}

} // namespace Emu::Detail

namespace Emu {

const std::vector<ConnectCall> &
ConnectCalls ()
{
  // This refers to the live list, so later connects show up in it and may move its elements; copy
  // an entry that must outlast them.
  return Detail::S ().Connects;
}

} // namespace Emu
