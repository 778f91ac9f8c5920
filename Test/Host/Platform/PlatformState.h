/** @file
  Internal state of the emulated platform: the one process-wide object the
  services work on. Not for tests (they use EmulatedPlatform.h).
**/
#pragma once

#include "EmulatedPlatform.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/StatusCode.h>
}

#include <csetjmp>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace Emu::Detail {

inline constexpr UINT64 kHandleMagic = 0x454C444E41484D45ULL;  // "EMHANDLE"
inline constexpr UINT64 kEventMagic  = 0x544E455645554D45ULL;  // "EMUEVENT"

struct Handle;
struct Event;

/// One GUID known to the database; lives as long as the platform, so the
/// GUID pointers ProtocolsPerHandle hands out stay valid.
struct ProtocolEntry {
  EFI_GUID             Guid;
  std::vector<Handle *> InstallOrder;   ///< handles carrying it, in install order
};

struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32     Attributes;
  UINT32     OpenCount;
};

struct ProtocolInterface {
  ProtocolEntry           *Entry;
  void                    *Interface;
  std::vector<OpenRecord>  Opens;
};

struct Handle {
  UINT64 Magic = kHandleMagic;
  std::vector<std::unique_ptr<ProtocolInterface>> Protocols;
};

struct ProtocolNotify {
  ProtocolEntry        *Entry;
  Event                *NotifyEvent;
  std::list<Handle *>   Pending;        ///< not yet located: those there at registration, then each new one
};

struct Event {
  UINT64              Magic = kEventMagic;
  UINT32              Type;
  EFI_TPL             NotifyTpl;
  EFI_EVENT_NOTIFY    NotifyFunction;
  void               *NotifyContext;
  std::optional<EFI_GUID> Group;
  UINT32              SignalCount = 0;
  bool                Queued = false;
  bool                Closed = false;
  // timer
  bool                TimerArmed = false;
  UINT64              TriggerTime = 0;
  UINT64              Period = 0;
};

struct PoolBlock {
  std::size_t     Size;
  EFI_MEMORY_TYPE Type;
  bool            Kept;      ///< made by the platform or declared resident
  std::size_t     Sequence;  ///< allocation index since the test began
};

struct PageRange {
  UINTN           Pages;
  EFI_MEMORY_TYPE Type;
  bool            Kept;
  std::size_t     Sequence;
  bool            Mapped;    ///< mmap'd below 4 GiB rather than heap
};

struct Variable {
  std::u16string Name;
  EFI_GUID       Guid;
  UINT32         Attributes;
  Bytes          Data;
};

struct ImageEntry {
  ImageMain Main;
  ImageKind Kind = ImageKind::Application;
};

struct LoadedImage {
  EFI_LOADED_IMAGE_PROTOCOL Protocol;
  Bytes                     FilePath;         ///< storage of Protocol.FilePath
  Bytes                     FullPath;         ///< loaded image device path
  std::u16string            FullPathText;
  ImageEntry                Entry;
  bool                      Started = false;
  bool                      Resident = false;
  EFI_STATUS                LoadStatus = EFI_SUCCESS;  ///< security violation images
  std::jmp_buf             *ExitJump = nullptr;
  EFI_STATUS                ExitStatus = EFI_SUCCESS;
  UINTN                     ExitDataSize = 0;
  CHAR16                   *ExitData = nullptr;
};

struct KeyNotify {
  EFI_KEY_DATA            Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

struct State {
  // tables
  EFI_SYSTEM_TABLE     SystemTable;
  EFI_BOOT_SERVICES    BootServices;
  EFI_RUNTIME_SERVICES RuntimeServices;
  EFI_DXE_SERVICES     DxeServicesTable;
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTables;
  DxeServiceHooks      DxeHooks;

  // handle database
  std::list<std::unique_ptr<Handle>>               Handles;     ///< creation order
  std::set<Handle *>                               LiveHandles;
  std::map<std::string, std::unique_ptr<ProtocolEntry>> ProtocolEntries;
  std::list<std::unique_ptr<ProtocolNotify>>       Notifies;
  EFI_HANDLE                                       CoreImageHandle = nullptr;
  std::vector<ConnectCall>                         Connects;

  // events
  EFI_TPL                           Tpl = TPL_APPLICATION;
  std::list<std::unique_ptr<Event>> Events;       ///< closed ones stay until teardown
  std::set<Event *>                 LiveEvents;
  std::vector<Event *>              NotifyQueue;  ///< in signal order
  UINT64                            Now = 0;
  UINT64                            StalledUs = 0;
  std::function<void ()>            IdleHook;
  std::map<std::string, std::size_t> GroupSignals;
  std::vector<WatchdogCall>         Watchdog;
  std::optional<UINT64>             WatchdogDeadline;  ///< virtual time of expiry
  UINT64                            MonotonicCount = 0;
  bool                              BootServicesExited = false;

  // memory
  std::map<const void *, PoolBlock> Pool;
  std::map<UINT64, PageRange>       Pages;
  std::size_t                       Allocations = 0;
  std::size_t                       FailAt = 0;       ///< absolute index; 0 = none
  std::optional<std::size_t>        FailAfter;        ///< absolute index
  bool                              FailureInjected = false;
  int                               PlatformAllocDepth = 0;
  int                               FailurePauseDepth = 0;   ///< AllocationFailuresPaused alive
  int                               ResidentDriverDepth = 0;  ///< in a driver's notify function

  // images
  std::map<EFI_HANDLE, std::unique_ptr<LoadedImage>> Images;
  std::map<std::u16string, ImageEntry> ImagesByPath;
  std::vector<std::pair<EFI_GUID, ImageEntry>> ImagesByFvFile;
  std::vector<std::pair<Bytes, ImageEntry>> ImagesByBuffer;
  std::map<std::u16string, EFI_STATUS> ImageLoadFailures;
  std::vector<ImageStart>           Starts;
  std::vector<std::u16string>       Loads;
  std::vector<LoadedImage *>        RunningImages;
  std::vector<std::unique_ptr<ImageMain>> RunningMains;
  EFI_HANDLE                        ModuleImage = nullptr;
  Bytes                             ModuleLoadOptions;

  // variables
  std::vector<Variable>             Variables;
  std::vector<VariableWrite>        Writes;
  std::size_t                       VariableCapacity = 0;
  std::size_t                       MaxVariableSize = 0x8000;
  std::optional<EFI_STATUS>         FailNextWrite;
  std::map<std::u16string, EFI_STATUS> FailWritesByName;
  std::size_t                       WriteAttempts = 0;     ///< SetVariable calls that reached the store
  std::size_t                       FailWriteAt = 0;       ///< absolute attempt to fail; 0 = none
  bool                              WriteFailureInjected = false;
  bool                              UefiVariableChecks = true;

  // runtime
  std::vector<ResetCall>            ResetCalls;
  EFI_TIME                          TimeBase;

  // configuration tables
  std::vector<UINT8>                HobStorage;   ///< fixed-size, never moves
  std::size_t                       HobUsed = 0;

  // status codes
  std::vector<StatusCode>           StatusCodes;

  // I/O
  struct Range { UINT64 Base; UINT64 Size; IoDevice Device; };
  std::vector<Range>                PortRanges;
  std::vector<Range>                MmioRanges;
  bool                              AllowUnmapped = false;
  std::vector<IoAccess>             IoLog;
  UINT8                             ExtCmos[256] = {};
  UINT8                             ExtCmosIndex = 0;
  UINT8                             RtcCmos[128] = {};
  UINT8                             RtcCmosIndex = 0;

  // console
  std::u16string                    ConsoleText;
  std::list<EFI_KEY_DATA>           Keys;
  std::list<std::unique_ptr<KeyNotify>> KeyNotifies;
  EFI_SIMPLE_TEXT_OUTPUT_MODE       ConOutMode;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL    ConIn;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ConInEx;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL   ConOut;

  // debug
  std::string                       DebugText;
  std::size_t                       Asserts = 0;

  // owned buffers handed to firmware (device paths from text, ...)
  std::vector<std::unique_ptr<UINT8[]>> OwnedBuffers;
};

/// The platform; fails the running test when no platform is active.
State &S ();
bool   Active ();
void   CreatePlatform ();
void   DestroyPlatform ();

/// Allocations made while one of these lives are the platform's own: not
/// counted, never failed, never leaks.
struct PlatformAllocations {
  PlatformAllocations () { ++S ().PlatformAllocDepth; }
  ~PlatformAllocations () { --S ().PlatformAllocDepth; }
};

// Setup of each service group (called by CreatePlatform in this order).
void InitMemoryServices (State &St);
void InitHandleServices (State &St);
void InitDriverModelServices (State &St);
void InitEventServices (State &St);
void InitImageServices (State &St);
void InitVariableServices (State &St);
void InitVariableChecks (State &St);
void InitRuntimeServices (State &St);
void InitConfigTables (State &St);
void InitStatusCodes (State &St);
void InitConsole (State &St);
void InitIoDevices (State &St);
void ReleaseMemory (State &St);
void ReleaseMappedPages (State &St);

// Shared helpers between service files.
Handle        *ToHandle (EFI_HANDLE Handle);          ///< NULL if not a live handle
Event         *ToEvent (EFI_EVENT Event);             ///< NULL if not a live event
ProtocolEntry *FindProtocolEntry (const EFI_GUID &Guid, bool Create);
ProtocolInterface *FindInterface (Handle *H, const EFI_GUID &Guid);
EFI_STATUS     InstallOne (EFI_HANDLE *UserHandle, const EFI_GUID &Guid, void *Interface, bool Notify);
EFI_STATUS     UninstallOne (EFI_HANDLE UserHandle, const EFI_GUID &Guid, void *Interface);
void           SignalEventInternal (Event *E);
/// Fails the test when Service is called above TPL_NOTIFY (memory, protocol
/// database and variable services).
void           CheckTplCeiling (const char *Service);
void           DispatchNotifies (EFI_TPL Above);
std::size_t    DevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path);   ///< with end node
std::size_t    FirstInstanceSize (const EFI_DEVICE_PATH_PROTOCOL *Path); ///< without end node
std::string    GuidKey (const EFI_GUID &Guid);
void           RecordStatusCode (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                 const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);
void           FreeTrackedPool (void *Buffer);  ///< platform-side FreePool
bool           IsDriverCode (const void *Address); ///< inside a host-built EDK II driver
std::size_t    ReportTestLeaks ();              ///< fails the test per live allocation

// Services other files call directly.
EFI_STATUS EFIAPI CoreAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI CoreFreePool (VOID *Buffer);
EFI_STATUS EFIAPI CoreOpenProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID **Interface,
                                    EFI_HANDLE ImageHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI CoreCloseProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                     EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI CoreHandleProtocol (EFI_HANDLE UserHandle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI CoreConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS EFIAPI CoreDisconnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                            EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI CoreLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);
EFI_STATUS EFIAPI CoreCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, EFI_EVENT *Event);
EFI_STATUS EFIAPI CoreCloseEvent (EFI_EVENT Event);
EFI_STATUS EFIAPI CoreSignalEvent (EFI_EVENT Event);
EFI_TPL    EFIAPI CoreRaiseTpl (EFI_TPL NewTpl);
VOID       EFIAPI CoreRestoreTpl (EFI_TPL OldTpl);
EFI_STATUS EFIAPI CoreInstallConfigurationTable (EFI_GUID *Guid, VOID *Table);
void       FireTimersUpTo (UINT64 Time);
/// Creates an image handle with the loaded image protocols (no entry).
EFI_HANDLE CreateImageHandle (EFI_HANDLE Parent, const EFI_DEVICE_PATH_PROTOCOL *FullPath,
                              const std::u16string &Name, LoadedImage **Out);
void       DestroyImage (EFI_HANDLE ImageHandle);
void       UpdateTableCrc (EFI_TABLE_HEADER *Header, std::size_t Size);

} // namespace Emu::Detail
