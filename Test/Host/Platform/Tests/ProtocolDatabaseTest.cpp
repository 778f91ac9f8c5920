/** @file
  Handle and protocol database: notifications on install, LocateDevicePath
  choosing the longest match, open-protocol rules and the driver model.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DriverBinding.h>
}

namespace {

// Plain UINT32 variables serve as protocol interfaces, so a test can recognise an interface by its
// address, and handles come into being by installing a protocol or a device path. OnWidget drains
// install notifications into mNotified. The driver-model tests install a driver binding whose
// Start and Stop work on the BusDriver that mBus points to, and its counters show what connecting,
// disconnecting or an exclusive open made the platform do. mBus must be set before a controller is
// connected, and the binding must be uninstalled before the local BusDriver goes out of scope.
EFI_GUID kWidget = {0x5B0C8A10, 0x2E11, 0x4C8D, {0x8F, 0x6A, 0x93, 0x02, 0x7E, 0x21, 0x55, 0xA0}};
// Marks the children of the bus driver, and also gives agents a handle of their own that does not
// match kWidget.
EFI_GUID kChildWidget = {0x5B0C8A11, 0x2E11, 0x4C8D, {0x8F, 0x6A, 0x93, 0x02, 0x7E, 0x21, 0x55, 0xA0}};

std::vector<EFI_HANDLE> mNotified;
// Written by EfiCreateProtocolNotifyEvent and read by OnWidget, which already runs during that
// call.
VOID *mRegistration = nullptr;

VOID EFIAPI
OnWidget (EFI_EVENT, VOID *)
{
  // One signal can stand for several installs. Each LocateHandle call with ByRegisterNotify yields
  // the next handle for this registration, so the loop goes on until the call reports an error.
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    // In and out parameter in bytes, set anew each round; it leaves room for exactly one handle.
    UINTN      Size = sizeof (Handle);
    if (EFI_ERROR (gBS->LocateHandle (ByRegisterNotify, nullptr, mRegistration, &Size, &Handle))) {
      return;
    }
    mNotified.push_back (Handle);
  }
}

class ProtocolDatabase : public Emu::PlatformTest {
protected:
  void SetUp () override
  {
    Emu::PlatformTest::SetUp ();
    // The vector is shared by the whole file, so handles from an earlier test would otherwise
    // upset the comparisons.
    mNotified.clear ();
  }
};

TEST_F (ProtocolDatabase, RegisterProtocolNotifyReportsEarlierThenLaterInstalls)
{
  // EDK II's DXE core starts a registration at the beginning of the
  // protocol's interfaces, so the first signal (EfiCreateProtocolNotifyEvent
  // gives one) finds what was installed before.
  UINT32     Before = 1;
  EFI_HANDLE Early = Emu::InstallProtocol (kWidget, &Before);
  EFI_EVENT  Event = EfiCreateProtocolNotifyEvent (&kWidget, TPL_CALLBACK, OnWidget, nullptr, &mRegistration);
  ASSERT_NE (Event, nullptr);
  EXPECT_EQ (mNotified, (std::vector<EFI_HANDLE>{Early})) << "an install before registration is reported first";

  UINT32     A = 2, B = 3;
  EFI_HANDLE First = Emu::InstallProtocol (kWidget, &A);
  EFI_HANDLE Second = Emu::InstallProtocol (kWidget, &B);
  // The test runs below TPL_CALLBACK, so each notification has finished by the time
  // InstallProtocol returns, and the order matches the installs.
  EXPECT_EQ (mNotified, (std::vector<EFI_HANDLE>{Early, First, Second}));

  UINT32 Replacement = 4;
  // The old interface has to be named as well: First changes from &A to &Replacement while the
  // handle stays the same.
  ASSERT_EQ (gBS->ReinstallProtocolInterface (First, &kWidget, &A, &Replacement), EFI_SUCCESS);
  EXPECT_EQ (mNotified.back (), First) << "a reinstall is reported too";
  gBS->CloseEvent (Event);
}

TEST_F (ProtocolDatabase, LocateDevicePathPicksTheLongestPrefix)
{
  EFI_HANDLE Root = Emu::AddDevicePathHandle (u"PciRoot(0x0)");
  EFI_HANDLE Controller = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x2)");
  // A sibling that differs just in the function number, so a match on part of a node would pick
  // the wrong handle.
  Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x1F,0x3)");
  EFI_DEVICE_PATH_PROTOCOL *Path = Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Found = nullptr;
  ASSERT_EQ (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Found), EFI_SUCCESS);
  // Root matches too, with one node, but Controller matches two. The call moves Remaining past
  // those nodes, which leaves the Sata node; Path still points to the start and is used again
  // below.
  EXPECT_EQ (Found, Controller);
  EXPECT_EQ (Emu::DevicePathText (Remaining), u"Sata(0x0,0xFFFF,0x0)");

  Remaining = Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x2,0x0)");
  ASSERT_EQ (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Found), EFI_SUCCESS);
  // No handle exists for this Pci node, so the match falls back to the root bridge.
  EXPECT_EQ (Found, Root);

  Remaining = Emu::DevicePathFromText (u"PciRoot(0x1)");
  EXPECT_EQ (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Found), EFI_NOT_FOUND);
  UINT32 Widget = 0;
  Remaining = Path;
  EXPECT_EQ (gBS->LocateDevicePath (&kWidget, &Remaining, &Found), EFI_NOT_FOUND)
    << "only handles with the protocol asked for count";
  Emu::InstallProtocol (kWidget, &Widget, Root);
  ASSERT_EQ (gBS->LocateDevicePath (&kWidget, &Remaining, &Found), EFI_SUCCESS);
  // Controller is still the longer match for this path, but it has no kWidget, so Root is chosen.
  EXPECT_EQ (Found, Root);
}

TEST_F (ProtocolDatabase, OpenProtocolAttributesFollowTheRules)
{
  UINT32     Widget = 0;
  EFI_HANDLE Controller = Emu::InstallProtocol (kWidget, &Widget);
  UINT32     X = 0, Y = 0;
  // An agent must be an existing handle, and two separate installs give two distinct ones.
  EFI_HANDLE AgentA = Emu::InstallProtocol (kChildWidget, &X);
  EFI_HANDLE AgentB = Emu::InstallProtocol (kChildWidget, &Y);
  VOID      *Interface = nullptr;

  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, AgentA, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
             EFI_SUCCESS);
  EXPECT_EQ (Interface, &Widget);
  // A second BY_DRIVER open tells the two cases apart: the same agent gets EFI_ALREADY_STARTED,
  // another agent EFI_ACCESS_DENIED.
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, AgentA, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, AgentB, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
             EFI_ACCESS_DENIED);
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, AgentB, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_SUCCESS);
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kChildWidget, &Interface, AgentB, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
             EFI_UNSUPPORTED);
  // Interface held &Widget after the open before, so null here shows that the failed call cleared
  // it.
  EXPECT_EQ (Interface, nullptr);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  UINTN Count = 0;
  ASSERT_EQ (gBS->OpenProtocolInformation (Controller, &kWidget, &Info, &Count), EFI_SUCCESS);
  // AgentA's BY_DRIVER open and AgentB's GET_PROTOCOL open are listed; the opens that failed left
  // no entry.
  EXPECT_EQ (Count, 2u);
  EXPECT_EQ (Info[0].AgentHandle, AgentA);
  EXPECT_EQ (Info[0].Attributes, static_cast<UINT32>(EFI_OPEN_PROTOCOL_BY_DRIVER));
  FreePool (Info);

  // An open BY_DRIVER (with no driver binding to stop it) blocks uninstall.
  EXPECT_EQ (gBS->UninstallProtocolInterface (Controller, &kWidget, &Widget), EFI_ACCESS_DENIED);
  EXPECT_EQ (gBS->CloseProtocol (Controller, &kWidget, AgentA, Controller), EFI_SUCCESS);
  // The first close removed the record, so the same close finds nothing the second time.
  EXPECT_EQ (gBS->CloseProtocol (Controller, &kWidget, AgentA, Controller), EFI_NOT_FOUND);
  EXPECT_EQ (gBS->UninstallProtocolInterface (Controller, &kWidget, &Widget), EFI_SUCCESS);
  EXPECT_FALSE (Emu::IsHandle (Controller)) << "a handle without protocols is gone";
}

// A bus driver that makes one child per controller, as EDK II drivers do.
struct BusDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  // The child made last. It keeps its value after BusStop, so a test can ask whether that handle
  // still exists.
  EFI_HANDLE                  Child = nullptr;
  UINT32                      ChildInterface = 0;
  int                         Starts = 0;
  // Counts calls and not controllers: stopping a controller with one child adds 2, first for the
  // child and then for the controller itself.
  int                         Stops = 0;
};
// BusStart and BusStop reach the test's local BusDriver through this pointer.
BusDriver *mBus = nullptr;

EFI_STATUS EFIAPI
BusSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  // TEST_PROTOCOL merely asks whether the protocol is there. It returns no interface, so nullptr
  // is allowed, and it leaves no open that would need closing.
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &kWidget, nullptr, This->DriverBindingHandle, Controller,
                                         EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  return Status;
}

EFI_STATUS EFIAPI
BusStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  VOID      *Widget = nullptr;
  // This open claims the controller. When it fails, because the driver already has it or another
  // agent holds it exclusively, the function returns before Starts is raised.
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &kWidget, &Widget, This->DriverBindingHandle, Controller,
                                         EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mBus->Starts++;
  // A null handle makes the install create a new one. On a second start the field still holds the
  // handle of the earlier child, which is gone.
  mBus->Child = nullptr;
  gBS->InstallProtocolInterface (&mBus->Child, &kChildWidget, EFI_NATIVE_INTERFACE, &mBus->ChildInterface);
  // Records the child as a user of the parent's protocol. The platform finds children through
  // these records and passes them to BusStop.
  return gBS->OpenProtocol (Controller, &kWidget, &Widget, This->DriverBindingHandle, mBus->Child,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

EFI_STATUS EFIAPI
BusStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *Children)
{
  // Drivers take their lock at TPL_CALLBACK (EfiAcquireLock): Stop must
  // run at the TPL of whoever uninstalled the protocol.
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  gBS->RestoreTPL (Old);
  mBus->Stops++;
  if (NumberOfChildren > 0) {
    for (UINTN I = 0; I < NumberOfChildren; ++I) {
      // The order matters: the child's handle disappears with its last protocol, and CloseProtocol
      // needs that handle to find the record made in BusStart.
      gBS->CloseProtocol (Controller, &kWidget, This->DriverBindingHandle, Children[I]);
      gBS->UninstallProtocolInterface (Children[I], &kChildWidget, &mBus->ChildInterface);
    }
    return EFI_SUCCESS;
  }
  // The call without children gives up the BY_DRIVER open from BusStart; while it stands, the
  // protocol cannot be uninstalled.
  return gBS->CloseProtocol (Controller, &kWidget, This->DriverBindingHandle, Controller);
}

TEST_F (ProtocolDatabase, ConnectStartsDriversAndUninstallStopsThem)
{
  BusDriver Bus;
  mBus = &Bus;
  // The last two fields, the image handle and the binding handle, are filled in by
  // EfiLibInstallDriverBinding. Its nullptr argument asks for a new handle, which is read back
  // from Binding afterwards.
  Bus.Binding = {BusSupported, BusStart, BusStop, 0x10, nullptr, nullptr};
  EFI_HANDLE DriverHandle = nullptr;
  ASSERT_EQ (EfiLibInstallDriverBinding (gImageHandle, gST, &Bus.Binding, nullptr), EFI_SUCCESS);
  DriverHandle = Bus.Binding.DriverBindingHandle;

  UINT32     Widget = 0;
  EFI_HANDLE Controller = Emu::InstallProtocol (kWidget, &Widget);
  UINT32     Unrelated = 0;
  EFI_HANDLE Other = Emu::InstallProtocol (kChildWidget, &Unrelated);
  // Other carries just kChildWidget, so BusSupported turns it down and no driver is found.
  EXPECT_EQ (gBS->ConnectController (Other, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Bus.Starts, 1);
  ASSERT_TRUE (Emu::IsHandle (Bus.Child));
  EXPECT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Bus.Starts, 1) << "an open BY_DRIVER keeps Start from running twice";
  // A list of driver handles ends with a null entry.
  EFI_HANDLE Drivers[] = {DriverHandle, nullptr};
  EXPECT_EQ (gBS->ConnectController (Controller, Drivers, Emu::DevicePathFromText (u"Pci(0x1,0x0)"), FALSE), EFI_SUCCESS);

  // Each call as the caller made it (the connect of the child the recursive
  // call made is the platform's own, not listed).
  const auto &Calls = Emu::ConnectCalls ();
  ASSERT_EQ (Calls.size (), 4u);
  EXPECT_EQ (Calls[0].Controller, Other);
  EXPECT_EQ (Calls[0].Status, EFI_NOT_FOUND);
  EXPECT_TRUE (Calls[1].Recursive);
  EXPECT_EQ (Calls[1].Remaining, std::nullopt);
  EXPECT_FALSE (Calls[2].Recursive);
  EXPECT_FALSE (Calls[2].DriversGiven);
  EXPECT_EQ (Calls[3].Controller, Controller);
  EXPECT_TRUE (Calls[3].DriversGiven);
  EXPECT_EQ (Calls[3].Remaining, std::optional<std::u16string> (u"Pci(0x1,0x0)"));
  EXPECT_EQ (Calls[3].Status, EFI_SUCCESS);

  EFI_GUID **Guids = nullptr;
  UINTN      GuidCount = 0;
  ASSERT_EQ (gBS->ProtocolsPerHandle (Controller, &Guids, &GuidCount), EFI_SUCCESS);
  // The child lives on a handle of its own, and opens add no protocol, so kWidget is all the
  // controller has.
  ASSERT_EQ (GuidCount, 1u);
  EXPECT_TRUE (Emu::SameGuid (*Guids[0], kWidget));
  FreePool (Guids);

  // Uninstalling the controller's protocol stops the children, then the driver.
  EXPECT_EQ (gBS->UninstallProtocolInterface (Controller, &kWidget, &Widget), EFI_SUCCESS);
  EXPECT_EQ (Bus.Stops, 2);
  EXPECT_FALSE (Emu::IsHandle (Bus.Child));
  // Binding is part of a local variable, so it must leave the database before the test returns.
  EXPECT_EQ (gBS->UninstallProtocolInterface (DriverHandle, &gEfiDriverBindingProtocolGuid, &Bus.Binding), EFI_SUCCESS);
  mBus = nullptr;
}

TEST_F (ProtocolDatabase, ExclusiveOpenStopsTheDriverHoldingTheProtocol)
{
  BusDriver Bus;
  mBus = &Bus;
  Bus.Binding = {BusSupported, BusStart, BusStop, 0x10, nullptr, nullptr};
  ASSERT_EQ (EfiLibInstallDriverBinding (gImageHandle, gST, &Bus.Binding, nullptr), EFI_SUCCESS);
  UINT32     Widget = 0;
  EFI_HANDLE Controller = Emu::InstallProtocol (kWidget, &Widget);
  ASSERT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);

  UINT32     A = 0, B = 0;
  EFI_HANDLE Agent = Emu::InstallProtocol (kChildWidget, &A);
  EFI_HANDLE Other = Emu::InstallProtocol (kChildWidget, &B);
  VOID      *Interface = nullptr;
  // The driver's BY_DRIVER open does not block an exclusive one: the platform disconnects the
  // driver and then grants the open.
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, Agent, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ (Bus.Stops, 2) << "children first, then the bus driver itself";
  EXPECT_FALSE (Emu::IsHandle (Bus.Child));
  // Here the holder is another exclusive agent and not a driver, so nothing can be stopped to make
  // way.
  EXPECT_EQ (gBS->OpenProtocol (Controller, &kWidget, &Interface, Other, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_ACCESS_DENIED);
  // A supporting driver was found (success, as EDK II's core answers), but
  // its Start cannot open the protocol while it is held exclusively.
  EXPECT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Bus.Starts, 1);
  // The close must name the same agent and the same null controller as the open did.
  EXPECT_EQ (gBS->CloseProtocol (Controller, &kWidget, Agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ (gBS->ConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  // Starts was still 1 before this connect: giving up the exclusive open leaves the controller
  // free, and a new ConnectController is what starts the driver again.
  EXPECT_EQ (Bus.Starts, 2);
  EXPECT_EQ (gBS->DisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (gBS->UninstallProtocolInterface (Bus.Binding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                              &Bus.Binding), EFI_SUCCESS);
  mBus = nullptr;
}

} // namespace
