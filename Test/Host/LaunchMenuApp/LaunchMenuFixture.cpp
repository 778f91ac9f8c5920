/** @file
  Fixture of the startup menu tests: scripted services and recorded starts.
**/
#include "LaunchMenuFixture.h"

#include <Library/CxxSupportLib.h>
#include <Protocol/LanguageSelect.h>
#include <Protocol/PasswordCheck.h>

extern "C" {
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/SetupStringIndex.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
// A scripted platform for the startup menu is built here. SetUp resets the shared gServices and
// publishes a firmware volume, the utility images and a graphics output; the Install methods add
// further services as a test needs them. While the application runs, the protocol functions take
// their answers from gServices and note what they were passed, with Events keeping the order
// across services. They receive no pointer to the fixture, so they share state through globals.
// The platform's own SetUp comes before any installation, and string packages are removed before
// its TearDown.
extern EFI_GUID  gQzPlatformVariableGuid;
extern EFI_GUID  gQzSetupApplicationGuid;
extern EFI_GUID  gQzDiagnosticsApplicationGuid;
extern EFI_GUID  gQzOptionRomManagerGuid;
extern EFI_GUID  gQzBootMenuApplicationGuid;
extern EFI_GUID  gQzBiosUpdateApplicationGuid;
extern EFI_GUID  gQzBootMenuEntryNotifyGuid;
}

#include <cctype>
#include <cstring>

namespace LaunchMenuTests {

Services  gServices;

namespace {

/// Safety net: a menu shown this often means the application loops.
constexpr std::size_t  kMaxDisplays = 40;

constexpr EFI_GUID  kIndexPackages = { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0x01 } };
// Each entry position has its own package list GUID, by which TearDown finds the packages again.
// Index 0 belongs to F4.
constexpr EFI_GUID  kEntryPackages[5] = {
  { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0xF4 } },
  { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0xF5 } },
  { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0xF6 } },
  { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0xF7 } },
  { 0x3A1B2C4D, 0x1111, 0x4222, { 0x83, 0x33, 0x94, 0x44, 0x55, 0x66, 0x77, 0xF8 } },
};
// Pointers are kept because the GUIDs are external variables, whose values are not known at
// compile time.
EFI_GUID *const     kEntryKeys[5] = {
  &gQzLaunchMenuEntryF4Guid, &gQzLaunchMenuEntryF5Guid, &gQzLaunchMenuEntryF6Guid,
  &gQzLaunchMenuEntryF7Guid, &gQzLaunchMenuEntryF8Guid,
};

// Indexed by the number given to SetLanguageIndex. The order must match the names in
// kIndexTextsEnglish after its title: index 1 is de-DE here and Deutsch there.
constexpr const char  *kLanguageCodes[QZ_LANGUAGE_SELECT_COUNT] = {
  "en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT",
  "da-DA", "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW",
};

/// Setup string index entries 84..98: en-US, and de-DE for the title.
const std::vector<std::u16string>  kIndexTextsEnglish = {
  u"Select Language", u"English", u"Deutsch", u"Español", u"Italiano", u"Français", u"日本語",
  u"Português", u"Dansk", u"Svenska", u"Nederlands", u"Norsk", u"Suomi", u"简体中文", u"繁體中文",
};

// Copies the texts and values, so the record stays readable after the application has freed its
// buffers. Slots bounds how many item pointers may be read; Lines has no such bound and must end
// with a null pointer, or be null itself.
Display
Capture (CHAR16 *Title, MenuMessageLine **Lines, MenuItem **Items, const UINT16 *HotKeys, UINTN Slots, const UINTN *Selection)
{
  Display  Shown;

  Shown.Title = Emu::U16 (Title);
  for (UINTN Index = 0; (Lines != nullptr) && (Lines[Index] != nullptr); ++Index) {
    // Copied as bytes, so the read does not depend on how Text is aligned within the line record.
    CHAR16  *Text = nullptr;
    std::memcpy (&Text, &Lines[Index]->Text, sizeof (Text));
    Shown.Lines.push_back (Emu::U16 (Text));
  }

  UINTN  Index = 0;
  for ( ; (Index < Slots) && (Items[Index] != nullptr); ++Index) {
    Shown.Texts.push_back (Emu::U16 (Items[Index]->Text));
    Shown.Values.push_back (Items[Index]->Value);
    // Hot keys are taken just for items that exist, so HotKeys and Texts have equal length and
    // slots after the last item are not recorded.
    if (HotKeys != nullptr) {
      Shown.HotKeys.push_back (HotKeys[Index]);
    }
  }

  // With 15 items in 16 slots, Index ends at 15 and Items[15] is tested. If every slot is filled,
  // Index equals Slots and the result is false without reading past the array.
  Shown.EndsWithNull     = (Index < Slots) && (Items[Index] == nullptr);
  Shown.SelectionOnEntry = (Selection != nullptr) ? *Selection : 0;
  return Shown;
}

// Gives the next queued answer, or Otherwise once the queue is empty, and writes its value to the
// caller's selection. Shown is the number of displays so far, including the current one.
EFI_STATUS
Reply (std::deque<Answer> &Answers, const Answer &Otherwise, UINTN *Selection, std::size_t Shown)
{
  // From the 41st display on, the queue is ignored and 0xFFFF, the value of Continue Boot, is
  // returned, so that a looping application ends and the test fails instead of hanging.
  if (Shown > kMaxDisplays) {
    ADD_FAILURE () << "the menu was shown more than " << kMaxDisplays << " times";
    *Selection = 0xFFFF;
    return EFI_SUCCESS;
  }

  Answer  Next = Otherwise;
  if (!Answers.empty ()) {
    Next = Answers.front ();
    Answers.pop_front ();
  }

  // With kKeepSelection and EFI_SUCCESS the caller sees a successful choice of whatever it had
  // preselected.
  if ((Next.Status != EFI_ABORTED) && (Next.Value != kKeepSelection)) {
    *Selection = static_cast<UINTN>(Next.Value);
  }

  return Next.Status;
}

EFI_STATUS EFIAPI
SelectFromMenu (CHAR16 *Title, VOID *, VOID *, MenuItem **Items, UINT16 *HotKeys, UINT8, UINT8, UINT16, UINTN *Selection, UINT8, UINT8)
{
  // Recorded before the reply, because Reply overwrites the selection that Capture stores as
  // SelectionOnEntry. The 16 slots are room for fifteen items and the closing null pointer.
  gServices.Menus.push_back (Capture (Title, nullptr, Items, HotKeys, 16, Selection));
  return Reply (gServices.MenuAnswers, { EFI_SUCCESS, 0xFFFF }, Selection, gServices.Menus.size ());
}

EFI_STATUS EFIAPI
SelectFromList (CHAR16 *Title, VOID *, MenuMessageLine **Lines, MenuItem **Items, UINT8, UINT8, UINT16, UINTN *Selection, UINT8, UINT8)
{
  // Fifteen slots hold the fourteen languages and the closing null pointer. The list takes no hot
  // keys, so Capture gets none.
  gServices.Lists.push_back (Capture (Title, Lines, Items, nullptr, 15, Selection));
  return Reply (gServices.ListAnswers, { EFI_ABORTED, 0 }, Selection, gServices.Lists.size ());
}

// Fills the members that must stay unused. A call fails the running test but returns normally, so
// the application can still finish.
EFI_STATUS EFIAPI
NotCalled (VOID)
{
  ADD_FAILURE () << "a member the startup menu never calls was called";
  return EFI_UNSUPPORTED;
}

// The members are initialized by position, so the order has to follow the protocol's declaration.
QZ_MENU_PRESENTATION_PROTOCOL  gMenu = {
  NotCalled, NotCalled, NotCalled, SelectFromList, nullptr,
  NotCalled, NotCalled, NotCalled, NotCalled, SelectFromMenu
};

// Both scripted functions add to Events as well as counting, so a test can check whether a
// password was asked for before an application started or the mode changed.
QZ_PASSWORD_CHECK_PROTOCOL  gPassword = {
  []() EFIAPI -> EFI_STATUS { ++gServices.CheckAccessCalls; gServices.Events.push_back ("check"); return gServices.CheckAccessAnswer; },
  NotCalled, NotCalled, NotCalled, NotCalled,
  []() EFIAPI -> EFI_STATUS { ++gServices.PromptCalls; gServices.Events.push_back ("prompt"); return gServices.PromptAnswer; },
};

QZ_LANGUAGE_SELECT_PROTOCOL  gLanguage = {
  [](UINT8 *Index) EFIAPI -> EFI_STATUS { *Index = gServices.CurrentLanguage; return EFI_SUCCESS; },
  [](UINT8 Index, BOOLEAN Keyboard) EFIAPI -> EFI_STATUS {
    // Noted before the outcome is decided, so refused changes are recorded too.
    gServices.SetLanguageCalls.emplace_back (Index, Keyboard);
    // A scripted failure leaves both the current language and PlatformLang as they were. The index
    // check keeps the table lookup within its fourteen codes.
    if ((gServices.SetLanguageAnswer == EFI_SUCCESS) && (Index < QZ_LANGUAGE_SELECT_COUNT)) {
      gServices.CurrentLanguage = Index;
      const char  *Code = kLanguageCodes[Index];
      Emu::PutVariable (u"PlatformLang", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (Code, Code + std::strlen (Code) + 1));
    }

    return gServices.SetLanguageAnswer;
  },
};

// Set by InstallStringIndex and read by gStringIndex on each lookup. Null means that no index
// package is installed.
EFI_HII_HANDLE  gIndexHandle = nullptr;

QZ_SETUP_STRING_INDEX_PROTOCOL  gStringIndex = {
  [](UINT32 Index, EFI_HII_HANDLE *Handle, EFI_STRING_ID *Id) EFIAPI -> EFI_STATUS {
    EXPECT_LT (Index, 109u) << "index entries from 109 on are refused without asking";
    // Entry 84 maps to string 2 and entry 98 to string 16. String 1 of a package is the language's
    // own name, so the texts of kIndexTextsEnglish begin at 2.
    if ((Index < 84) || (Index > 98)) {
      return EFI_NOT_FOUND;
    }

    *Handle = gIndexHandle;
    *Id     = static_cast<EFI_STRING_ID>(Index - 84 + 2);
    return EFI_SUCCESS;
  },
};

/// Graphics output with modes 1024x768 and 1280x1024.
struct Graphics {
  EFI_GRAPHICS_OUTPUT_PROTOCOL          Protocol;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE     Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  Info;
} gGraphics;

EFI_STATUS EFIAPI
QueryMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode, UINTN *Size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info)
{
  // Accepts modes 0 and 1, in step with the MaxMode of 2 set in SetUp.
  if (Mode > 1) {
    return EFI_UNSUPPORTED;
  }

  // Each query hands out a new pool buffer, because under the UEFI contract the caller frees it. A
  // pointer to a static record could not be freed.
  auto  *Copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(AllocateZeroPool (sizeof (**Info)));
  Copy->HorizontalResolution = (Mode == kMode1024x768) ? 1024 : 1280;
  Copy->VerticalResolution   = (Mode == kMode1024x768) ? 768 : 1024;
  *Size = sizeof (*Copy);
  *Info = Copy;
  return EFI_SUCCESS;
}

// Records the request and nothing else: the mode data in gGraphics stays as SetUp left it, even
// after a switch.
EFI_STATUS EFIAPI
SetMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode)
{
  gServices.SetModes.push_back (Mode);
  gServices.Events.push_back ("mode " + std::to_string (Mode));
  return EFI_SUCCESS;
}

// An entry's function takes no arguments, so its position is fixed as a template parameter.
// Position 2 counts in EntryInvokes[2] and logs "invoke F6".
template <UINTN Position>
VOID EFIAPI
InvokeEntry (VOID)
{
  ++gServices.EntryInvokes[Position];
  gServices.Events.push_back ("invoke F" + std::to_string (Position + 4));
}

constexpr QZ_LAUNCH_MENU_INVOKE  kInvokes[5] = { InvokeEntry<0>, InvokeEntry<1>, InvokeEntry<2>, InvokeEntry<3>, InvokeEntry<4> };

// The installed interfaces point into this array, so the records outlive the application's run and
// a test can alter one after installing it.
LaunchMenuEntry  gEntries[5];

struct App {
  const EFI_GUID  *File;
  const char      *Name;
};

// One table serves three places: ReadSection offers these files, SetUp registers their images, and
// Starts recognizes them by GUID. An application added here is known to all three.
const App  kApps[] = {
  { &gQzSetupApplicationGuid,       "setup"       },
  { &gQzDiagnosticsApplicationGuid, "diagnostics" },
  { &gQzOptionRomManagerGuid,       "option-roms" },
  { &gQzBootMenuApplicationGuid,    "boot-menu"   },
  { &gQzBiosUpdateApplicationGuid,  "bios-update" },
};

/// The firmware volume the application was loaded from: it holds the
/// utility applications (one PE32 section each).
EFI_STATUS EFIAPI
ReadSection (
  CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *Name, EFI_SECTION_TYPE, UINTN Instance,
  VOID **Buffer, UINTN *Size, UINT32 *Authentication)
{
  for (const App &Each : kApps) {
    // Each file has a single section, so asking for instance 1 or higher gives EFI_NOT_FOUND.
    if (Emu::SameGuid (*Each.File, *Name) && (Instance == 0)) {
      *Size = 16;
      // A null buffer asks for an allocation, which the caller then owns; a buffer passed in is
      // left unwritten. The content does not matter, as a start runs the function registered in
      // SetUp.
      if (*Buffer == nullptr) {
        *Buffer = AllocateZeroPool (*Size);
      }

      *Authentication = 0;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

EFI_FIRMWARE_VOLUME2_PROTOCOL  gVolume;

// Runs when an interface with the registered GUID is installed, not through a direct call by the
// application.
VOID EFIAPI
CountBootMenuNotification (EFI_EVENT, VOID *)
{
  ++gServices.BootMenuNotifications;
  gServices.Events.push_back ("notify");
}

std::string
Upper (std::string Text)
{
  for (char &C : Text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    C = static_cast<char>(std::toupper (static_cast<unsigned char>(C)));
  }

  return Text;
}

} // namespace

void
LaunchMenuTest::SetUp ()
{
  // Puts queues, counts and the current language back to their defaults. Anything a test scripts
  // must therefore be set after SetUp.
  gServices = {};
  Emu::PlatformTest::SetUp ();

  EFI_HANDLE  Volume = Emu::AddDevicePathHandle (u"Fv(895A25E3-E2CC-4B1C-B6AC-DFECA09D9799)");
  gVolume             = {};
  gVolume.ReadSection = ReadSection;
  Emu::InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &gVolume, Volume);
  // Makes the module appear to have been loaded from this volume, so a file lookup through its own
  // device handle reaches ReadSection.
  Emu::ModuleLoadedImage ()->DeviceHandle = Volume;
  for (const App &Each : kApps) {
    std::string  Name = Each.Name;
    // The name is captured by value, since the function runs long after this loop iteration has
    // ended.
    Emu::RegisterFvFileImage (*Each.File, [Name](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
      gServices.Events.push_back ("start " + Name);
      return EFI_SUCCESS;
    });
  }

  gGraphics                    = {};
  gGraphics.Mode.MaxMode       = 2;
  // The structure points into itself, so the links are made again after the reset. Info stays
  // zeroed; the two resolutions are available through QueryMode alone.
  gGraphics.Mode.Info          = &gGraphics.Info;
  gGraphics.Protocol.QueryMode = QueryMode;
  gGraphics.Protocol.SetMode   = SetMode;
  gGraphics.Protocol.Mode      = &gGraphics.Mode;
  Emu::InstallProtocol (gEfiGraphicsOutputProtocolGuid, &gGraphics.Protocol, Emu::SystemTable ()->ConsoleOutHandle);

  EFI_EVENT  Event        = nullptr;
  VOID       *Registration = nullptr;
  ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountBootMenuNotification, nullptr, &Event), EFI_SUCCESS);
  // Registered before the application runs, because a later registration would not signal an
  // installation that had already happened.
  ASSERT_EQ (gBS->RegisterProtocolNotify (&gQzBootMenuEntryNotifyGuid, Event, &Registration), EFI_SUCCESS);
  SetPlatformLanguage ("en-US");
  Emu::KeepAllocations ();
}

void
LaunchMenuTest::TearDown ()
{
  // Clearing the handle matters: the next test may install no string index, and its TearDown would
  // then remove a stale handle.
  if (gIndexHandle != nullptr) {
    HiiRemovePackages (gIndexHandle);
    gIndexHandle = nullptr;
  }

  for (const EFI_GUID &Packages : kEntryPackages) {
    // The lookup returns a pool array, which the PoolPtr frees, or null if this position was not
    // used. Only the first handle is removed, as InstallEntry adds one package list for a
    // position.
    Cxx::PoolPtr<EFI_HII_HANDLE>  Handles{ HiiGetHiiHandles (&Packages) };
    if (Handles) {
      HiiRemovePackages (Handles.Get ()[0]);
    }
  }

  Emu::PlatformTest::TearDown ();
}

void
LaunchMenuTest::InstallMenuAndPassword ()
{
  Emu::InstallProtocol (gQzMenuPresentationProtocolGuid, &gMenu);
  Emu::InstallProtocol (gQzPasswordCheckProtocolGuid, &gPassword);
}

void
LaunchMenuTest::InstallLanguageSelect ()
{
  Emu::InstallProtocol (gQzLanguageSelectProtocolGuid, &gLanguage);
}

void
LaunchMenuTest::InstallStringIndex ()
{
  std::vector<std::u16string>  German = kIndexTextsEnglish;
  // Only the title differs between the two packages, because each language is named in its own
  // words in both.
  German[0] = u"Sprache auswählen";
  Bytes  English = Emu::HiiStringPackage ("en-US", u"English", kIndexTextsEnglish);
  Bytes  Deutsch = Emu::HiiStringPackage ("de-DE", u"Deutsch", German);
  gIndexHandle = HiiAddPackages (&kIndexPackages, nullptr, English.data (), Deutsch.data (), nullptr);
  ASSERT_NE (gIndexHandle, nullptr);
  Emu::InstallProtocol (gQzSetupStringIndexProtocolGuid, &gStringIndex);
}

// Position must be 0 to 4, for F4 to F8, because it indexes the GUID, function and record tables
// alike.
void
LaunchMenuTest::InstallEntry (UINTN Position, const std::u16string &Text, UINT8 LeaveMenu, bool WithInvoke)
{
  Bytes  Package = Emu::HiiStringPackage ("en-US", u"English", { Text });
  ASSERT_NE (HiiAddPackages (&kEntryPackages[Position], nullptr, Package.data (), nullptr), nullptr);
  gEntries[Position]                 = {};
  // The package's only text has ID 2, after the language name in string 1.
  gEntries[Position].StringId        = 2;
  gEntries[Position].PackageListGuid = &kEntryPackages[Position];
  gEntries[Position].Invoke          = WithInvoke ? kInvokes[Position] : nullptr;
  gEntries[Position].LeaveMenu       = LeaveMenu;
  Emu::InstallProtocol (*kEntryKeys[Position], &gEntries[Position]);
}

void
LaunchMenuTest::EnableNetworkBoot ()
{
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, { 1, 0, 0, 0, 1, 1 });
  Bytes  Path = Emu::DevicePathBytes (Emu::DevicePathFromText (u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)"));
  // A load option starts with four attribute bytes, here 1 for active, and the path length with
  // its low byte first: a path of 300 bytes would give 0x2C, 0x01. The description follows, and
  // then the path.
  Bytes  Option = { 1, 0, 0, 0, static_cast<UINT8>(Path.size ()), static_cast<UINT8>(Path.size () >> 8) };
  Bytes  Description = Emu::U16Bytes (u"UEFI PXEv4");
  Option.insert (Option.end (), Description.begin (), Description.end ());
  Option.insert (Option.end (), Path.begin (), Path.end ());
  Emu::PutVariable (u"Boot0001", gEfiGlobalVariableGuid, Emu::kNvBsRt, Option);
  // BootOrder is a list of 16-bit numbers, low byte first, so these two bytes name Boot0001.
  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, { 1, 0 });
}

// Offset must be below 15. Each call writes the whole variable anew, so flags do not add up: after
// a second call just its own byte is set.
void
LaunchMenuTest::SetSecurityFlag (UINTN Offset, UINT32 Attributes)
{
  Bytes  Options (15, 0);
  Options[Offset] = 1;
  Emu::PutVariable (u"QZ_SecurityOptions", gQzPlatformVariableGuid, Attributes, Options);
}

void
LaunchMenuTest::SetPlatformLanguage (const char *Language)
{
  Emu::PutVariable (u"PlatformLang", gEfiGlobalVariableGuid, Emu::kNvBsRt, Bytes (Language, Language + std::strlen (Language) + 1));
}

EFI_STATUS
LaunchMenuTest::RunApp (const Bytes &LoadOptions)
{
  // Empty options leave the image's load options as they are; they are not cleared.
  if (!LoadOptions.empty ()) {
    Emu::SetModuleLoadOptions (LoadOptions);
  }

  return Emu::StartModuleImage (LaunchMenuAppEntry);
}

std::vector<Start>
LaunchMenuTest::Starts () const
{
  std::vector<Start>  Result;

  for (const Emu::ImageStart &Each : Emu::ImageStarts ()) {
    for (const App &Known : kApps) {
      // Both sides are put in upper case, so the match does not depend on how the path text writes
      // the GUID. Images outside kApps are left out, and the order of starts is kept.
      if (Upper (Emu::Utf8 (Each.FilePath)).find ("FVFILE(" + Upper (Emu::GuidText (*Known.File))) != std::string::npos) {
        Result.push_back ({ Known.Name, Each.LoadOptions });
      }
    }
  }

  return Result;
}

std::u16string
LaunchMenuTest::ConsoleText ()
{
  return Emu::ConsoleOutput ();
}

} // namespace LaunchMenuTests
