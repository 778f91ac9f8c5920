/** @file
  Events, event groups, timers on a virtual clock, TPL with the notify
  dispatch rules, the watchdog and Stall.
**/
#include "PlatformState.h"

#include <algorithm>

namespace Emu::Detail {

// Looks the pointer up in LiveEvents before anyone dereferences it. CoreCloseEvent removes it from
// that set but leaves the object in Events, so a closed event passed in again yields nullptr
// instead of being used.
Event *
ToEvent (EFI_EVENT UserEvent)
{
  auto *E = static_cast<Event *>(UserEvent);
  if (E == nullptr || S ().LiveEvents.count (E) == 0) {
    return nullptr;
  }
  return E;
}

namespace {

// The Queued flag keeps an event in NotifyQueue at most once, which is why CoreCloseEvent and
// DispatchNotifies need to erase just one entry.
void
QueueNotify (Event *E)
{
  State &St = S ();
  if (!E->Queued) {
    E->Queued = true;
    St.NotifyQueue.push_back (E);
  }
}

// Counts the signal even when no event belongs to the group. Members get SignalCount set to 1, not
// incremented, and are queued in creation order; nothing runs until the caller restores the TPL.
void
SignalGroup (const EFI_GUID &Group)
{
  State &St = S ();
  St.GroupSignals[GuidKey (Group)]++;
  for (auto &Candidate : St.Events) {
    Event *E = Candidate.get ();
    if (!E->Closed && E->Group && CompareGuid (&*E->Group, &Group)) {
      E->SignalCount = 1;
      if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) {
        QueueNotify (E);
      }
    }
  }
}

} // namespace

void
SignalEventInternal (Event *E)
{
  // Signalling an event that is still signalled does nothing: no second notify is queued and the
  // group is not signalled again.
  if (E->SignalCount != 0) {
    return;
  }
  E->SignalCount++;
  if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) {
    if (E->Group) {
      SignalGroup (*E->Group);
    } else {
      QueueNotify (E);
    }
  }
}

// Runs queued notifies until none is above the given TPL. With Above 4 and a queue of TPLs 8 (a),
// 16, 8 (b), the order is 16, a, b. It leaves St.Tpl at the level of the last notify run, so the
// caller must set the final level.
void
DispatchNotifies (EFI_TPL Above)
{
  State &St = S ();
  for (;;) {
    // The highest queued TPL above the level being restored to runs first;
    // within one TPL, in signal order.
    Event  *Next = nullptr;
    // The whole queue is scanned again on each pass because a notify function may signal, queue or
    // close events. The strict comparison keeps the earliest entry among equal TPLs.
    for (Event *E : St.NotifyQueue) {
      if (E->NotifyTpl > Above && (Next == nullptr || E->NotifyTpl > Next->NotifyTpl)) {
        Next = E;
      }
    }
    if (Next == nullptr) {
      return;
    }
    St.NotifyQueue.erase (std::find (St.NotifyQueue.begin (), St.NotifyQueue.end (), Next));
    // Cleared before the call so that the notify function can signal its own event and be queued
    // again.
    Next->Queued = false;
    // Without this reset SignalEventInternal would ignore every later signal of the event. A wait
    // event keeps its count, because CheckEventInternal reads it after the notify has run.
    if ((Next->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Next->SignalCount = 0;
    }
    St.Tpl = Next->NotifyTpl;
    // What a resident EDK II driver allocates in its notify functions is
    // its own state (HiiDatabaseDxe's ready-to-boot copies, say).
    bool Resident = IsDriverCode (reinterpret_cast<const void *>(Next->NotifyFunction));
    // A depth and not a flag, since a notify function can raise and restore the TPL itself and so
    // dispatch further notifies inside this call.
    St.ResidentDriverDepth += Resident ? 1 : 0;
    Next->NotifyFunction (Next, Next->NotifyContext);
    St.ResidentDriverDepth -= Resident ? 1 : 0;
  }
}

void
CheckTplCeiling (const char *Service)
{
  // The DXE core takes its memory and protocol database locks, and the
  // variable driver its lock, at TPL_NOTIFY: raising to that from above
  // ASSERTs in a DEBUG core.
  EFI_TPL Tpl = S ().Tpl;
  // Exactly TPL_NOTIFY is accepted. A violation is recorded as a test failure, and the calling
  // service still carries on.
  if (Tpl > TPL_NOTIFY) {
    ADD_FAILURE () << Service << " called at TPL " << Tpl << ", above TPL_NOTIFY (a DEBUG DXE core ASSERTs)";
  }
}

// Misuse is reported but not refused: the TPL is set to NewTpl in either case and the previous
// level is returned for CoreRestoreTpl.
EFI_TPL EFIAPI
CoreRaiseTpl (EFI_TPL NewTpl)
{
  State  &St = S ();
  EFI_TPL Old = St.Tpl;
  if (NewTpl < Old) {
    ADD_FAILURE () << "RaiseTPL (" << NewTpl << ") below the current TPL " << Old;
  }
  if (NewTpl > TPL_HIGH_LEVEL) {
    ADD_FAILURE () << "RaiseTPL (" << NewTpl << ") above TPL_HIGH_LEVEL";
  }
  St.Tpl = NewTpl;
  return Old;
}

VOID EFIAPI
CoreRestoreTpl (EFI_TPL OldTpl)
{
  State &St = S ();
  if (OldTpl > St.Tpl) {
    ADD_FAILURE () << "RestoreTPL (" << OldTpl << ") above the current TPL " << St.Tpl;
  }
  // Dispatch comes before the assignment because it changes St.Tpl. Restoring from 31 to 4 with a
  // TPL 8 notify queued runs that notify at 8, and only then does the level become 4.
  DispatchNotifies (OldTpl);
  St.Tpl = OldTpl;
}

EFI_STATUS EFIAPI
CoreCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, CONST VOID *NotifyContext,
                   CONST EFI_GUID *EventGroup, EFI_EVENT *UserEvent)
{
  static constexpr UINT32 kValidTypes[] = {
    EVT_TIMER | EVT_NOTIFY_SIGNAL, EVT_TIMER, EVT_NOTIFY_WAIT, EVT_NOTIFY_SIGNAL,
    EVT_SIGNAL_EXIT_BOOT_SERVICES, EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, 0x00000000, EVT_TIMER | EVT_NOTIFY_WAIT,
    EVT_RUNTIME | EVT_TIMER | EVT_NOTIFY_SIGNAL, EVT_RUNTIME | EVT_TIMER, EVT_RUNTIME | EVT_NOTIFY_WAIT,
    EVT_RUNTIME | EVT_NOTIFY_SIGNAL, EVT_RUNTIME, EVT_RUNTIME | EVT_TIMER | EVT_NOTIFY_WAIT};
  if (UserEvent == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Type must equal one of the listed combinations as a whole, so EVT_NOTIFY_WAIT together with
  // EVT_NOTIFY_SIGNAL is rejected although both flags are known.
  if (std::find (std::begin (kValidTypes), std::end (kValidTypes), Type) == std::end (kValidTypes)) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<EFI_GUID> Group;
  if (EventGroup != nullptr) {
    // These two types already imply a group, so naming another one as well is an error.
    if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
      return EFI_INVALID_PARAMETER;
    }
    Group = *EventGroup;
  } else if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    // The special type becomes an ordinary notify-signal event in the matching group, which lets
    // SignalGroup reach it without a case of its own.
    Group = gEfiEventExitBootServicesGuid;
    Type  = EVT_NOTIFY_SIGNAL;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    Group = gEfiEventVirtualAddressChangeGuid;
    Type  = EVT_NOTIFY_SIGNAL;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    // Only levels strictly between TPL_APPLICATION and TPL_HIGH_LEVEL are allowed; at the
    // application level a notify could never be above the level being restored to.
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // With no notify flag the notify arguments are ignored, not rejected, and cleared so that
    // nothing stale is stored.
    NotifyTpl      = 0;
    NotifyFunction = nullptr;
    NotifyContext  = nullptr;
  }
  auto E = std::make_unique<Event> ();
  E->Type           = Type;
  E->NotifyTpl      = NotifyTpl;
  E->NotifyFunction = NotifyFunction;
  E->NotifyContext  = const_cast<VOID *>(NotifyContext);
  E->Group          = Group;
  *UserEvent        = E.get ();
  // The raw pointer must be taken before the move on the next line, which leaves E null.
  S ().LiveEvents.insert (E.get ());
  S ().Events.push_back (std::move (E));
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS EFIAPI
CoreCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                 EFI_EVENT *UserEvent)
{
  return CoreCreateEventEx (Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, UserEvent);
}

EFI_STATUS EFIAPI
CoreSetTimer (EFI_EVENT UserEvent, EFI_TIMER_DELAY Type, UINT64 TriggerTime)
{
  Event *E = ToEvent (UserEvent);
  if (E == nullptr || (E->Type & EVT_TIMER) == 0 || static_cast<UINT32>(Type) > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  // Every accepted call disarms first, so TimerCancel has nothing more to do. A signal that the
  // timer has already delivered stays pending.
  E->TimerArmed = false;
  if (Type == TimerCancel) {
    return EFI_SUCCESS;
  }
  // The minimum of 1 keeps a periodic timer moving forward; with a period of 0, FireTimersUpTo
  // would treat it as one-shot. At Now 1000 a zero TriggerTime comes due at 1001.
  E->Period      = Type == TimerPeriodic ? std::max<UINT64>(TriggerTime, 1) : 0;
  E->TriggerTime = S ().Now + std::max<UINT64>(TriggerTime, 1);
  E->TimerArmed  = true;
  return EFI_SUCCESS;
}

EFI_STATUS
CheckEventInternal (Event *E)
{
  if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (E->SignalCount == 0 && (E->Type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notify function decides whether it is signalled.
    QueueNotify (E);
    // Raising and restoring is what dispatches the queue. The notify runs here only if its TPL is
    // above the caller's; otherwise it stays queued and the check returns EFI_NOT_READY.
    EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
    CoreRestoreTpl (Old);
  }
  if (E->SignalCount != 0) {
    // A successful check consumes the signal, so the next check needs a new one.
    E->SignalCount = 0;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI
CoreCheckEvent (EFI_EVENT UserEvent)
{
  Event *E = ToEvent (UserEvent);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return CheckEventInternal (E);
}

/// Earliest armed timer, or nullopt.
std::optional<UINT64>
NextTimerDue ()
{
  std::optional<UINT64> Due;
  for (auto &E : S ().Events) {
    if (!E->Closed && E->TimerArmed && (!Due || E->TriggerTime < *Due)) {
      Due = E->TriggerTime;
    }
  }
  return Due;
}

// Waits without real time passing: it polls the events in array order, then jumps the clock to the
// next timer, and with no timer armed calls the idle hook so that a test can supply input.
EFI_STATUS EFIAPI
CoreWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *UserEvents, UINTN *Index)
{
  State &St = S ();
  if (St.Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  if (NumberOfEvents == 0 || UserEvents == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The bound ends a wait in which a periodic timer or the hook keeps running without ever
  // signalling one of the events.
  for (unsigned Round = 0; Round < 100000; ++Round) {
    for (UINTN I = 0; I < NumberOfEvents; ++I) {
      // Looked up again in each round because a notify function or the hook may have closed the
      // event meanwhile.
      Event *E = ToEvent (UserEvents[I]);
      if (E == nullptr) {
        *Index = I;
        return EFI_INVALID_PARAMETER;
      }
      EFI_STATUS Status = CheckEventInternal (E);
      // Errors end the wait too: a notify-signal event makes the check return
      // EFI_INVALID_PARAMETER, with Index naming it.
      if (Status != EFI_NOT_READY) {
        *Index = I;
        return Status;
      }
    }
    if (std::optional<UINT64> Due = NextTimerDue ()) {
      FireTimersUpTo (*Due);
      continue;
    }
    if (St.IdleHook) {
      // Calls a copy, so the hook may replace itself through SetIdleHook while it is running.
      auto Hook = St.IdleHook;
      Hook ();
      continue;
    }
    break;
  }
  ADD_FAILURE () << "WaitForEvent would wait forever: nothing signals the events (set Emu::SetIdleHook or push keys)";
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI
CoreSetWatchdogTimer (UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData)
{
  Bytes Data;
  if (WatchdogData != nullptr && DataSize > 0) {
    auto *Raw = reinterpret_cast<const UINT8 *>(WatchdogData);
    Data.assign (Raw, Raw + DataSize);
  }
  State &St = S ();
  St.Watchdog.push_back (WatchdogCall{Timeout, WatchdogCode, Data});
  if (Timeout == 0) {
    St.WatchdogDeadline.reset ();
  } else {
    // Timeout is in seconds and the clock in 100 ns units, so 5 seconds sets the deadline 50000000
    // units ahead. A new call replaces the earlier deadline.
    St.WatchdogDeadline = St.Now + UINT64{Timeout} * 10000000ULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreStall (UINTN Microseconds)
{
  State &St = S ();
  St.StalledUs += Microseconds;
  // One microsecond is 10 clock units, so Stall (50) advances 500 units and fires the timers due
  // within them.
  FireTimersUpTo (St.Now + UINT64{Microseconds} * 10);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CoreGetNextMonotonicCount (UINT64 *Count)
{
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = S ().MonotonicCount++;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI
CoreSignalEvent (EFI_EVENT UserEvent)
{
  Event *E = ToEvent (UserEvent);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The raise and restore pair makes a notify above the caller's TPL run before this function
  // returns.
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  SignalEventInternal (E);
  CoreRestoreTpl (Old);
  return EFI_SUCCESS;
}

// The Event object stays in Events, so loops over that list and raw pointers to it survive a close
// from inside a notify function. Protocol registrations tied to the event are destroyed, which
// makes their registration keys unknown.
EFI_STATUS EFIAPI
CoreCloseEvent (EFI_EVENT UserEvent)
{
  State &St = S ();
  Event *E  = ToEvent (UserEvent);
  if (E == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  E->Closed     = true;
  E->TimerArmed = false;
  E->Magic      = 0;
  St.LiveEvents.erase (E);
  if (E->Queued) {
    St.NotifyQueue.erase (std::find (St.NotifyQueue.begin (), St.NotifyQueue.end (), E));
    E->Queued = false;
  }
  St.Notifies.remove_if ([E] (const auto &N) { return N->NotifyEvent == E; });
  return EFI_SUCCESS;
}

// Fires due timers in order of trigger time, setting the clock to each one. From 0 to 350 with a
// period of 100 it signals at 100, 200 and 300 and ends at 350. Each pass searches anew, so timers
// armed by notify functions are included.
void
FireTimersUpTo (UINT64 Time)
{
  State &St = S ();
  for (;;) {
    Event *Next = nullptr;
    for (auto &E : St.Events) {
      if (!E->Closed && E->TimerArmed && E->TriggerTime <= Time &&
          (Next == nullptr || E->TriggerTime < Next->TriggerTime)) {
        Next = E.get ();
      }
    }
    if (Next == nullptr) {
      break;
    }
    // A notify function may itself stall and push the clock past other timers; the maximum stops
    // an overdue timer from turning it back.
    St.Now = std::max (St.Now, Next->TriggerTime);
    // The timer is rearmed or disarmed before the signal, so a SetTimer call made by its notify
    // function has the last word.
    if (Next->Period != 0) {
      Next->TriggerTime += Next->Period;
    } else {
      Next->TimerArmed = false;
    }
    // The timer interrupt signals at TPL_HIGH_LEVEL; notify functions above
    // the interrupted TPL run when it returns.
    EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
    SignalEventInternal (Next);
    CoreRestoreTpl (Old);
  }
  St.Now = std::max (St.Now, Time);
  // An expired watchdog resets the machine (recorded; the test goes on).
  if (St.WatchdogDeadline && *St.WatchdogDeadline <= St.Now) {
    // Clearing the deadline records one reset per expiry instead of one for each later advance.
    St.WatchdogDeadline.reset ();
    St.ResetCalls.push_back (ResetCall{EfiResetCold, EFI_TIMEOUT, {}});
  }
}

void
InitEventServices (State &St)
{
  auto &Bs = St.BootServices;
  Bs.RaiseTPL                = CoreRaiseTpl;
  Bs.RestoreTPL              = CoreRestoreTpl;
  Bs.CreateEvent             = CoreCreateEvent;
  Bs.CreateEventEx           = CoreCreateEventEx;
  Bs.SetTimer                = CoreSetTimer;
  Bs.WaitForEvent            = CoreWaitForEvent;
  Bs.SignalEvent             = CoreSignalEvent;
  Bs.CloseEvent              = CoreCloseEvent;
  Bs.CheckEvent              = CoreCheckEvent;
  Bs.SetWatchdogTimer        = CoreSetWatchdogTimer;
  Bs.Stall                   = CoreStall;
  Bs.GetNextMonotonicCount   = CoreGetNextMonotonicCount;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

EFI_TPL
CurrentTpl ()
{
  return S ().Tpl;
}

UINT64
Now100ns ()
{
  return S ().Now;
}

void
AdvanceTime (UINT64 Units100ns)
{
  FireTimersUpTo (S ().Now + Units100ns);
}

void
SetIdleHook (std::function<void ()> Hook)
{
  S ().IdleHook = std::move (Hook);
}

void
SignalEventGroup (const EFI_GUID &Group)
{
  // Needed because SignalGroup only queues; the restore below runs the members' notifies.
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  SignalGroup (Group);
  CoreRestoreTpl (Old);
}

std::size_t
EventGroupSignalCount (const EFI_GUID &Group)
{
  auto It = S ().GroupSignals.find (GuidKey (Group));
  return It == S ().GroupSignals.end () ? 0 : It->second;
}

// Refers to the live list, which later SetWatchdogTimer calls extend.
const std::vector<WatchdogCall> &
WatchdogCalls ()
{
  return S ().Watchdog;
}

UINT64
StalledMicroseconds ()
{
  return S ().StalledUs;
}

} // namespace Emu
