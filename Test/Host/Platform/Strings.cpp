/** @file
  String, GUID and device path conversions for tests.
**/
#include "PlatformState.h"

extern "C" {
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <cstdio>
#include <cstring>

namespace Emu {

using namespace Detail;

// Converts between the forms tests write (UTF-16 strings, GUIDs, device path text) and the binary
// layouts UEFI uses, and builds an HII string package from plain strings. Most results are
// returned by value, so the caller has nothing to free. The exception is DevicePathFromText, whose
// pointer refers to a buffer kept in the shared test state. Both text conversions of device paths
// go through EDK II's DevicePathLib, and the pool memory it returns is freed before they return.
Bytes
HiiStringPackage (const char *Language, const std::u16string &LanguageName, const std::vector<std::u16string> &Texts)
{
  Bytes  Blocks;
  auto   AddString = [&Blocks](const std::u16string &Text) {
    // A UCS-2 string block is one type byte, the characters low byte first, and a two-byte
    // terminator.
    Blocks.push_back (EFI_HII_SIBT_STRING_UCS2);
    for (char16_t C : Text) {
      Blocks.push_back (static_cast<UINT8>(C & 0xFF));
      Blocks.push_back (static_cast<UINT8>(C >> 8));
    }

    Blocks.push_back (0);
    Blocks.push_back (0);
  };
  // String IDs follow block order from 1, so the language name must come first: the header's
  // LanguageName refers to ID 1, and Texts[0] becomes ID 2.
  AddString (LanguageName);
  for (const std::u16string &Text : Texts) {
    AddString (Text);
  }

  Blocks.push_back (EFI_HII_SIBT_END);
  // The header structure already holds one character of Language, hence the minus one; "en-US"
  // adds five bytes to the structure size, its NUL included.
  std::size_t  HeaderSize = sizeof (EFI_HII_STRING_PACKAGE_HDR) - 1 + std::strlen (Language) + 1;
  Bytes        Package (sizeof (UINT32) + HeaderSize, 0);
  auto         *Header = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(Package.data () + sizeof (UINT32));
  Header->Header.Type      = EFI_HII_PACKAGE_STRINGS;
  Header->Header.Length    = static_cast<UINT32>(HeaderSize + Blocks.size ());
  Header->HdrSize          = static_cast<UINT32>(HeaderSize);
  Header->StringInfoOffset = static_cast<UINT32>(HeaderSize);
  Header->LanguageName     = 1;
  std::memcpy (Header->Language, Language, std::strlen (Language) + 1);
  Package.insert (Package.end (), Blocks.begin (), Blocks.end ());
  // The leading length counts its own four bytes: a 100-byte package is stored with 104 in front.
  auto  ArrayLength = static_cast<UINT32>(Package.size ());
  std::memcpy (Package.data (), &ArrayLength, sizeof (ArrayLength));
  return Package;
}

// A null pointer gives an empty string, the same as an empty text.
std::u16string
U16 (const CHAR16 *Text)
{
  std::u16string Out;
  if (Text != nullptr) {
    for (; *Text != 0; ++Text) {
      Out.push_back (static_cast<char16_t>(*Text));
    }
  }
  return Out;
}

// The bound is tested before the character is read, so Text[MaxChars] is not touched and the text
// needs no terminator within MaxChars.
std::u16string
U16 (const CHAR16 *Text, std::size_t MaxChars)
{
  std::u16string Out;
  if (Text != nullptr) {
    for (std::size_t I = 0; I < MaxChars && Text[I] != 0; ++I) {
      Out.push_back (static_cast<char16_t>(Text[I]));
    }
  }
  return Out;
}

// Each 16-bit unit is encoded on its own in one, two or three bytes: 0x41 stays 41, 0xE9 becomes
// C3 A9 and 0x20AC becomes E2 82 AC.
std::string
Utf8 (const std::u16string &Text)
{
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out.push_back (static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back (static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back (static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back (static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back (static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back (static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

// The vector starts zeroed with room for one more character, which leaves the terminator: u"AB"
// gives 41 00 42 00 00 00.
Bytes
U16Bytes (const std::u16string &Text)
{
  Bytes Out ((Text.size () + 1) * 2, 0);
  std::memcpy (Out.data (), Text.data (), Text.size () * 2);
  return Out;
}

std::u16string
DevicePathText (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == nullptr) {
    return u"";
  }
  // EDK II's text form of a USB WWID node reads past it when the node is
  // shorter than its fixed part (a wrapped length) or its serial number
  // has no terminating NUL (one character more is copied): such a path
  // (one a stored option may hold) is shown as its bytes.
  std::size_t Size = 0;
  // A length below the four-byte node header ends the walk, because stepping by it might not move
  // forward.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; DevicePathNodeLength (Node) >= END_DEVICE_PATH_LENGTH; Node = NextDevicePathNode (Node)) {
    Size += DevicePathNodeLength (Node);
    // The fixed part is 10 bytes, so a node needs at least 12 to hold a terminator. This length
    // test comes first so that the subtraction after it cannot wrap.
    if ((DevicePathType (Node) == MESSAGING_DEVICE_PATH) && (DevicePathSubType (Node) == MSG_USB_WWID_DP) &&
        ((DevicePathNodeLength (Node) < sizeof (USB_WWID_DEVICE_PATH) + 2) ||
         ((DevicePathNodeLength (Node) - sizeof (USB_WWID_DEVICE_PATH)) % 2 != 0) ||
         (ReadUnaligned16 (reinterpret_cast<const UINT16 *>(reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength (Node) - 2)) != 0))) {
      // The hex dump covers the whole path, so the nodes after the malformed one are measured too;
      // the loop stops before the end node, whose size is added below.
      for (Node = NextDevicePathNode (Node); !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
        Size += DevicePathNodeLength (Node);
      }
      Size += END_DEVICE_PATH_LENGTH;
      std::u16string Out = u"Malformed(";
      for (std::size_t At = 0; At < Size; ++At) {
        static constexpr char16_t Hex[] = u"0123456789ABCDEF";
        UINT8 Byte = reinterpret_cast<const UINT8 *>(Path)[At];
        Out += Hex[Byte >> 4];
        Out += Hex[Byte & 15];
      }
      return Out + u")";
    }
    if (IsDevicePathEnd (Node)) {
      break;
    }
  }
  PlatformAllocations Own;
  CHAR16 *Text = ConvertDevicePathToText (Path, FALSE, FALSE);
  std::u16string Out = U16 (Text);
  if (Text != nullptr) {
    FreePool (Text);
  }
  return Out;
}

// The path is copied out of the library's pool memory into a buffer owned by the test state, so
// the caller must not free it. Text that does not parse fails the test and returns null.
EFI_DEVICE_PATH_PROTOCOL *
DevicePathFromText (const std::u16string &Text)
{
  PlatformAllocations Own;
  std::vector<CHAR16> Buffer (Text.begin (), Text.end ());
  Buffer.push_back (0);
  EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath (Buffer.data ());
  if (Path == nullptr) {
    ADD_FAILURE () << "not a device path: " << Utf8 (Text);
    return nullptr;
  }
  std::size_t Size = DevicePathSize (Path);
  auto        Copy = std::make_unique<UINT8[]>(Size);
  std::memcpy (Copy.get (), Path, Size);
  FreePool (Path);
  auto *Result = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.get ());
  // Moving the owner does not move the heap block, so Result stays valid.
  S ().OwnedBuffers.push_back (std::move (Copy));
  return Result;
}

Bytes
DevicePathBytes (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  const auto *Raw = reinterpret_cast<const UINT8 *>(Path);
  return Bytes (Raw, Raw + DevicePathSize (Path));
}

std::string
GuidText (const EFI_GUID &Guid)
{
  // The text takes 36 characters and a NUL.
  char Text[40];
  std::snprintf (Text, sizeof (Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                 Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                 Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// A bytewise compare is enough because the 16 bytes of an EFI_GUID contain no padding.
bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

} // namespace Emu
