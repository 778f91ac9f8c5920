/** @file
  The boot attempt's location of the image a stored USB short-form path
  names (LocateBootImage with a USB class 3/15 or WWID 3/16 node: every
  matching USB device tried in turn with the nodes after the short-form
  node, the host controllers connected when a short form starting at the
  node finds nothing), over emulated USB devices with media. Input mapping,
  front to back:
    a byte        bits 0-1: the number of USB devices less one (1..4);
                  bits 2-5: device n (bit 2 + n) appears only once its host
                  controller, the xHCI function PciRoot(0x0)/Pci(0x14,0x0),
                  is connected (its driver then adds it);
    each device   as the UsbShortForm harness reads one (the 18-byte device
                  descriptor, the 9-byte interface descriptor, a byte whose
                  bits 0-1 give the number of 16-bit language ids, string
                  descriptors 1..3 each a 16-bit length and its raw bytes),
                  then its medium: a byte R, the number of block records
                  (0: the device has no block I/O), each a 16-bit block
                  number (modulo 1024) and 512 bytes, on an otherwise zero
                  removable medium of 1024 blocks (512 KiB, as the suites'
                  USB sticks); device n sits at
                  PciRoot(0x0)/Pci(0x14,0x0)/USB(n,0x0);
    the rest      the option's device path (used only when it is a
                  well-formed path of its own size, as the load option
                  validation lets through, with a class or WWID node),
                  handed to LocateBootImage as the boot attempt does.
  EDK II's disk I/O, partition and FAT drivers make the file systems.

  Checks, besides no crash, leak or ASSERT: an image is located only
  through a path that starts with the whole path of a USB device with a
  medium that lies under the prefix (the part of the path before its first
  class or WWID node) and that the node stands for (its class fields, or
  its ids and serial number end); a failed search leaves no path and size
  0; a node too short for its type (starting the path) reaches no host
  controller's driver; no medium is written.
**/
#include "FuzzPlatform.h"
#include "UsbShortFormRules.h"

#include <BootDevices.h>
#include <Library/BootOptionLib.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Fuzz::Check;
using namespace UsbShortFormRules;

constexpr size_t  kBlockSize = 512;
constexpr size_t  kBlocks    = 1024;

struct Stick {
  Device      Usb;
  bool        Late = false;
  bool        HasMedium = false;
  Emu::Bytes  Medium;
  Emu::Devices::BlockDevice  *Block = nullptr;
};

std::u16string
UsbPathText (size_t Index)
{
  return u"PciRoot(0x0)/Pci(0x14,0x0)/USB(" + std::u16string (1, u'0' + Index) + u",0x0)";
}

void
AddStick (Stick &S, size_t Index)
{
  S.Usb.Handle = Emu::Devices::AddUsbDevice (UsbPathText (Index), S.Usb.Descriptor, S.Usb.Interface, S.Usb.Strings).Handle;
  if (S.HasMedium) {
    S.Block = &Emu::Devices::AddBlockDeviceOn (S.Usb.Handle, S.Medium, true, kBlockSize);
  }
}

/// Seeds: the suites' USB sticks (mkfs.vfat, mtools) as block records of
/// their non-zero blocks, behind class and WWID paths.
void
MakeSeedsOnPlatform ()
{
  const char  *Images = std::getenv ("QZ_FUZZ_DEVICE_IMAGES");
  Check (Images != nullptr, "QZ_FUZZ_DEVICE_IMAGES names no directory");
  auto  Records = [&] (const std::string &Name) {
    Emu::Bytes  Image = Emu::Devices::ReadFile (std::string (Images) + "/" + Name);
    Emu::Bytes  Out{ 0 };
    size_t      Count = 0;
    for (size_t Block = 0; (Block < kBlocks) && ((Block + 1) * kBlockSize <= Image.size ()) && (Count < 255); ++Block) {
      auto  First = Image.begin () + Block * kBlockSize;
      if (std::all_of (First, First + kBlockSize, [] (uint8_t B) { return B == 0; })) {
        continue;
      }

      Out.push_back (static_cast<uint8_t>(Block));
      Out.push_back (static_cast<uint8_t>(Block >> 8));
      Out.insert (Out.end (), First, First + kBlockSize);
      ++Count;
    }

    Out[0] = static_cast<uint8_t>(Count);
    return Out;
  };
  auto  DeviceBytes = [] (UINT16 Vendor, UINT8 InterfaceClass, const std::u16string &Serial, UINT16 Product = 0x5567) {
    EFI_USB_DEVICE_DESCRIPTOR     D{};
    D.Length = sizeof (D);
    D.DescriptorType = USB_DESC_TYPE_DEVICE;
    D.IdVendor = Vendor;
    D.IdProduct = Product;
    D.StrSerialNumber = Serial.empty () ? 0 : 3;
    EFI_USB_INTERFACE_DESCRIPTOR  I{};
    I.Length = sizeof (I);
    I.DescriptorType = USB_DESC_TYPE_INTERFACE;
    I.InterfaceClass = InterfaceClass;
    I.InterfaceSubClass = 0x06;
    I.InterfaceProtocol = 0x50;
    Emu::Bytes  Out (reinterpret_cast<uint8_t *>(&D), reinterpret_cast<uint8_t *>(&D) + sizeof (D));
    Out.insert (Out.end (), reinterpret_cast<uint8_t *>(&I), reinterpret_cast<uint8_t *>(&I) + sizeof (I));
    Out.insert (Out.end (), { 1, 0x09, 0x04 });   // one language, 0x0409
    for (UINT8 Index = 1; Index <= 3; ++Index) {
      Emu::Bytes  Text = (Index == 3) && !Serial.empty () ? Emu::Devices::StringDescriptor (Serial) : Emu::Bytes{};
      Out.push_back (static_cast<uint8_t>(Text.size ()));
      Out.push_back (static_cast<uint8_t>(Text.size () >> 8));
      Out.insert (Out.end (), Text.begin (), Text.end ());
    }

    return Out;
  };
  auto  Path = [] (const std::u16string &Text) {
    EFI_DEVICE_PATH_PROTOCOL  *P = Emu::DevicePathFromText (Text);
    return Emu::Bytes (reinterpret_cast<uint8_t *>(P), reinterpret_cast<uint8_t *>(P) + GetDevicePathSize (P));
  };
  auto  Seed = [&] (const std::string &Name, uint8_t Flags, const std::vector<Emu::Bytes> &Devices, const std::u16string &PathText) {
    Emu::Bytes  In{ Flags };
    for (const Emu::Bytes &D : Devices) {
      In.insert (In.end (), D.begin (), D.end ());
    }

    Emu::Bytes  P = Path (PathText);
    In.insert (In.end (), P.begin (), P.end ());
    Fuzz::WriteSeed (Name, In);
  };
  auto  With = [] (Emu::Bytes Device, const Emu::Bytes &Medium) {
    Device.insert (Device.end (), Medium.begin (), Medium.end ());
    return Device;
  };

  Emu::Bytes  App   = Records ("stick-x64-app.img");
  Emu::Bytes  Empty = Records ("stick-empty.img");
  // A keyboard-class device, an empty stick, a stick with the default boot file.
  Seed ("class-wildcard", 2,
        { With (DeviceBytes (0x046D, 0x03, u""), App), With (DeviceBytes (0x0781, 0x08, u""), Empty),
          With (DeviceBytes (0x0781, 0x08, u""), App) },
        u"UsbClass(0xFFFF,0xFFFF,0x8,0xFF,0xFF)");
  // The stick appears only once the host controller is connected.
  Seed ("class-behind-host", 0 | (1 << 2), { With (DeviceBytes (0x0781, 0x08, u""), App) }, u"UsbClass(0x781,0x5567,0x8,0x6,0x50)");
  Seed ("class-with-prefix", 1,
        { With (DeviceBytes (0x0781, 0x08, u""), Empty), With (DeviceBytes (0x0781, 0x08, u""), App) },
        u"PciRoot(0x0)/Pci(0x14,0x0)/UsbClass(0xFFFF,0xFFFF,0xFF,0xFF,0xFF)");
  // The first stick holds a file but is of another product: only the second may be booted.
  Seed ("class-other-product-first", 1,
        { With (DeviceBytes (0x0781, 0x08, u"", 0x5567), App), With (DeviceBytes (0x0781, 0x08, u"", 0x5568), App) },
        u"UsbClass(0x781,0x5568,0x8,0x6,0x50)");
  Seed ("wwid-serial-end", 1,
        { With (DeviceBytes (0x0781, 0x08, u"4C530001230608117433"), App), With (DeviceBytes (0x0781, 0x08, u"4C530001230608117434"), App) },
        u"UsbWwid(0x781,0x5567,0x0,\"08117434\")/\\EFI\\BOOT\\BOOTX64.EFI");
}

void
MakeSeeds ()
{
  Fuzz::OnFreshPlatform (MakeSeedsOnPlatform);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  Fuzz::MakeSeedsIfAsked (MakeSeeds);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  Fuzz::Input         In (Data, Size);
  uint8_t             Flags = In.Byte ();
  std::vector<Stick>  Sticks ((Flags & 3) + 1u);
  for (size_t Index = 0; Index < Sticks.size (); ++Index) {
    Stick  &S = Sticks[Index];
    S.Late           = (Flags & (4u << Index)) != 0;
    S.Usb.Descriptor = In.Struct<EFI_USB_DEVICE_DESCRIPTOR>();
    S.Usb.Interface  = In.Struct<EFI_USB_INTERFACE_DESCRIPTOR>();
    S.Usb.Strings.Languages.clear ();
    for (UINT8 Count = In.Byte () & 3; Count > 0; --Count) {
      S.Usb.Strings.Languages.push_back (In.U16 ());
    }

    for (UINT8 String = 1; String <= 3; ++String) {
      S.Usb.Strings.Raw[String] = In.Bytes (In.U16 ());
    }

    uint8_t  Records = In.Byte ();
    S.HasMedium = Records != 0;
    if (S.HasMedium) {
      S.Medium.assign (kBlocks * kBlockSize, 0);
      for (; Records > 0; --Records) {
        size_t      Block = In.U16 () % kBlocks;
        Emu::Bytes  Bytes = In.Bytes (kBlockSize);
        std::copy (Bytes.begin (), Bytes.end (), S.Medium.begin () + Block * kBlockSize);
      }
    }
  }

  Emu::Bytes  Path   = In.Rest ();
  auto        AsPath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data ());
  if (Path.empty () || !IsDevicePathValid (AsPath, Path.size ()) || (GetDevicePathSize (AsPath) != Path.size ())) {
    return 0;
  }

  // Only short forms: other paths are the other harnesses' (DevicePath, GptRecovery).
  const EFI_DEVICE_PATH_PROTOCOL  *Node = AsPath;
  while (!IsDevicePathEnd (Node) &&
         !((DevicePathType (Node) == MESSAGING_DEVICE_PATH) &&
           ((DevicePathSubType (Node) == MSG_USB_CLASS_DP) || (DevicePathSubType (Node) == MSG_USB_WWID_DP))))
  {
    Node = NextDevicePathNode (Node);
  }

  if (IsDevicePathEnd (Node)) {
    return 0;
  }

  size_t  Prefix = static_cast<size_t>(reinterpret_cast<const UINT8 *>(Node) - Path.data ());
  Fuzz::OnFreshPlatform ([&] {
    auto  &Xhci = Emu::Devices::AddPciFunction (u"PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
    bool  Started = false;
    Emu::Devices::AddPciClassDriver (0x0C, 0x03, [&] (Emu::Devices::PciFunction &) {
      if (Started) {
        return;
      }

      Started = true;
      for (size_t Index = 0; Index < Sticks.size (); ++Index) {
        if (Sticks[Index].Late) {
          AddStick (Sticks[Index], Index);
        }
      }
    });
    for (size_t Index = 0; Index < Sticks.size (); ++Index) {
      if (!Sticks[Index].Late) {
        AddStick (Sticks[Index], Index);
      }
    }

    EFI_DEVICE_PATH_PROTOCOL  *Copy   = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool (Path.size (), Path.data ()));
    Check (Copy != nullptr, "no pool for the path");
    UINTN  FileSize = 1;
    VOID   *File    = BootOption::LocateBootImage (&Copy, &FileSize);
    if (File == nullptr) {
      Check ((Copy == nullptr) && (FileSize == 0), "a failed search left a path or a size");
    } else {
      Check (Copy != nullptr, "an image located without its path");
      size_t  Located = GetDevicePathSize (Copy) - END_DEVICE_PATH_LENGTH;
      bool    Matched = false;
      for (const Stick &S : Sticks) {
        EFI_DEVICE_PATH_PROTOCOL  *DevicePath = (S.Usb.Handle != nullptr) ? DevicePathFromHandle (S.Usb.Handle) : nullptr;
        if ((DevicePath == nullptr) || !S.HasMedium) {
          continue;
        }

        size_t  Own = GetDevicePathSize (DevicePath) - END_DEVICE_PATH_LENGTH;
        bool    UnderPrefix = (Own >= Prefix) && (std::memcmp (DevicePath, Path.data (), Prefix) == 0);
        if ((Located >= Own) && (std::memcmp (Copy, DevicePath, Own) == 0)) {
          Check (UnderPrefix, "an image was located on a device outside the prefix");
          Check (NodeStandsFor (Node, S.Usb), "an image was located on a device the short form does not stand for");
          Matched = true;
        }
      }

      Check (Matched, "an image was located through a path of no USB device with a medium");
    }

    // A node too short for its type stands for no device: no host
    // controller's driver is handed it.
    bool  Whole = (DevicePathSubType (Node) == MSG_USB_CLASS_DP) ? (DevicePathNodeLength (Node) >= sizeof (USB_CLASS_DEVICE_PATH))
                                                                 : (DevicePathNodeLength (Node) >= 10);
    if ((Prefix == 0) && !Whole) {
      Check (Xhci.Connects == 0, "a short-form node too short for its type was handed to the host controllers");
    }

    if (File != nullptr) {
      FreePool (File);
    }

    if (Copy != nullptr) {
      FreePool (Copy);
    }

    Emu::Devices::DisconnectBlockDevices ();
    for (const Stick &S : Sticks) {
      Check ((S.Block == nullptr) || (S.Block->Image == S.Medium), "a medium was written");
    }
  });
  Emu::Devices::Reset ();
  return 0;
}
