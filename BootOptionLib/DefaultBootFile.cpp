/** @file
  The default boot file of removable media, \EFI\BOOT\BOOTX64.EFI: finding a
  file system that holds one fit to start (an x64 or EBC application image).
**/
#include <Library/BootOptionLib.h>
#include "BlockBuffer.h"
#include <Protocol/DefaultBootFileExclusion.h>
#include "DevicePathNodes.h"

extern "C" {
#include <Protocol/SimpleFileSystem.h>
#include <Guid/FileInfo.h>
#include <IndustryStandard/PeImage.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseLib.h>
}

namespace BootOption {

namespace {

// Finds a file system under a device path whose default boot file has headers fit to start.
// FindDefaultBootFileSystem first connects the device and reads a block, then lists the file
// systems and passes the candidates to CheckDefaultBootFile, which fills two caller buffers with
// the raw DOS and PE headers. That check covers only the signatures and the magic; the search then
// takes machine and subsystem from the same buffers. The first fit in handle order wins, and NULL
// means none.
constexpr UINTN   kDosHeaderSize       = 64;
constexpr UINTN   kPeHeadersSize       = 264;
constexpr UINTN   kPeOffsetField       = 60;
constexpr UINTN   kMachineField        = 4;
constexpr UINTN   kOptionalMagicField  = 24;
// 4 signature bytes, 20 of file header and 68 into the optional header make 92. The field sits at
// the same place in PE32 and PE32+ headers, so one offset serves both accepted magics.
constexpr UINTN   kSubsystemField      = 92;
constexpr UINTN   kFirstFileInfoSize   = 280;
constexpr UINT16  kMachineX64          = 0x8664;
constexpr UINT16  kMachineEbc          = 0x0EBC;
constexpr UINT16  kSubsystemEfiApp     = 10;

static_assert (sizeof (EFI_IMAGE_DOS_HEADER) == kDosHeaderSize, "DOS header size");
static_assert (sizeof (EFI_IMAGE_NT_HEADERS64) == kPeHeadersSize, "PE32+ headers size");
static_assert (OFFSET_OF (EFI_IMAGE_NT_HEADERS64, OptionalHeader.Subsystem) == kSubsystemField, "subsystem offset");

/// Closes an open file when it goes.
class FileCloser {
public:
  explicit FileCloser (EFI_FILE_PROTOCOL *File) : mFile (File) {}
  FileCloser (const FileCloser &) = delete;
  FileCloser &operator= (const FileCloser &) = delete;
  ~FileCloser ()
  {
    if (mFile != nullptr) {
      mFile->Close (mFile);
    }
  }

private:
  EFI_FILE_PROTOCOL  *mFile;
};

/// Size of an open file from its file information.
EFI_STATUS
GetFileSize (
  IN  EFI_FILE_PROTOCOL  *File,
  OUT UINT64             *FileSize
  )
{
  // A first guess: the information ends in the file name, so its size varies. When the buffer is
  // too small, GetInfo stores the needed size in Size for the second try.
  UINTN                        Size = kFirstFileInfoSize;
  Cxx::PoolPtr<EFI_FILE_INFO>  Info{AllocatePool (Size)};
  if (!Info) {
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_STATUS  Status = File->GetInfo (File, &gEfiFileInfoGuid, &Size, Info.Get ());
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Info.Reset (static_cast<EFI_FILE_INFO *>(AllocatePool (Size)));
    if (!Info) {
      return EFI_OUT_OF_RESOURCES;
    }

    Status = File->GetInfo (File, &gEfiFileInfoGuid, &Size, Info.Get ());
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The buffer is not zeroed, so an answer shorter than the fixed part could leave FileSize
  // undefined.
  if (Size < SIZE_OF_EFI_FILE_INFO) {
    return EFI_LOAD_ERROR;
  }

  *FileSize = Info->FileSize;
  return EFI_SUCCESS;
}

/// Reads exactly Size bytes at the current position.
BOOLEAN
ReadExactly (
  IN  EFI_FILE_PROTOCOL  *File,
  IN  UINTN              Size,
  OUT VOID               *Buffer
  )
{
  // Near the end of the file Read succeeds with a short count, so the count is compared as well.
  UINTN  Read = Size;

  return (BOOLEAN)(!EFI_ERROR (File->Read (File, &Read, Buffer)) && (Read == Size));
}

} // namespace

// Apart from null buffers, each failure comes back as EFI_LOAD_ERROR, and the buffers may then be
// partly filled. They must have the full 64 and 264 bytes, since C++ does not enforce array sizes
// in parameters.
EFI_STATUS
CheckDefaultBootFile (
  IN  EFI_HANDLE  FileSystem,
  OUT UINT8       DosHeader[64],
  OUT UINT8       PeHeaders[264]
  )
{
  if ((DosHeader == nullptr) || (PeHeaders == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *Volume;
  if (EFI_ERROR (gBS->HandleProtocol (FileSystem, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume)))) {
    return EFI_LOAD_ERROR;
  }

  EFI_FILE_PROTOCOL  *Root;
  if (EFI_ERROR (Volume->OpenVolume (Volume, &Root))) {
    return EFI_LOAD_ERROR;
  }

  FileCloser         CloseRoot{Root};
  EFI_FILE_PROTOCOL  *File;
  if (EFI_ERROR (Root->Open (Root, &File, const_cast<CHAR16 *>(u"\\EFI\\BOOT\\BOOTX64.EFI"_s), EFI_FILE_MODE_READ, 0))) {
    return EFI_LOAD_ERROR;
  }

  // Declared after CloseRoot, so the file is closed before its root directory on every later
  // return.
  FileCloser  CloseFile{File};
  UINT64      FileSize;
  if (EFI_ERROR (GetFileSize (File, &FileSize))) {
    return EFI_LOAD_ERROR;
  }

  if (!ReadExactly (File, kDosHeaderSize, DosHeader) ||
      (ReadUnaligned16 (reinterpret_cast<UINT16 *>(DosHeader)) != EFI_IMAGE_DOS_SIGNATURE))
  {
    return EFI_LOAD_ERROR;
  }

  UINT32  PeOffset = ReadUnaligned32 (reinterpret_cast<UINT32 *>(DosHeader + kPeOffsetField));
  // A position past the end can be set without error, hence the bound. Headers cut off by the end
  // are caught by the read: offset 128 in a 300 byte file passes the bound, but only 172 of the
  // 264 bytes arrive.
  if ((PeOffset >= FileSize) || EFI_ERROR (File->SetPosition (File, PeOffset)) ||
      !ReadExactly (File, kPeHeadersSize, PeHeaders))
  {
    return EFI_LOAD_ERROR;
  }

  UINT16  Magic = ReadUnaligned16 (reinterpret_cast<UINT16 *>(PeHeaders + kOptionalMagicField));
  if ((ReadUnaligned32 (reinterpret_cast<UINT32 *>(PeHeaders)) != EFI_IMAGE_NT_SIGNATURE) ||
      ((Magic != EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) && (Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC)))
  {
    return EFI_LOAD_ERROR;
  }

  return EFI_SUCCESS;
}

EFI_HANDLE
FindDefaultBootFileSystem (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *DevicePath
  )
{
  if (DevicePath == nullptr) {
    return nullptr;
  }

  //
  // Wake the device: a removable drive notices new media on a read.
  //
  EFI_HANDLE                Handle;
  // LocateDevicePath moves the pointer it is given, so each lookup starts again from the full
  // path.
  EFI_DEVICE_PATH_PROTOCOL  *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_BLOCK_IO_PROTOCOL     *BlockIo;
  if (!EFI_ERROR (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    gBS->ConnectController (Handle, nullptr, nullptr, TRUE);
    if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) &&
        (BlockIo->Media->BlockSize > 0))
    {
      BlockBuffer  Block (BlockIo->Media->BlockSize, *BlockIo->Media);
      if (Block.Get () != nullptr) {
        // Data and status are unused. The read has to come before the file systems are listed,
        // because new media can change which of them exist.
        BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block.Get ());
      }
    }
  } else {
    Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    // Without Block I/O, a file system already on the path needs no connecting; otherwise the
    // deepest handle found is connected with all its children.
    if (EFI_ERROR (gBS->LocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
      Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
      if (!EFI_ERROR (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Handle))) {
        gBS->ConnectController (Handle, nullptr, nullptr, TRUE);
      }
    }
  }

  UINTN       Count;
  EFI_HANDLE  *Handles;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }

  EFI_HANDLE  Answer = nullptr;
  for (UINTN Index = 0; (Index < Count) && (Answer == nullptr); ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    VOID                      *Exclusion;
    if ((Path == nullptr) || !PathStartsWith (Path, DevicePath)) {
      continue;
    }

    // The exclusion protocol counts only for paths without a USB node; a USB volume is examined
    // even when it carries one.
    if (!PathHasUsbNode (Path) &&
        !EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gQzDefaultBootFileExclusionProtocolGuid, &Exclusion)))
    {
      continue;
    }

    UINT8  DosHeader[kDosHeaderSize];
    UINT8  PeHeaders[kPeHeadersSize];
    if (EFI_ERROR (CheckDefaultBootFile (Handles[Index], DosHeader, PeHeaders))) {
      continue;
    }

    UINT16  Machine   = ReadUnaligned16 (reinterpret_cast<UINT16 *>(PeHeaders + kMachineField));
    UINT16  Subsystem = ReadUnaligned16 (reinterpret_cast<UINT16 *>(PeHeaders + kSubsystemField));
    if (((Machine == kMachineX64) || (Machine == kMachineEbc)) && (Subsystem == kSubsystemEfiApp)) {
      Answer = Handles[Index];
    }
  }

  FreePool (Handles);
  return Answer;
}

} // namespace BootOption
