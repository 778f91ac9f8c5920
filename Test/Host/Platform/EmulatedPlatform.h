/** @file
  The emulated UEFI platform that host tests run firmware code on.

  One process-wide platform: a system table with boot and runtime services,
  a handle and protocol database with the driver model, events and TPL, a
  variable store, images started as host functions, configuration tables (a
  HOB list and the DXE services table), recorded status codes and resets,
  pool and pages with leak tracking and failure injection, and port I/O and
  MMIO dispatched to emulated devices (IoLib is swapped for the platform's).

  Tests derive their fixture from Emu::PlatformTest: SetUp builds a fresh
  platform, creates the image handle of "the module under test" and runs the
  library constructors of the test binary; TearDown fails the test on pool or
  pages allocated during the test and still live, then discards everything.

  Strings: tests never use wchar_t. Compare firmware strings as
  std::u16string (Emu::U16) and write CHAR16 literals as u"..."_s.
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Pi/PiDxeCis.h>
#include <Pi/PiHob.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>
}

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Emu {

using Bytes = std::vector<UINT8>;

// ---------------------------------------------------------------------------
// Strings and small conversions
// ---------------------------------------------------------------------------

/// The NUL-terminated CHAR16 string as a std::u16string (empty for NULL).
std::u16string U16 (const CHAR16 *Text);
/// A CHAR16 string of at most MaxChars characters (stops at NUL).
std::u16string U16 (const CHAR16 *Text, std::size_t MaxChars);
/// UTF-8 rendering of a UCS-2 string, for test messages.
std::string    Utf8 (const std::u16string &Text);
/// Bytes of a std::u16string with its NUL terminator (a variable's name, a
/// description field).
Bytes          U16Bytes (const std::u16string &Text);
/// Device path in the EDK II text form ("PciRoot(0x0)/Pci(0x1F,0x2)/...").
std::u16string DevicePathText (const EFI_DEVICE_PATH_PROTOCOL *Path);
/// Device path from its text form; the buffer is owned by the platform and
/// stays valid until the end of the test.
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromText (const std::u16string &Text);
/// Bytes of a whole device path, end node included.
Bytes          DevicePathBytes (const EFI_DEVICE_PATH_PROTOCOL *Path);
/// An HII string package in Language, with the UINT32 length in front that
/// HiiAddPackages expects: string 1 is LanguageName, Texts follow from id 2.
Bytes          HiiStringPackage (const char *Language, const std::u16string &LanguageName,
                                 const std::vector<std::u16string> &Texts);
/// GUID in registry format, for messages.
std::string    GuidText (const EFI_GUID &Guid);
bool           SameGuid (const EFI_GUID &A, const EFI_GUID &B);

// ---------------------------------------------------------------------------
// The module under test
// ---------------------------------------------------------------------------

/// Image handle of the module under test (gImageHandle after the constructors).
EFI_HANDLE                 ModuleImageHandle ();
/// Its loaded image protocol (LoadOptions can be set before calling an entry).
EFI_LOADED_IMAGE_PROTOCOL *ModuleLoadedImage ();
/// Sets the module's load options (the platform keeps the buffer).
void                       SetModuleLoadOptions (const Bytes &Options);
/// Runs an entry point on the module's image handle as a started image, so
/// that gBS->Exit from it returns here (status and exit data recorded in
/// ImageStarts). The module stays loaded afterwards.
EFI_STATUS                 StartModuleImage (EFI_STATUS (EFIAPI *Entry)(EFI_HANDLE, EFI_SYSTEM_TABLE *));
EFI_SYSTEM_TABLE          *SystemTable ();

// ---------------------------------------------------------------------------
// Memory: pool and pages, leak tracking, failure injection
// ---------------------------------------------------------------------------

/// Pool blocks and page ranges allocated during the test and still live.
std::size_t LiveAllocations ();
/// Declares every allocation live now as intended (a driver's resident
/// state, say), so the end-of-test leak check does not report it.
void        KeepAllocations ();
/// Fails the test once per allocation made during the test and still live
/// (the check TearDown makes), then keeps them; returns how many there were.
std::size_t CheckLeaks ();
/// Number of allocation requests (pool and pages) since the test began.
std::size_t AllocationCount ();
/// The Nth allocation from now fails (1 = the next one).
void        FailAllocation (std::size_t Nth);
/// Every allocation after the next N succeeds fails.
void        FailAllocationsAfter (std::size_t N);
void        ClearAllocationFailures ();
/// True once an injected allocation failure has been returned.
bool        AllocationFailureInjected ();
/// While one lives no allocation fails or counts for the helpers above
/// (leaks are still checked): wraps a call into an EDK II driver that does
/// not survive a failed allocation (HiiDatabaseDxe's export ASSERTs and
/// writes through NULL), so that a sweep fails the caller's own.
struct AllocationFailuresPaused {
  AllocationFailuresPaused ();
  ~AllocationFailuresPaused ();
  AllocationFailuresPaused (const AllocationFailuresPaused &) = delete;
  AllocationFailuresPaused &operator= (const AllocationFailuresPaused &) = delete;
};
/// Runs Body once per allocation index: run k fails the k-th allocation Body
/// makes, until a run completes with no injected failure. Each run must free
/// what it allocated (checked after every run, reported with the index).
/// Body returns normally in every case; check its status inside.
void        FailEachAllocationInTurn (const std::function<void (std::size_t FailingIndex)> &Body,
                                      std::size_t Limit = 10000);
/// The same for variable writes: run k fails the k-th SetVariable Body
/// makes that reaches the store (EFI_DEVICE_ERROR, nothing changed), until
/// a run completes with no injected failure; leaks are checked after each.
void        FailEachVariableWriteInTurn (const std::function<void (std::size_t FailingIndex)> &Body,
                                         std::size_t Limit = 10000);
/// True once FailEachVariableWriteInTurn's failure was returned in this run.
bool        VariableWriteFailureInjected ();
/// Memory type of a live pool block, or nullopt if Buffer is not one.
std::optional<EFI_MEMORY_TYPE> PoolType (const void *Buffer);

// ---------------------------------------------------------------------------
// Handles and protocols (the firmware uses gBS; these are conveniences)
// ---------------------------------------------------------------------------

/// Installs one protocol; Handle NULL makes a new handle. Fails the test on error.
EFI_HANDLE InstallProtocol (const EFI_GUID &Protocol, void *Interface, EFI_HANDLE Handle = nullptr);
/// Makes a handle carrying a copy of Path as its device path protocol.
EFI_HANDLE AddDevicePathHandle (const EFI_DEVICE_PATH_PROTOCOL *Path);
EFI_HANDLE AddDevicePathHandle (const std::u16string &PathText);
std::vector<EFI_HANDLE> HandlesWith (const EFI_GUID &Protocol);
/// The interface of Protocol on Handle, or NULL.
void      *ProtocolOn (EFI_HANDLE Handle, const EFI_GUID &Protocol);
/// Open records of Protocol on Handle (as OpenProtocolInformation lists them).
std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OpenRecords (EFI_HANDLE Handle, const EFI_GUID &Protocol);
bool       IsHandle (EFI_HANDLE Handle);

struct ConnectCall {
  EFI_HANDLE                    Controller;
  std::u16string                ControllerPath;  ///< text of its device path ("" without one)
  bool                          DriversGiven;    ///< DriverImageHandle was not NULL
  std::optional<std::u16string> Remaining;       ///< RemainingDevicePath text; nullopt for NULL
  bool                          Recursive;
  EFI_STATUS                    Status;          ///< what ConnectController returned
};
/// Every ConnectController call through gBS, in order (the connects it makes
/// of child controllers itself are not listed).
const std::vector<ConnectCall> &ConnectCalls ();

// ---------------------------------------------------------------------------
// Events, TPL, time, watchdog
// ---------------------------------------------------------------------------

EFI_TPL CurrentTpl ();
/// Virtual time in 100 ns units; Stall and AdvanceTime move it and fire the
/// timer events that fall due (at TPL_APPLICATION notify functions run).
UINT64  Now100ns ();
void    AdvanceTime (UINT64 Units100ns);
/// Called when WaitForEvent would block with nothing signalled and no timer
/// pending: it may signal an event or push keys. Without a hook (or when the
/// hook never signals anything) WaitForEvent fails the test and returns
/// EFI_NOT_READY. Pending timers are reached first by advancing the clock.
void    SetIdleHook (std::function<void ()> Hook);
/// Signals every event of an event group (as CreateEventEx groups them).
void    SignalEventGroup (const EFI_GUID &Group);
/// Number of times the group was signalled (by anyone) during the test.
std::size_t EventGroupSignalCount (const EFI_GUID &Group);

struct WatchdogCall {
  UINTN  Timeout;
  UINT64 Code;
  Bytes  Data;
};
/// Every SetWatchdogTimer call. When virtual time passes an armed
/// watchdog's timeout, a cold reset with EFI_TIMEOUT is recorded in Resets.
const std::vector<WatchdogCall> &WatchdogCalls ();
/// Sum of all Stall microseconds.
UINT64  StalledMicroseconds ();

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

struct ResetCall {
  EFI_RESET_TYPE Type;
  EFI_STATUS     Status;
  Bytes          Data;
};
/// ResetSystem returns to its caller on the host; the call is recorded.
const std::vector<ResetCall> &Resets ();

// ---------------------------------------------------------------------------
// Images: LoadImage / StartImage / Exit / UnloadImage
// ---------------------------------------------------------------------------

/// Body of a started image. It may return a status, or call gBS->Exit
/// (which unwinds back into StartImage; destructors of the body's locals do
/// not run then).
using ImageMain = std::function<EFI_STATUS (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)>;

/// An application is unloaded when it returns from StartImage; a driver
/// that returns success stays resident (its handle and allocations remain).
enum class ImageKind { Application, Driver };

/// LoadImage by a device path whose text form equals PathText runs Main.
void RegisterImagePath (const std::u16string &PathText, ImageMain Main, ImageKind Kind = ImageKind::Application);
/// LoadImage of a path ending in a firmware-file node MEDIA_PIWG_FW_FILE
/// with this GUID runs Main when the volume on the path holds the file: as
/// in the DXE core, the path leads to a handle with Firmware Volume 2 and its
/// ReadSection (PE32) or ReadFile finds the file; otherwise EFI_NOT_FOUND.
/// Content registered with RegisterImageBuffer takes precedence.
void RegisterFvFileImage (const EFI_GUID &FileGuid, ImageMain Main, ImageKind Kind = ImageKind::Application);
/// LoadImage of these exact bytes runs Main: from a source buffer, or read
/// from a file (a path not registered otherwise is read through the Simple
/// File System on it, e.g. EDK II's FAT driver over a disk image, or through
/// LoadFile2/LoadFile). A file whose content is not registered is not an
/// image: EFI_UNSUPPORTED; a file that is not there: EFI_NOT_FOUND.
void RegisterImageBuffer (const Bytes &Content, ImageMain Main, ImageKind Kind = ImageKind::Application);
/// Status LoadImage returns for PathText instead of loading it. With
/// EFI_SECURITY_VIOLATION the image handle is still made (as UEFI has it)
/// and StartImage refuses to run it. A firmware file is absent when its
/// volume does not hold it: EFI_NOT_FOUND for such a path fails the test.
void FailImageLoad (const std::u16string &PathText, EFI_STATUS Status);

struct ImageStart {
  std::u16string FilePath;   ///< text of the loaded image's full device path
  Bytes          LoadOptions;
  EFI_STATUS     Status;     ///< returned by StartImage
  Bytes          ExitData;   ///< copied before the caller frees it
};
/// Every StartImage of a registered image, in order.
const std::vector<ImageStart> &ImageStarts ();
/// Every LoadImage attempt, as path text ("<buffer>" for a source buffer).
const std::vector<std::u16string> &ImageLoads ();

// ---------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------

inline constexpr UINT32 kNvBs   = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 kBs     = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 kBsRt   = kBs | EFI_VARIABLE_RUNTIME_ACCESS;

/// Stores a variable directly (no rule checks, not logged, not counted).
void                 PutVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, const Bytes &Data);
/// Data of a variable, or nullopt. Attributes optional.
std::optional<Bytes> FindVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr);
void                 RemoveVariable (const std::u16string &Name, const EFI_GUID &Guid);
std::size_t          VariableCount ();
/// Names of all variables under Guid, in store order.
std::vector<std::u16string> VariableNames (const EFI_GUID &Guid);

/// One variable of the store as SaveVariables copies it.
struct SavedVariable {
  std::u16string Name;
  EFI_GUID       Guid;
  UINT32         Attributes;
  Bytes          Data;
};
/// The whole store (names, GUIDs, attributes, data), so that a failure
/// sweep starts every run from the same variables.
std::vector<SavedVariable> SaveVariables ();
/// Replaces the whole store by a saved one (no rule checks, not logged).
void                       RestoreVariables (const std::vector<SavedVariable> &Saved);
/// Names of the variables added, removed or changed (attributes or data)
/// since Saved, in store order (removed ones last): what an operation that
/// must change nothing, or only one variable, did to the store.
std::vector<std::u16string> ChangedVariables (const std::vector<SavedVariable> &Saved);

struct VariableWrite {
  std::u16string Name;
  EFI_GUID       Guid;
  UINT32         Attributes;
  UINTN          DataSize;
  EFI_STATUS     Status;      ///< what SetVariable returned
};
/// Every SetVariable call through the runtime services, in order.
const std::vector<VariableWrite> &VariableWrites ();
std::size_t VariableWriteCount (const std::u16string &Name, const EFI_GUID &Guid);
void        ClearVariableWrites ();
/// Total bytes (names + data) the store may hold; 0 = no limit.
void        SetVariableCapacity (std::size_t Bytes);
/// Largest data a variable may hold (0x8000 at the start of each test);
/// SetVariable refuses more with EFI_INVALID_PARAMETER, as EDK II does.
void        SetMaxVariableSize (std::size_t Bytes);
/// The next SetVariable (of any variable) returns Status and changes nothing.
void        FailNextVariableWrite (EFI_STATUS Status);
/// Every SetVariable of Name (any GUID) returns Status until cleared.
void        FailVariableWrites (const std::u16string &Name, EFI_STATUS Status);
void        ClearVariableWriteFailures ();
/// SetVariable applies EDK II's checks of UEFI-defined variables
/// (VarCheckUefiLib, as OVMF's variable driver does): attributes and sizes
/// of BootOrder/DriverOrder/BootNext, well-formed Boot####/Driver####, ...
/// On at the start of each test; a test that needs a variable OVMF would
/// refuse (an odd-sized order, say) turns them off and says why.
void        SetUefiVariableChecks (bool Enabled);

// ---------------------------------------------------------------------------
// Configuration tables: HOBs and DXE services
// ---------------------------------------------------------------------------

/// Appends a GUID extension HOB to the HOB list (visible to GetFirstGuidHob,
/// also after the HobLib constructor ran). Returns the HOB data address.
void *AddGuidHob (const EFI_GUID &Name, const Bytes &Data);
void *HobList ();

/// Behaviour of the DXE services the firmware calls; unset services return
/// EFI_UNSUPPORTED.
struct DxeServiceHooks {
  std::function<EFI_STATUS (const void *FirmwareVolumeHeader, UINTN Size, EFI_HANDLE *FvHandle)> ProcessFirmwareVolume;
  std::function<EFI_STATUS ()> Dispatch;
};
DxeServiceHooks &DxeServices ();
EFI_DXE_SERVICES *DxeServicesTable ();

// ---------------------------------------------------------------------------
// Status codes (through EFI_STATUS_CODE_PROTOCOL, as DxeReportStatusCodeLib
// reports them)
// ---------------------------------------------------------------------------

struct StatusCode {
  EFI_STATUS_CODE_TYPE  Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32                Instance;
  std::optional<EFI_GUID> CallerId;
  std::optional<EFI_GUID> DataType;  ///< of the extended data, if any
  Bytes                 Data;        ///< extended data after its header
};
const std::vector<StatusCode> &StatusCodes ();

// ---------------------------------------------------------------------------
// Port I/O and MMIO (IoLib on the host reaches these)
// ---------------------------------------------------------------------------

/// An emulated device on a port or MMIO range. Width is 1, 2, 4 or 8 bytes;
/// Offset is relative to the start of the mapped range.
struct IoDevice {
  std::function<UINT64 (UINT64 Offset, unsigned Width)>               Read;
  std::function<void (UINT64 Offset, unsigned Width, UINT64 Value)>   Write;
};
void MapPorts (UINT16 FirstPort, UINT16 Count, IoDevice Device);
void MapMmio (UINT64 Base, UINT64 Size, IoDevice Device);
/// An access to an unmapped port or address fails the test (and reads all
/// ones) unless allowed here.
void AllowUnmappedIo (bool Allow);

struct IoAccess {
  bool   Mmio;
  bool   Write;
  UINT64 Address;
  unsigned Width;
  UINT64 Value;
};
const std::vector<IoAccess> &IoLog ();

/// Extended CMOS bank (index port 0x72, data port 0x73): 256 bytes, zero at
/// the start of each test. The RTC bank at 0x70/0x71 holds 128 bytes.
UINT8 CmosByte (UINT8 Index);
void  SetCmosByte (UINT8 Index, UINT8 Value);
UINT8 RtcCmosByte (UINT8 Index);
void  SetRtcCmosByte (UINT8 Index, UINT8 Value);

// ---------------------------------------------------------------------------
// Console: ConOut text and ConIn keys
// ---------------------------------------------------------------------------

/// Everything written through gST->ConOut->OutputString during the test.
std::u16string ConsoleOutput ();
void           ClearConsoleOutput ();
/// Queues a key for gST->ConIn (ReadKeyStroke / WaitForKey) and for the
/// Simple Text Input Ex protocol on ConsoleInHandle.
void           PushKey (CHAR16 UnicodeChar, UINT16 ScanCode = SCAN_NULL, UINT32 ShiftState = 0);

// ---------------------------------------------------------------------------
// Debug output and assertions
// ---------------------------------------------------------------------------

/// DEBUG () output of the test (also on stderr when QZ_HOST_DEBUG is set).
std::string DebugOutput ();
void        ClearDebugOutput ();
/// Number of firmware ASSERTs hit during the test; each also fails the test
/// at the asserting file and line (catch expected ones with
/// EXPECT_NONFATAL_FAILURE from gtest-spi.h).
std::size_t AssertCount ();

// ---------------------------------------------------------------------------
// EDK II drivers compiled into the test binary (qz_add_host_test DRIVERS)
// ---------------------------------------------------------------------------

using DriverEntry = EFI_STATUS (EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
/// Creates an image handle (loaded image protocol without a file path) and
/// runs Entry on it; what a driver that returns success allocated is kept
/// as its resident state (not leaks); a failing driver is unloaded. Returns
/// the entry's status. Stand-ins of outside drivers start the same way.
EFI_STATUS  RunDriverEntry (const char *Name, DriverEntry Entry, EFI_HANDLE *ImageHandle = nullptr);

// ---------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------

class PlatformTest : public ::testing::Test {
protected:
  void SetUp () override;
  void TearDown () override;

  /// Called after the platform is built and before drivers and library
  /// constructors run: add HOBs, variables, devices and protocols here.
  virtual void BeforeConstructors () {}
};

} // namespace Emu
