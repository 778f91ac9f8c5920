/** @file
  The boot manager stand-in's boot of BootNext, as a platform boot manager
  does it after the prompt: the named Boot#### is loaded from its file path
  and started with its optional data as load options.
**/
#include "BootNextStart.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace StandIn {

// Takes the option number from BootNext, deletes that variable, and parses the matching Boot####
// contents in place. The file path found there is loaded as a child image, which is given the
// trailing optional data as its load options and then started. One buffer backs both path and
// options, so it has to outlive the started image.
EFI_STATUS
BootNextOption (
  VOID
  )
{
  UINT16  Number = 0;
  UINTN   Size   = sizeof (Number);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"BootNext"_s), &gEfiGlobalVariableGuid, nullptr, &Size, &Number)) ||
      (Size != sizeof (Number)))
  {
    return EFI_NOT_FOUND;
  }

  // Deleting before the load keeps an option that fails or hangs from being picked again at the
  // next boot.
  gRT->SetVariable (const_cast<CHAR16 *>(u"BootNext"_s), &gEfiGlobalVariableGuid, 0, 0, nullptr);

  CHAR16  Name[9];
  UnicodeSPrint (Name, sizeof (Name), u"Boot%04X"_s, Number);
  UINT8  *Data = nullptr;
  if (EFI_ERROR (GetEfiGlobalVariable2 (Name, reinterpret_cast<VOID **>(&Data), &Size)) || (Data == nullptr)) {
    return EFI_NOT_FOUND;
  }

  //
  // EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, FilePath, OptionalData.
  //
  Cxx::PoolPtr<UINT8>  Option{ Data };
  constexpr UINTN      kHeader = sizeof (UINT32) + sizeof (UINT16);
  if (Size < kHeader + sizeof (CHAR16)) {
    return EFI_LOAD_ERROR;
  }

  UINTN  PathLength  = ReadUnaligned16 (reinterpret_cast<UINT16 *>(Data + sizeof (UINT32)));
  // The size is in bytes with the terminator: "Shell" gives 12, so the path starts at 6 + 12 = 18.
  // Without a terminator the result exceeds the bytes left, and the check below rejects the
  // option.
  UINTN  Description = StrnSizeS (reinterpret_cast<CHAR16 *>(Data + kHeader), (Size - kHeader) / sizeof (CHAR16));
  UINTN  PathOffset  = kHeader + Description;
  if ((PathOffset + PathLength > Size) || (PathLength < END_DEVICE_PATH_LENGTH)) {
    return EFI_LOAD_ERROR;
  }

  auto        *Path  = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Data + PathOffset);
  EFI_HANDLE  Image  = nullptr;
  EFI_STATUS  Status = gBS->LoadImage (TRUE, gImageHandle, Path, nullptr, 0, &Image);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_LOADED_IMAGE_PROTOCOL  *Loaded = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    // Points into Data, which Option holds until this function returns, after StartImage is done.
    Loaded->LoadOptions     = Data + PathOffset + PathLength;
    Loaded->LoadOptionsSize = static_cast<UINT32>(Size - PathOffset - PathLength);
  }

  return gBS->StartImage (Image, nullptr, nullptr);
}

} // namespace StandIn
