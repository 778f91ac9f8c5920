/** @file
  Boot image of the firmware tests. Prints
    [boot-image] <tag> options=<size of its load options in bytes>
  where the tag is the first line of \EFI\BOOT\BOOTLINE.TXT on the volume
  it was loaded from ("?" when that file is missing), so that images on
  different disks say different things.

  A key already waiting on the console input when it starts (one a boot
  manager put into the keyboard controller, say) is reported as
    [boot-image] <tag> key scan=<scan code> char=<character code>
  Returns EFI_ABORTED: a boot manager then goes on with its next option
  (one that sees a boot option return success stops and shows its menu).
**/
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Uefi.h>
#include <Guid/FileInfo.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
}

namespace BootLine {
namespace {

/// Reads the first line of the tag file into Tag (ASCII, NUL-terminated).
EFI_STATUS
ReadTag (
  IN  EFI_HANDLE  Device,
  OUT CHAR8       (&Tag)[64]
  )
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *Volume = nullptr;
  EFI_STATUS                       Status  = gBS->HandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_FILE_PROTOCOL  *Root = nullptr;
  Status = Volume->OpenVolume (Volume, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_FILE_PROTOCOL  *File = nullptr;
  Status = Root->Open (Root, &File, const_cast<CHAR16 *>(u"\\EFI\\BOOT\\BOOTLINE.TXT"_s), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR (Status)) {
    UINTN  Size = sizeof (Tag) - 1;
    Status = File->Read (File, &Size, Tag);
    if (!EFI_ERROR (Status)) {
      Tag[Size] = '\0';
      for (UINTN Index = 0; Index < Size; ++Index) {
        if ((Tag[Index] == '\r') || (Tag[Index] == '\n')) {
          Tag[Index] = '\0';
          break;
        }
      }
    }

    File->Close (File);
  }

  Root->Close (Root);
  return Status;
}

} // namespace
} // namespace BootLine

extern "C"
EFI_STATUS
EFIAPI
BootLineMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  CHAR8                      Tag[64]      = "?";
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  EFI_STATUS                 Status       = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));

  if (EFI_ERROR (Status)) {
    Print (u"[boot-image] ? no loaded image: %r\n"_s, Status);
    return Status;
  }

  if (EFI_ERROR (BootLine::ReadTag (LoadedImage->DeviceHandle, Tag))) {
    AsciiStrCpyS (Tag, sizeof (Tag), "?");
  }

  Print (u"[boot-image] %a options=%u\n"_s, Tag, LoadedImage->LoadOptionsSize);

  //
  // The keyboard driver polls its controller: give it a moment.
  //
  EFI_INPUT_KEY  Key;
  for (UINTN Poll = 0; Poll < 20; ++Poll) {
    if (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key))) {
      Print (u"[boot-image] %a key scan=0x%x char=0x%x\n"_s, Tag, Key.ScanCode, Key.UnicodeChar);
      break;
    }

    gBS->Stall (10000);
  }
  return EFI_ABORTED;
}
