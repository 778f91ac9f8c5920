/** @file
  Fixture of the boot option refresh tests.
**/
#include "RefreshFixture.h"

#include <cstring>

extern "C" {
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PciIo.h>
#include <Protocol/SimpleFileSystem.h>
}

namespace RefreshTest {

// Sets up the platform the boot option refresh tests run on and reads back what a refresh stored.
// One part converts boot options between structures and bytes, so tests can plant Boot variables
// and the boot order and later compare them as values. The other part builds a network device from
// a PCI function, a driver handle and a child load-file handle, tied together by protocol open
// records. Controller name queries through either name protocol land in one shared log, which is
// emptied whenever a network device is added.
Bytes
AutoTag ()
{
  // {8108AC4E-9F11-4D59-850E-E21A522C59B2} in memory order.
  return { 0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D, 0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2 };
}

namespace {

// Appends the least significant byte first, so 0x515A5349 is stored as 49 53 5A 51.
void
Put32 (Bytes &Out, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back (static_cast<UINT8>(Value >> Shift));
  }
}

// Reads what Put32 writes. The caller must make sure that At + 3 lies inside In; Decode does so
// with its size checks. Each byte is widened to UINT32 before its shift so that a top byte of 0x80
// or more does not run into the sign bit of an int.
UINT32
Get32 (const Bytes &In, std::size_t At)
{
  return static_cast<UINT32>(In[At]) | (static_cast<UINT32>(In[At + 1]) << 8) | (static_cast<UINT32>(In[At + 2]) << 16) |
         (static_cast<UINT32>(In[At + 3]) << 24);
}

// Works from the highest digit down, which keeps leading zeros: Hex (0x1A, 4) gives "001A". Bits
// above the requested digits are dropped.
std::u16string
Hex (UINT32 Value, int Digits)
{
  std::u16string  Text;
  for (int Digit = Digits - 1; Digit >= 0; --Digit) {
    Text.push_back (u"0123456789ABCDEF"[(Value >> (Digit * 4)) & 0xF]);
  }

  return Text;
}

// -- The network device's protocols

EFI_STATUS
EFIAPI
LoadNothing (
  IN EFI_LOAD_FILE_PROTOCOL    *This,
  IN EFI_DEVICE_PATH_PROTOCOL  *FilePath,
  IN BOOLEAN                   BootPolicy,
  IN OUT UINTN                 *BufferSize,
  IN VOID                      *Buffer OPTIONAL
  )
{
  return EFI_NOT_FOUND;
}

constinit EFI_LOAD_FILE_PROTOCOL  mLoadFile = { LoadNothing };

std::vector<NameCall>  mNameCalls;
// GetNetworkName hands out a pointer into this string, not a copy, so the text has to stay
// unchanged while a caller may still use the name.
std::u16string         mControllerName = u"Gigabit Network Connection";

EFI_STATUS
EFIAPI
GetNoDriverName (
  IN  EFI_COMPONENT_NAME2_PROTOCOL  *This,
  IN  CHAR8                         *Language,
  OUT CHAR16                        **DriverName
  )
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
GetNetworkName (
  IN  EFI_COMPONENT_NAME2_PROTOCOL  *This,
  IN  EFI_HANDLE                    Controller,
  IN  EFI_HANDLE                    Child OPTIONAL,
  IN  CHAR8                         *Language,
  OUT CHAR16                        **Name
  )
{
  // The log keeps the Language pointer itself, not the text. A test can therefore compare it with
  // NetworkDevice::Languages by address.
  mNameCalls.push_back ({ Controller, Child, Language });
  *Name = reinterpret_cast<CHAR16 *>(mControllerName.data ());
  return EFI_SUCCESS;
}

/// The same answers through the older protocol, whose functions take it.
EFI_STATUS
EFIAPI
GetNoDriverName1 (
  IN  EFI_COMPONENT_NAME_PROTOCOL  *This,
  IN  CHAR8                        *Language,
  OUT CHAR16                       **DriverName
  )
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
GetNetworkName1 (
  IN  EFI_COMPONENT_NAME_PROTOCOL  *This,
  IN  EFI_HANDLE                   Controller,
  IN  EFI_HANDLE                   Child OPTIONAL,
  IN  CHAR8                        *Language,
  OUT CHAR16                       **Name
  )
{
  // This can be null because GetNetworkName does not read it. Forwarding puts queries through both
  // protocols into the same log.
  return GetNetworkName (nullptr, Controller, Child, Language, Name);
}

CHAR8  mLanguages[]  = "en";
CHAR8  mLanguages1[] = "eng";
constinit EFI_COMPONENT_NAME2_PROTOCOL  mComponentName  = { GetNoDriverName, GetNetworkName, mLanguages };
/// The same driver answering through the older protocol (ISO 639-2 codes).
constinit EFI_COMPONENT_NAME_PROTOCOL   mComponentName1 = { GetNoDriverName1, GetNetworkName1, mLanguages1 };

} // namespace

const std::vector<NameCall> &
NameCalls ()
{
  return mNameCalls;
}

// Writes the fields in the order Decode reads them: attributes, 16-bit path length, description,
// path, optional data. The length field holds two bytes, low byte first, so a path of 0x0123 bytes
// is stored as 23 01. The description's terminator is not added here and has to come from
// U16Bytes.
Bytes
Encode (const StoredOption &Option)
{
  Bytes  Out;
  Put32 (Out, Option.Attributes);
  Out.push_back (static_cast<UINT8>(Option.FilePath.size ()));
  Out.push_back (static_cast<UINT8>(Option.FilePath.size () >> 8));
  Bytes  Description = Emu::U16Bytes (Option.Description);
  Out.insert (Out.end (), Description.begin (), Description.end ());
  Out.insert (Out.end (), Option.FilePath.begin (), Option.FilePath.end ());
  Out.insert (Out.end (), Option.OptionalData.begin (), Option.OptionalData.end ());
  // The signature goes last, after the flags, because Decode recognizes the trailer from the end
  // of the data.
  if (Option.VendorFlags) {
    Put32 (Out, *Option.VendorFlags);
    Out.insert (Out.end (), { 0x49, 0x53, 0x5A, 0x51 });
  }

  return Out;
}

std::optional<StoredOption>
Decode (const Bytes &Data)
{
  // Eight bytes are the smallest option: four of attributes, two of path length and the two-byte
  // terminator of an empty description.
  if (Data.size () < 8) {
    return std::nullopt;
  }

  StoredOption  Option;
  Option.Attributes = Get32 (Data, 0);
  std::size_t  PathSize = Data[4] | (Data[5] << 8);
  std::size_t  At       = 6;
  for (;; At += 2) {
    // A character needs two bytes. Running out before a terminator means the data is not a valid
    // option.
    if (At + 1 >= Data.size ()) {
      return std::nullopt;
    }

    char16_t  Char = static_cast<char16_t>(Data[At] | (Data[At + 1] << 8));
    if (Char == 0) {
      // Steps over the terminator, so At is now the start of the file path.
      At += 2;
      break;
    }

    Option.Description.push_back (Char);
  }

  // A path that ends exactly at the end of the data is accepted and leaves the optional data
  // empty.
  if (At + PathSize > Data.size ()) {
    return std::nullopt;
  }

  Option.FilePath.assign (Data.begin () + At, Data.begin () + At + PathSize);
  Option.OptionalData.assign (Data.begin () + At + PathSize, Data.end ());
  std::size_t  Size = Option.OptionalData.size ();
  // With 24 bytes of optional data, the signature is read at 20 and the flags at 16, and the data
  // is cut to the first 16 bytes. Without the signature all bytes stay optional data and
  // VendorFlags stays empty.
  if ((Size >= 8) && (Get32 (Option.OptionalData, Size - 4) == 0x515A5349)) {
    Option.VendorFlags = Get32 (Option.OptionalData, Size - 8);
    Option.OptionalData.resize (Size - 8);
  }

  return Option;
}

std::u16string
BootName (UINT16 Number)
{
  return u"Boot" + Hex (Number, 4);
}

// Eight digits instead of four keep this name apart from BootName: 0x1A gives "Boot0000001A" here
// and "Boot001A" there.
std::u16string
ParkedName (UINT16 Number)
{
  return u"Boot" + Hex (Number, 8);
}

std::vector<UINT16>
BootOrder ()
{
  std::vector<UINT16>   Numbers;
  std::optional<Bytes>  Data = Emu::FindVariable (u"BootOrder", gEfiGlobalVariableGuid);
  // A missing variable gives an empty list, just as an empty one does. An odd last byte is
  // ignored.
  for (std::size_t At = 0; Data && (At + 1 < Data->size ()); At += 2) {
    Numbers.push_back (static_cast<UINT16>((*Data)[At] | ((*Data)[At + 1] << 8)));
  }

  return Numbers;
}

void
PutBootOrder (const std::vector<UINT16> &Numbers)
{
  Bytes  Data;
  for (UINT16 Number : Numbers) {
    Data.push_back (static_cast<UINT8>(Number));
    Data.push_back (static_cast<UINT8>(Number >> 8));
  }

  Emu::PutVariable (u"BootOrder", gEfiGlobalVariableGuid, Emu::kNvBsRt, Data);
}

// Empty both when the variable is missing and when its bytes do not decode.
std::optional<StoredOption>
Boot (UINT16 Number)
{
  std::optional<Bytes>  Data = Emu::FindVariable (BootName (Number), gEfiGlobalVariableGuid);
  return Data ? Decode (*Data) : std::nullopt;
}

void
PutBoot (UINT16 Number, const StoredOption &Option)
{
  Emu::PutVariable (BootName (Number), gEfiGlobalVariableGuid, Emu::kNvBsRt, Encode (Option));
}

std::vector<std::u16string>
WrittenNames ()
{
  std::vector<std::u16string>  Names;
  for (const auto &Write : Emu::VariableWrites ()) {
    Names.push_back (Write.Name);
  }

  return Names;
}

void
Refresh::SetUp ()
{
  BootDevicesTest::BootDevices::SetUp ();
  PutNetworkBoot (1);
}

void
Refresh::InstallMarker ()
{
  // The marker has no interface; its presence alone carries the request.
  Emu::InstallProtocol (gQzFullBootRequestMarkerGuid, nullptr);
}

Emu::Devices::BlockDevice &
Refresh::Stick ()
{
  return Disk (kStickPath, "stick-x64-app.img", true);
}

Emu::Devices::BlockDevice &
Refresh::InternalDisk ()
{
  return Disk (kDiskPath, "gpt-disk.img", false);
}

namespace {

EFI_STATUS
EFIAPI
OpenNoVolume (
  IN  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *This,
  OUT EFI_FILE_PROTOCOL                **Root
  )
{
  return EFI_UNSUPPORTED;
}

constinit EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  mNonBlockFileSystem = { EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenNoVolume };

} // namespace

EFI_HANDLE
Refresh::AddNonBlockFileSystem (const char16_t *Path)
{
  EFI_HANDLE  Handle = Emu::AddDevicePathHandle (Path);
  Emu::InstallProtocol (gEfiSimpleFileSystemProtocolGuid, &mNonBlockFileSystem, Handle);
  return Handle;
}

void
Refresh::PublishReservedDescriptions (const std::vector<std::u16string> &Names)
{
  // The published record points into these members, so the names are copied first and the pointers
  // are collected from the copies. They stay valid only while mNames is unchanged and the fixture
  // lives.
  mNames = Names;
  mNamePointers.clear ();
  for (auto &Name : mNames) {
    mNamePointers.push_back (reinterpret_cast<CHAR16 *>(Name.data ()));
  }

  mReserved.Descriptions   = mNamePointers.data ();
  mReserved.Count          = mNamePointers.size ();
  mHook.ReservedDescriptions = &mReserved;
  Emu::InstallProtocol (gQzPlatformBootManagerHookProtocolGuid, &mHook);
}

NetworkDevice
Refresh::AddNetworkDevice (NetworkNaming Naming)
{
  mNameCalls.clear ();
  NetworkDevice  Device;
  Device.Pci = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x19,0x0)", 0x02, 0x00, 0x00).Handle;
  switch (Naming) {
    case NetworkNaming::ComponentName2:
      Device.Languages = mLanguages;
      Device.Driver    = Emu::InstallProtocol (gEfiComponentName2ProtocolGuid, &mComponentName);
      break;
    case NetworkNaming::ComponentName:
      Device.Languages = mLanguages1;
      Device.Driver    = Emu::InstallProtocol (gEfiComponentNameProtocolGuid, &mComponentName1);
      break;
    // Even a driver without a name protocol needs a handle, because it is the agent in the open
    // calls below.
    case NetworkNaming::None:
      Device.Driver = Emu::AddDevicePathHandle (u"VenHw(0C1A2B3D-4E5F-4061-8293-A4B5C6D7E8F9)");
      break;
  }

  Device.Network   = Emu::AddDevicePathHandle (u"PciRoot(0x0)/Pci(0x19,0x0)/MAC(001122334455,0x1)/IPv4(0.0.0.0)");
  Emu::InstallProtocol (gEfiLoadFileProtocolGuid, &mLoadFile, Device.Network);
  VOID  *Interface = nullptr;
  // The first open records the driver as the manager of the PCI function, the second records the
  // network handle as its child. These records are what links the three handles, so the driver can
  // be found from the controller.
  EXPECT_EQ (gBS->OpenProtocol (Device.Pci, &gEfiPciIoProtocolGuid, &Interface, Device.Driver, Device.Pci, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  EXPECT_EQ (gBS->OpenProtocol (Device.Pci, &gEfiPciIoProtocolGuid, &Interface, Device.Driver, Device.Network, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
             EFI_SUCCESS);
  return Device;
}

void
Refresh::PutNetworkBoot (UINT8 NetworkBoot)
{
  Emu::PutVariable (u"QZ_BootOptions", gQzPlatformVariableGuid, Emu::kNvBsRt, { NetworkBoot, 0, 0, 0, 1, 1 });
}

} // namespace RefreshTest
