/** @file
  Events and TPL: notify functions run when the TPL drops below their own,
  in TPL order; event groups; timers on the virtual clock; WaitForEvent.
**/
#include <EmulatedPlatform.h>

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Guid/EventGroup.h>
}

#include <Library/CxxSupportLib.h>

#include <gtest/gtest-spi.h>

#include <functional>

namespace {

// Most events carry a small number as their context, and LogNotify appends it to mLog, so the
// order of notifications can be compared as a list of numbers; LogTplNotify logs the TPL it runs
// at instead. The tests raise and restore the TPL, signal events or move the virtual clock, then
// read mLog or the platform's own records of resets and calls. A test that raises the TPL must
// restore it, and it closes the events it made.
std::vector<int> mLog;

VOID EFIAPI
LogNotify (EFI_EVENT, VOID *Context)
{
  // The pointer is a number in disguise and is not dereferenced. Going through UINTN is needed
  // because a 64-bit pointer cannot be cast straight to int.
  mLog.push_back (static_cast<int>(reinterpret_cast<UINTN>(Context)));
}

VOID EFIAPI
LogTplNotify (EFI_EVENT, VOID *)
{
  mLog.push_back (static_cast<int>(Emu::CurrentTpl ()));
}

class TplAndEvents : public Emu::PlatformTest {
protected:
  void SetUp () override
  {
    Emu::PlatformTest::SetUp ();
    mLog.clear ();
  }

  // Tag becomes the number that LogNotify logs. With a null Group the event belongs to no group
  // and reacts to its own signal alone. A failed creation is recorded, and nullptr comes back.
  EFI_EVENT Make (EFI_TPL Tpl, UINTN Tag, const EFI_GUID *Group = nullptr)
  {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ (gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, Tpl, LogNotify, reinterpret_cast<VOID *>(Tag), Group, &Event),
               EFI_SUCCESS);
    return Event;
  }
};

TEST_F (TplAndEvents, NotifyRunsOnlyWhenTheTplDropsBelowItsOwn)
{
  EFI_EVENT Callback = Make (TPL_CALLBACK, 1);
  EFI_EVENT Notify   = Make (TPL_NOTIFY, 2);

  EFI_TPL Old = gBS->RaiseTPL (TPL_NOTIFY);
  gBS->SignalEvent (Callback);
  gBS->SignalEvent (Notify);
  EXPECT_TRUE (mLog.empty ()) << "nothing runs at TPL_NOTIFY";
  EFI_TPL Mid = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (Mid);
  EXPECT_TRUE (mLog.empty ()) << "restoring to TPL_NOTIFY runs neither";
  gBS->RestoreTPL (Old);
  // Signalled in the order 1, 2 but run as 2, 1: pending functions go by TPL and not by the time
  // of the signal.
  EXPECT_EQ (mLog, (std::vector<int>{2, 1})) << "higher TPL first once below both";

  // Signalled at TPL_CALLBACK: the TPL_NOTIFY function runs at once, the
  // TPL_CALLBACK one on restore.
  mLog.clear ();
  // TPL_CALLBACK is 8 and TPL_NOTIFY 16. At 8 a function of level 16 may interrupt, while one of
  // level 8 has to wait until the TPL is below 8.
  Old = gBS->RaiseTPL (TPL_CALLBACK);
  gBS->SignalEvent (Callback);
  gBS->SignalEvent (Notify);
  EXPECT_EQ (mLog, (std::vector<int>{2}));
  gBS->RestoreTPL (Old);
  EXPECT_EQ (mLog, (std::vector<int>{2, 1}));
  gBS->CloseEvent (Callback);
  gBS->CloseEvent (Notify);
}

TEST_F (TplAndEvents, NotifyFunctionRunsAtItsOwnTpl)
{
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LogTplNotify, nullptr, &Event), EFI_SUCCESS);
  gBS->SignalEvent (Event);
  EXPECT_EQ (mLog, (std::vector<int>{TPL_CALLBACK}));
  EXPECT_EQ (Emu::CurrentTpl (), static_cast<EFI_TPL>(TPL_APPLICATION));
  gBS->CloseEvent (Event);
}

TEST_F (TplAndEvents, LoweringTheTplThroughRaiseIsAFault)
{
  // RaiseTPL to 8 while at 16 would lower the level, and that is recorded as a failure. The
  // restore inside the block brings the level back for what follows.
  EXPECT_NONFATAL_FAILURE (
    {
      EFI_TPL Old = gBS->RaiseTPL (TPL_NOTIFY);
      gBS->RaiseTPL (TPL_CALLBACK);
      gBS->RestoreTPL (Old);
    },
    "below the current TPL");
}

TEST_F (TplAndEvents, MemoryProtocolAndVariableServicesAboveTplNotifyAreFaults)
{
  VOID      *Pool     = nullptr;
  UINT8      Data     = 0;
  UINTN      Size     = sizeof (Data);
  EFI_GUID   Vendor   = { 0x3A1B5C7D, 0x1111, 0x4222, { 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66 } };
  CHAR16    *Name     = const_cast<CHAR16 *>(u"TplProbe"_s);
  EFI_HANDLE Handle   = Emu::InstallProtocol (Vendor, &Data);
  VOID      *Found    = nullptr;
  struct Case {
    const char                *Service;
    std::function<void ()>    Call;
  };
  // The rows run in order and depend on it: FreePool releases what AllocatePool stored in Pool,
  // and GetVariable reads what SetVariable wrote.
  const Case Cases[] = {
    { "AllocatePool",   [&] { gBS->AllocatePool (EfiBootServicesData, 8, &Pool); } },
    { "FreePool",       [&] { gBS->FreePool (Pool); } },
    { "HandleProtocol", [&] { gBS->HandleProtocol (Handle, &Vendor, &Found); } },
    { "LocateProtocol", [&] { gBS->LocateProtocol (&Vendor, nullptr, &Found); } },
    { "SetVariable",    [&] { gRT->SetVariable (Name, &Vendor, Emu::kBs, sizeof (Data), &Data); } },
    { "GetVariable",    [&] { gRT->GetVariable (Name, &Vendor, nullptr, &Size, &Data); } },
  };
  // At TPL_NOTIFY every one of them is allowed ...
  EFI_TPL Old = gBS->RaiseTPL (TPL_NOTIFY);
  // No macro catches failures in this loop, so a fault reported at TPL_NOTIFY itself would fail
  // the test.
  for (const Case &C : Cases) {
    C.Call ();
  }
  // ... above it each one is a fault of its own.
  gBS->RaiseTPL (TPL_HIGH_LEVEL);
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.Service);
    EXPECT_NONFATAL_FAILURE (C.Call (), "above TPL_NOTIFY");
  }
  // Old is the level from before the first raise, so this one restore undoes both.
  gBS->RestoreTPL (Old);
  // A size of 0 deletes the variable. It comes after the restore, because the same call above
  // TPL_NOTIFY would be a fault.
  gRT->SetVariable (Name, &Vendor, 0, 0, nullptr);
}

TEST_F (TplAndEvents, GroupSignalReachesEveryMemberOnce)
{
  EFI_EVENT A = Make (TPL_CALLBACK, 1, &gEfiEventReadyToBootGuid);
  EFI_EVENT B = Make (TPL_NOTIFY, 2, &gEfiEventReadyToBootGuid);
  EFI_EVENT Other = Make (TPL_CALLBACK, 3);
  EfiSignalEventReadyToBoot ();
  // Tag 3 is missing because Other is in no group. Within the group the TPL_NOTIFY member runs
  // first, although it was created second.
  EXPECT_EQ (mLog, (std::vector<int>{2, 1}));
  EXPECT_EQ (Emu::EventGroupSignalCount (gEfiEventReadyToBootGuid), 1u);
  gBS->CloseEvent (A);
  gBS->CloseEvent (B);
  gBS->CloseEvent (Other);
}

TEST_F (TplAndEvents, TimersFireOnTheVirtualClockAndWaitForEventAdvancesIt)
{
  EFI_EVENT Periodic = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LogNotify, reinterpret_cast<VOID *>(7),
                               &Periodic), EFI_SUCCESS);
  ASSERT_EQ (gBS->SetTimer (Periodic, TimerPeriodic, 1000), EFI_SUCCESS);
  // With a period of 1000 the timer fires at 1000, 2000 and 3000, so 3500 units give three
  // entries. The 1000 units of the Stall below lead to 4500 and past the fourth.
  Emu::AdvanceTime (3500);
  EXPECT_EQ (mLog.size (), 3u);
  gBS->Stall (100);  // 1000 units of 100 ns
  EXPECT_EQ (mLog.size (), 4u);
  gBS->CloseEvent (Periodic);

  EFI_EVENT Timer = nullptr;
  // Without a notify function the signal stays pending until CheckEvent or WaitForEvent takes it.
  ASSERT_EQ (gBS->CreateEvent (EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  ASSERT_EQ (gBS->SetTimer (Timer, TimerRelative, 50000000), EFI_SUCCESS);
  UINT64 Before = Emu::Now100ns ();
  // Not a possible index for one event, so the 0 below must have been written by the call.
  UINTN  Index = 99;
  EXPECT_EQ (gBS->WaitForEvent (1, &Timer, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 0u);
  // The clock moved by exactly the timer's 50000000 units of 100 ns, 5 seconds of virtual time.
  EXPECT_EQ (Emu::Now100ns () - Before, 50000000u);
  EXPECT_EQ (gBS->CheckEvent (Timer), EFI_NOT_READY) << "WaitForEvent consumed the signal";
  gBS->CloseEvent (Timer);
}

TEST_F (TplAndEvents, AnExpiredWatchdogResetsAndADisarmedOneDoesNot)
{
  ASSERT_EQ (gBS->SetWatchdogTimer (300, 0, 0, nullptr), EFI_SUCCESS);
  // The watchdog counts seconds, Stall microseconds and AdvanceTime units of 100 ns. This is 299
  // of the 300 seconds, so nothing may have happened yet.
  gBS->Stall (299 * 1000000);
  EXPECT_TRUE (Emu::Resets ().empty ());
  // A timeout of 0 disarms the timer; the 600 seconds that follow go well past the old deadline.
  ASSERT_EQ (gBS->SetWatchdogTimer (0, 0, 0, nullptr), EFI_SUCCESS);
  Emu::AdvanceTime (600ULL * 10000000ULL);
  EXPECT_TRUE (Emu::Resets ().empty ()) << "disarmed";

  ASSERT_EQ (gBS->SetWatchdogTimer (5, 0x10000, 0, nullptr), EFI_SUCCESS);
  Emu::AdvanceTime (5ULL * 10000000ULL);
  ASSERT_EQ (Emu::Resets ().size (), 1u);
  EXPECT_EQ (Emu::Resets ()[0].Type, EfiResetCold);
  // The disarming call is recorded as well, so the last one has index 2.
  EXPECT_EQ (Emu::WatchdogCalls ().size (), 3u);
  EXPECT_EQ (Emu::WatchdogCalls ()[2].Code, 0x10000u);
}

TEST_F (TplAndEvents, WaitForKeyIsSignalledByPushedKeys)
{
  // No key is waiting when the wait begins; the hook supplies one while WaitForEvent is idle.
  Emu::SetIdleHook ([] { Emu::PushKey (u'y'); });
  UINTN Index = 1;
  ASSERT_EQ (gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index), EFI_SUCCESS);
  EFI_INPUT_KEY Key{};
  ASSERT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ (Key.UnicodeChar, u'y');
  // The first read took the only key, so the hook pushed just one during the wait.
  EXPECT_EQ (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key), EFI_NOT_READY);
}

} // namespace
