/** @file
  Loads the project's firmware volume from disk and hands it to the DXE core
  (ProcessFirmwareVolume, Dispatch), so that OVMF's own dispatcher runs the
  drivers inside and applications are found by firmware file GUID.

  Images inside a firmware volume bypass Secure Boot's image verification,
  so the loader never hands a volume over while Secure Boot is enabled, and
  otherwise hands over only a volume whose SHA-256 matches the digest the
  build recorded beside it (<volume>.sha256, 64 hexadecimal digits).

  A start list \QZSTART.TXT beside it (StartList.h) lets a test platform
  boot without the shell: its variables are set first; while Secure Boot is
  enabled its drivers are started from their files, each verified by the
  firmware itself (signed at test time), instead of the volume; its
  applications are started last. Without the list the loader refuses to act
  under Secure Boot.

  Use from the shell:  FvLoader.efi [\path\QZBOOT.Fv]   (default \QZBOOT.Fv)
**/
#include "../Include/StandInScenario.h"
#include "StartList.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <PiDxe.h>
#include <Guid/FileInfo.h>
#include <Guid/GlobalVariable.h>
#include <Library/BaseCryptLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>
}

namespace FvLoader {
namespace {

constexpr UINTN  kMaxPath = 260;

/// A buffer of pages, freed on scope exit unless kept.
class PageBuffer {
public:
  PageBuffer () = default;
  PageBuffer (const PageBuffer &) = delete;
  PageBuffer &operator= (const PageBuffer &) = delete;
  ~PageBuffer ()
  {
    if (mBuffer != nullptr) {
      FreePages (mBuffer, mPages);
    }
  }

  BOOLEAN Allocate (UINTN Size)
  {
    mPages  = EFI_SIZE_TO_PAGES (Size);
    mBuffer = AllocatePages (mPages);
    return mBuffer != nullptr;
  }

  VOID *Get () const { return mBuffer; }
  /// The DXE core keeps using the volume: it must stay allocated.
  VOID Keep () { mBuffer = nullptr; }

private:
  VOID   *mBuffer = nullptr;
  UINTN  mPages   = 0;
};

BOOLEAN
SecureBootEnabled (
  VOID
  )
{
  UINT8  Value = 0;
  UINTN  Size  = sizeof (Value);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(u"SecureBoot"_s), &gEfiGlobalVariableGuid, nullptr, &Size, &Value))) {
    return FALSE;
  }

  return Value != 0;
}

EFI_STATUS
OpenRoot (
  OUT EFI_FILE_PROTOCOL  **Root
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  EFI_STATUS                 Status       = gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));

  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem = nullptr;
  Status = gBS->HandleProtocol (LoadedImage->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return FileSystem->OpenVolume (FileSystem, Root);
}

EFI_FILE_INFO *
GetFileInfo (
  IN EFI_FILE_PROTOCOL  *File
  )
{
  UINTN  Size = 0;
  if (File->GetInfo (File, &gEfiFileInfoGuid, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }

  auto  *Info = static_cast<EFI_FILE_INFO *>(AllocatePool (Size));
  if ((Info != nullptr) && EFI_ERROR (File->GetInfo (File, &gEfiFileInfoGuid, &Size, Info))) {
    FreePool (Info);
    Info = nullptr;
  }

  return Info;
}

/// Reads a whole file into a pool buffer (or into pages when Pages is given).
EFI_STATUS
ReadFile (
  IN  EFI_FILE_PROTOCOL  *Root,
  IN  CONST CHAR16       *Path,
  IN  UINTN              MaxSize,
  OUT VOID               **Pool,
  OUT PageBuffer         *Pages,
  OUT UINTN              *Size
  )
{
  EFI_FILE_PROTOCOL  *File   = nullptr;
  EFI_STATUS         Status  = Root->Open (Root, &File, const_cast<CHAR16 *>(Path), EFI_FILE_MODE_READ, 0);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_FILE_INFO  *Info = GetFileInfo (File);
  if (Info == nullptr) {
    File->Close (File);
    return EFI_DEVICE_ERROR;
  }

  UINT64  FileSize = Info->FileSize;
  FreePool (Info);
  if ((FileSize == 0) || (FileSize > MaxSize)) {
    File->Close (File);
    return EFI_BAD_BUFFER_SIZE;
  }

  *Size = static_cast<UINTN>(FileSize);
  VOID  *Buffer = nullptr;
  if (Pages != nullptr) {
    Buffer = Pages->Allocate (*Size) ? Pages->Get () : nullptr;
  } else {
    Buffer = AllocatePool (*Size);
    *Pool  = Buffer;
  }

  if (Buffer == nullptr) {
    File->Close (File);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN  Read = *Size;
  Status = File->Read (File, &Read, Buffer);
  File->Close (File);
  if (!EFI_ERROR (Status) && (Read != *Size)) {
    Status = EFI_DEVICE_ERROR;
  }

  return Status;
}

BOOLEAN
ParseDigest (
  IN  CONST CHAR8  *Text,
  IN  UINTN        Size,
  OUT UINT8        (&Digest)[SHA256_DIGEST_SIZE]
  )
{
  if (Size < 2 * SHA256_DIGEST_SIZE) {
    return FALSE;
  }

  for (UINTN Index = 0; Index < 2 * SHA256_DIGEST_SIZE; ++Index) {
    CHAR8  C = Text[Index];
    UINT8  Nibble;
    if ((C >= '0') && (C <= '9')) {
      Nibble = static_cast<UINT8>(C - '0');
    } else if ((C >= 'a') && (C <= 'f')) {
      Nibble = static_cast<UINT8>(C - 'a' + 10);
    } else if ((C >= 'A') && (C <= 'F')) {
      Nibble = static_cast<UINT8>(C - 'A' + 10);
    } else {
      return FALSE;
    }

    Digest[Index / 2] = static_cast<UINT8>((Index % 2 == 0) ? (Nibble << 4) : (Digest[Index / 2] | Nibble));
  }

  return TRUE;
}

EFI_STATUS
VerifyVolume (
  IN EFI_FILE_PROTOCOL  *Root,
  IN CONST CHAR16       *VolumePath,
  IN CONST VOID         *Volume,
  IN UINTN              Size
  )
{
  CHAR16  DigestPath[kMaxPath + 8];
  if (EFI_ERROR (StrCpyS (DigestPath, ARRAY_SIZE (DigestPath), VolumePath)) ||
      EFI_ERROR (StrCatS (DigestPath, ARRAY_SIZE (DigestPath), u".sha256"_s)))
  {
    return EFI_INVALID_PARAMETER;
  }

  VOID        *Text    = nullptr;
  UINTN       TextSize = 0;
  EFI_STATUS  Status   = ReadFile (Root, DigestPath, 256, &Text, nullptr, &TextSize);
  Cxx::PoolPtr<CHAR8>  TextOwner{ Text };
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] no recorded digest %s: %r\n"_s, DigestPath, Status);
    return EFI_SECURITY_VIOLATION;
  }

  UINT8  Expected[SHA256_DIGEST_SIZE];
  UINT8  Actual[SHA256_DIGEST_SIZE];
  if (!ParseDigest (TextOwner.Get (), TextSize, Expected)) {
    Print (u"[fv-loader] recorded digest unreadable\n"_s);
    return EFI_SECURITY_VIOLATION;
  }

  if (!Sha256HashAll (Volume, Size, Actual) || (CompareMem (Expected, Actual, SHA256_DIGEST_SIZE) != 0)) {
    Print (u"[fv-loader] volume digest does not match the recorded one\n"_s);
    return EFI_SECURITY_VIOLATION;
  }

  return EFI_SUCCESS;
}

BOOLEAN
VolumeHeaderValid (
  IN CONST VOID  *Volume,
  IN UINTN       Size
  )
{
  auto  *Header = static_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Volume);

  return (Size >= sizeof (EFI_FIRMWARE_VOLUME_HEADER)) &&
         (Header->Signature == EFI_FVH_SIGNATURE) &&
         (Header->FvLength <= Size) &&
         (Header->HeaderLength >= sizeof (EFI_FIRMWARE_VOLUME_HEADER)) &&
         (Header->HeaderLength <= Header->FvLength) &&
         (CalculateSum16 (reinterpret_cast<const UINT16 *>(Header), Header->HeaderLength) == 0);
}

/// The volume path: the first shell argument, or the default.
VOID
GetVolumePath (
  OUT CHAR16  (&Path)[kMaxPath]
  )
{
  EFI_SHELL_PARAMETERS_PROTOCOL  *Parameters = nullptr;

  StrCpyS (Path, kMaxPath, u"\\QZBOOT.Fv"_s);
  if (!EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiShellParametersProtocolGuid, reinterpret_cast<VOID **>(&Parameters))) &&
      (Parameters->Argc > 1) && (StrLen (Parameters->Argv[1]) < kMaxPath))
  {
    StrCpyS (Path, kMaxPath, Parameters->Argv[1]);
  }
}

} // namespace

/// The volume, verified, handed to the DXE core and dispatched.
EFI_STATUS
DispatchVolume (
  IN EFI_FILE_PROTOCOL  *Root,
  IN CONST CHAR16       *Path
  )
{
  PageBuffer  Volume;
  UINTN       Size = 0;
  EFI_STATUS  Status = ReadFile (Root, Path, SIZE_64MB, nullptr, &Volume, &Size);
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] cannot read %s: %r\n"_s, Path, Status);
    return Status;
  }

  Status = VerifyVolume (Root, Path, Volume.Get (), Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (!VolumeHeaderValid (Volume.Get (), Size)) {
    Print (u"[fv-loader] %s is not a firmware volume\n"_s, Path);
    return EFI_VOLUME_CORRUPTED;
  }

  EFI_HANDLE  FvHandle = nullptr;
  Status = gDS->ProcessFirmwareVolume (Volume.Get (), static_cast<UINTN>(static_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Volume.Get ())->FvLength), &FvHandle);
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] ProcessFirmwareVolume: %r\n"_s, Status);
    return Status;
  }

  Volume.Keep ();
  Status = gDS->Dispatch ();
  DEBUG ((DEBUG_INFO, "FvLoader: firmware volume dispatched: %r\n", Status));
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] volume %s dispatched: %r\n"_s, Path, Status);
  } else {
    StandIn::Trace (u"[fv-loader] volume %s dispatched: %r\n"_s, Path, Status);
  }
  return Status;
}

EFI_STATUS
LoadAndDispatch (
  VOID
  )
{
  BOOLEAN  SecureBoot = SecureBootEnabled ();

  CHAR16  Path[kMaxPath];
  GetVolumePath (Path);

  EFI_FILE_PROTOCOL  *Root   = nullptr;
  EFI_STATUS         Status  = OpenRoot (&Root);
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] no file system: %r\n"_s, Status);
    return Status;
  }

  VOID   *List    = nullptr;
  UINTN  ListSize = 0;
  if (EFI_ERROR (ReadFile (Root, u"\\QZSTART.TXT"_s, SIZE_64KB, &List, nullptr, &ListSize))) {
    List = nullptr;
  }

  Cxx::PoolPtr<CHAR8>  StartList{List};
  if (SecureBoot && !StartList) {
    Root->Close (Root);
    Print (u"[fv-loader] refused: Secure Boot is enabled and volume images would run unverified\n"_s);
    return EFI_SECURITY_VIOLATION;
  }

  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage = nullptr;
  gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  EFI_HANDLE  Device = (LoadedImage != nullptr) ? LoadedImage->DeviceHandle : nullptr;

  if (StartList) {
    RunStartList (StartList.Get (), ListSize, Device, StartEntry::Variable);
  }

  if (SecureBoot) {
    Print (u"[fv-loader] Secure Boot is enabled: starting the listed drivers from their signed files\n"_s);
    RunStartList (StartList.Get (), ListSize, Device, StartEntry::Driver);
  } else {
    Status = DispatchVolume (Root, Path);
  }

  Root->Close (Root);
  if (StartList && !EFI_ERROR (Status)) {
    RunStartList (StartList.Get (), ListSize, Device, StartEntry::Application);
  }

  return Status;
}

} // namespace FvLoader

extern "C" EFI_STATUS EFIAPI
FvLoaderMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return FvLoader::LoadAndDispatch ();
}
