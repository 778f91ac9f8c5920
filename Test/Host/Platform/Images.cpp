/** @file
  Image services: LoadImage by device path or source buffer resolves to a
  host function registered by the test; StartImage runs it on an image
  handle carrying the loaded image protocols; Exit unwinds back into
  StartImage; UnloadImage and the module-under-test image.
**/
#include "PlatformState.h"

extern "C" {
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/LoadFile.h>
#include <Protocol/LoadFile2.h>
#include <Protocol/FirmwareVolume2.h>
#include <Guid/FileInfo.h>
}

#include <algorithm>
#include <cstring>

namespace Emu::Detail {

namespace {

// Emulates the UEFI image services with host functions in place of PE images. Tests register
// functions by path, firmware file GUID or content; CoreLoadImage finds the match, reading from
// emulated volumes and devices where needed, and CreateImageHandle puts it on a handle.
// CoreStartImage runs the function and records the result, and CoreExit jumps back into it. The
// shared State owns the images, the registrations and the records, and DestroyImage ends an
// image's life. The module under test and resident drivers have their own entry helpers, and
// EmuResetDriverGlobals brings a driver's globals back to their first captured contents.
const EFI_GUID *
FvFileGuidOf (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  const EFI_GUID *Guid = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    // Cleared at each node so that the last node decides: a path with another node after the
    // firmware file yields nullptr and is not treated as a firmware file.
    Guid = nullptr;
    if (DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_PIWG_FW_FILE_DP) {
      Guid = &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName;
    }
  }
  return Guid;
}

/// Reads the image a firmware-file path names from the volume on the path,
/// as the DXE core's loader does: the handle with Firmware Volume 2 whose
/// device path is the longest prefix, a firmware-file node right after it,
/// then that file's PE32 section (or, failing that, the whole file).
/// EFI_NOT_FOUND when there is no such volume or the file is not in it.
EFI_STATUS
ReadFromFirmwareVolume (EFI_DEVICE_PATH_PROTOCOL *DevicePath, Bytes &Content)
{
  // The locate call moves Remaining past the part of the path that the device handle covers, so
  // the caller's DevicePath stays as it was.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE                Device    = nullptr;
  if (EFI_ERROR (CoreLocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Device))) {
    return EFI_NOT_FOUND;
  }
  if (DevicePathType (Remaining) != MEDIA_DEVICE_PATH || DevicePathSubType (Remaining) != MEDIA_PIWG_FW_FILE_DP) {
    return EFI_NOT_FOUND;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  if (EFI_ERROR (CoreHandleProtocol (Device, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv)))) {
    return EFI_NOT_FOUND;
  }
  // Points into the caller's path, which must stay valid until the reads below are done.
  const EFI_GUID *Name = &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Remaining)->FvFileName;
  // The volume allocates what it returns; the loader frees it again.
  PlatformAllocations Own;
  VOID      *Buffer = nullptr;
  UINTN      Size   = 0;
  UINT32     Authentication = 0;
  EFI_STATUS Status = Fv->ReadSection (Fv, Name, EFI_SECTION_PE32, 0, &Buffer, &Size, &Authentication);
  // A file without a PE32 section is read whole instead. A buffer left by the failed read is
  // released first, so that ReadFile starts with a null pointer and allocates its own.
  if (EFI_ERROR (Status)) {
    if (Buffer != nullptr) {
      FreeTrackedPool (Buffer);
      Buffer = nullptr;
    }
    EFI_FV_FILETYPE        Type;
    EFI_FV_FILE_ATTRIBUTES Attributes;
    Status = Fv->ReadFile == nullptr ? EFI_NOT_FOUND
                                     : Fv->ReadFile (Fv, Name, &Buffer, &Size, &Type, &Attributes, &Authentication);
  }
  if (!EFI_ERROR (Status) && Buffer != nullptr) {
    auto *Raw = static_cast<const UINT8 *>(Buffer);
    Content.assign (Raw, Raw + Size);
  }
  if (Buffer != nullptr) {
    FreeTrackedPool (Buffer);
  }
  // Any read error is reported as EFI_NOT_FOUND, whatever the volume returned.
  return EFI_ERROR (Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

/// The registered image whose content is Content.
std::optional<ImageEntry>
EntryForContent (const Bytes &Content)
{
  // The comparison is on the full bytes and the first match is returned, so of two registrations
  // with equal content the earlier one is used.
  for (auto &[Registered, Candidate] : S ().ImagesByBuffer) {
    if (Registered == Content) {
      return Candidate;
    }
  }
  return std::nullopt;
}

/// Reads the file a path names on a simple file system, as the firmware's
/// image loader does. EFI_NOT_FOUND if no file system or no such file.
EFI_STATUS
ReadFromFileSystem (EFI_DEVICE_PATH_PROTOCOL *DevicePath, Bytes &Content)
{
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE                Device    = nullptr;
  if (EFI_ERROR (CoreLocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Device))) {
    return EFI_NOT_FOUND;
  }
  // Joins the file path nodes into one name, since a path may split it over several nodes. Nodes
  // "\EFI" and "BOOT" become "\EFI\BOOT"; the separator is added when neither side has one.
  std::vector<CHAR16> Name;
  for (auto *Node = Remaining; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) != MEDIA_DEVICE_PATH || DevicePathSubType (Node) != MEDIA_FILEPATH_DP) {
      return EFI_NOT_FOUND;
    }
    auto       *Text  = reinterpret_cast<const CHAR16 *>(reinterpret_cast<const UINT8 *>(Node) + sizeof (EFI_DEVICE_PATH_PROTOCOL));
    // The node length includes the 4-byte header: a node of 14 bytes holds (14 - 4) / 2 = 5
    // characters, among them the terminator, if there is one.
    std::size_t Chars = (DevicePathNodeLength (Node) - sizeof (EFI_DEVICE_PATH_PROTOCOL)) / sizeof (CHAR16);
    if (!Name.empty () && Name.back () != u'\\' && Chars > 0 && Text[0] != u'\\') {
      Name.push_back (u'\\');
    }
    // Stops at the node's terminator, which would otherwise end the joined name early.
    for (std::size_t I = 0; I < Chars && Text[I] != 0; ++I) {
      Name.push_back (Text[I]);
    }
  }
  Name.push_back (0);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  if (EFI_ERROR (CoreHandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Fs)))) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_STATUS         Status = Fs->OpenVolume (Fs, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = Root->Open (Root, &File, Name.data (), EFI_FILE_MODE_READ, 0);
  // The root is closed before the status is looked at, so it is released whether or not the open
  // succeeded; the file handle stays usable on its own.
  Root->Close (Root);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }
  // EFI_FILE_INFO ends in the file name, which has no fixed length; the extra 512 bytes make room
  // for it. If that is too small, GetInfo fails and its status is returned.
  Bytes Info (sizeof (EFI_FILE_INFO) + 512);
  UINTN InfoSize = Info.size ();
  Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info.data ());
  if (!EFI_ERROR (Status)) {
    auto *FileInfo = reinterpret_cast<EFI_FILE_INFO *>(Info.data ());
    // A directory counts as not found, which lets CoreLoadImage go on to the LoadFile protocols.
    if ((FileInfo->Attribute & EFI_FILE_DIRECTORY) != 0) {
      Status = EFI_NOT_FOUND;
    } else {
      Content.resize (FileInfo->FileSize);
      UINTN Size = Content.size ();
      Status = File->Read (File, &Size, Content.data ());
      // Read sets Size to the bytes it delivered, so a short read leaves no zero padding that
      // would spoil the content comparison.
      Content.resize (Size);
    }
  }
  File->Close (File);
  return Status;
}

/// Asks a LoadFile2 (or, for a boot, LoadFile) instance on the path for the image.
EFI_STATUS
ReadThroughLoadFile (EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN BootPolicy, Bytes &Content)
{
  // LoadFile2 is tried first but skipped for a boot, as it does not serve boot requests. Without
  // BootPolicy, LoadFile is still the fallback when no LoadFile2 instance is found. Both protocols
  // have the same layout, so one pointer type serves for both.
  for (EFI_GUID *Guid : {&gEfiLoadFile2ProtocolGuid, &gEfiLoadFileProtocolGuid}) {
    if (Guid == &gEfiLoadFile2ProtocolGuid && BootPolicy) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
    EFI_HANDLE                Device    = nullptr;
    if (EFI_ERROR (CoreLocateDevicePath (Guid, &Remaining, &Device))) {
      continue;
    }
    EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
    if (EFI_ERROR (CoreHandleProtocol (Device, Guid, reinterpret_cast<VOID **>(&LoadFile)))) {
      continue;
    }
    // The first call passes no buffer and asks for the size; the second one fills the buffer.
    UINTN      Size = 0;
    EFI_STATUS Status = LoadFile->LoadFile (LoadFile, Remaining, BootPolicy, &Size, nullptr);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Content.resize (Size);
      Status = LoadFile->LoadFile (LoadFile, Remaining, BootPolicy, &Size, Content.data ());
      Content.resize (Size);
    }
    // The first instance found decides: if it fails, its status is returned and the other protocol
    // is not tried.
    return Status;
  }
  return EFI_NOT_FOUND;
}

// Returns nullptr unless the image is registered and its handle still exists. The pointer belongs
// to State::Images and dangles once DestroyImage has run for that handle.
LoadedImage *
FindImage (EFI_HANDLE ImageHandle)
{
  auto It = S ().Images.find (ImageHandle);
  if (It == S ().Images.end () || ToHandle (ImageHandle) == nullptr) {
    return nullptr;
  }
  return It->second.get ();
}

} // namespace

// Name serves as the image's text when FullPath is null and is ignored otherwise. The pointer
// stored in Out is borrowed; the image map owns the object.
EFI_HANDLE
CreateImageHandle (EFI_HANDLE Parent, const EFI_DEVICE_PATH_PROTOCOL *FullPath, const std::u16string &Name,
                   LoadedImage **Out)
{
  State &St = S ();
  auto   Li = std::make_unique<LoadedImage> ();
  auto  &P  = Li->Protocol;
  P.Revision     = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  P.ParentHandle = Parent;
  P.SystemTable  = &St.SystemTable;
  P.ImageCodeType = EfiLoaderCode;
  P.ImageDataType = EfiLoaderData;
  static UINT8 ImageBytes[64];  // stands for the image in memory
  P.ImageBase = ImageBytes;
  P.ImageSize = sizeof (ImageBytes);
  if (FullPath != nullptr) {
    auto *Raw = reinterpret_cast<const UINT8 *>(FullPath);
    // The path is copied, so the caller may free its own after the call. Remaining below points
    // into this copy.
    Li->FullPath.assign (Raw, Raw + DevicePathSize (FullPath));
    Li->FullPathText = DevicePathText (FullPath);
    // DeviceHandle is the handle whose path is the longest prefix; FilePath
    // is what remains of the path after it.
    auto      *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Li->FullPath.data ());
    EFI_HANDLE Device    = nullptr;
    if (!EFI_ERROR (CoreLocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Device))) {
      P.DeviceHandle = Device;
    } else {
      // With no matching device the whole path becomes FilePath and DeviceHandle stays null; the
      // reset discards whatever the failed lookup did to Remaining.
      Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Li->FullPath.data ());
    }
    auto *Rest = reinterpret_cast<const UINT8 *>(Remaining);
    Li->FilePath.assign (Rest, Rest + DevicePathSize (Remaining));
    P.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Li->FilePath.data ());
  } else {
    Li->FullPathText = Name;
  }
  // Starts as null so that the first install creates the handle; the second one adds to that same
  // handle.
  EFI_HANDLE ImageHandle = nullptr;
  EFI_TPL    Old         = CoreRaiseTpl (TPL_NOTIFY);
  InstallOne (&ImageHandle, gEfiLoadedImageProtocolGuid, &Li->Protocol, true);
  InstallOne (&ImageHandle, gEfiLoadedImageDevicePathProtocolGuid,
              Li->FullPath.empty () ? nullptr : Li->FullPath.data (), true);
  CoreRestoreTpl (Old);
  if (Out != nullptr) {
    *Out = Li.get ();
  }
  // Moving the unique_ptr does not move the LoadedImage itself, so the installed protocol pointer
  // and the one given out through Out stay valid.
  St.Images[ImageHandle] = std::move (Li);
  return ImageHandle;
}

// Used for unloading, for finished applications and for drivers whose entry failed. Pointers to
// the LoadedImage are invalid afterwards.
void
DestroyImage (EFI_HANDLE ImageHandle)
{
  State &St = S ();
  // Close everything the image opened, then take its protocols away.
  for (auto &H : St.Handles) {
    for (auto &P : H->Protocols) {
      auto &Opens = P->Opens;
      Opens.erase (std::remove_if (Opens.begin (), Opens.end (),
                                   [ImageHandle] (const OpenRecord &Open) { return Open.Agent == ImageHandle; }),
                   Opens.end ());
    }
  }
  // The handle is looked up again on each pass because it can vanish together with its last
  // protocol.
  for (Handle *H = ToHandle (ImageHandle); H != nullptr && !H->Protocols.empty (); H = ToHandle (ImageHandle)) {
    ProtocolInterface *P = H->Protocols.back ().get ();
    if (EFI_ERROR (UninstallOne (ImageHandle, P->Entry->Guid, P->Interface))) {
      ADD_FAILURE () << "unloading an image: protocol " << GuidText (P->Entry->Guid) << " is still in use";
      // Without leaving the loop, the same protocol would be tried forever.
      break;
    }
  }
  auto It = St.Images.find (ImageHandle);
  if (It != St.Images.end ()) {
    // Exit data still held here was not handed to a caller of StartImage, so the image frees it.
    if (It->second->ExitData != nullptr) {
      FreeTrackedPool (It->second->ExitData);
    }
    // Comes last because the interfaces removed above point into this object.
    St.Images.erase (It);
  }
}

namespace {

// Finds the function to run and creates the handle, but does not run it. With a source buffer the
// content alone decides. With a path the order is: firmware volume, injected failure, path
// registration, then content read from the device.
EFI_STATUS EFIAPI
CoreLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
               VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle)
{
  State &St = S ();
  // The parent has to be a live image, as a handle of another kind would not do.
  if (ImageHandle == nullptr || FindImage (ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<ImageEntry> Entry;
  EFI_STATUS                LoadStatus = EFI_SUCCESS;
  if (SourceBuffer != nullptr) {
    St.Loads.push_back (u"<buffer>");
    auto *Raw = static_cast<const UINT8 *>(SourceBuffer);
    Entry     = EntryForContent (Bytes (Raw, Raw + SourceSize));
    if (!Entry) {
      return EFI_UNSUPPORTED;
    }
  } else {
    if (DevicePath == nullptr) {
      return EFI_NOT_FOUND;
    }
    std::u16string Text = DevicePathText (DevicePath);
    // Recorded before the lookup, so ImageLoads also lists attempts that fail.
    St.Loads.push_back (Text);
    const EFI_GUID *FileGuid = FvFileGuidOf (DevicePath);
    if (FileGuid != nullptr) {
      // A firmware file is only there if its volume holds it; what the
      // volume returns runs as the image registered for that content or,
      // failing that, for the file's GUID.
      Bytes      Content;
      EFI_STATUS ReadStatus = ReadFromFirmwareVolume (DevicePath, Content);
      if (EFI_ERROR (ReadStatus)) {
        return ReadStatus;
      }
      Entry = EntryForContent (Content);
      // A content match takes priority over the GUID. The loop runs on after a hit, which is why
      // the last matching registration is the one that stays.
      for (auto &[Guid, Candidate] : St.ImagesByFvFile) {
        if (!EntryForContent (Content) && CompareGuid (&Guid, FileGuid)) {
          Entry = Candidate;  // the latest registration wins
        }
      }
      if (!Entry) {
        return EFI_UNSUPPORTED;
      }
    }
    auto Failure = St.ImageLoadFailures.find (Text);
    if (Failure != St.ImageLoadFailures.end ()) {
      // EFI_SECURITY_VIOLATION is the exception among injected failures: UEFI still creates the
      // image then, so loading continues and the caller gets both a handle and the error.
      // StartImage later refuses that handle.
      if (Failure->second != EFI_SECURITY_VIOLATION) {
        return Failure->second;
      }
      LoadStatus = EFI_SECURITY_VIOLATION;
    }
    auto ByPath = St.ImagesByPath.find (Text);
    if (!Entry && ByPath != St.ImagesByPath.end ()) {
      Entry = ByPath->second;
    }
    if (!Entry) {
      // Not registered by path: read it from the device as the firmware's
      // loader would, and run what the test registered for that content.
      // The drivers' allocations while reading are theirs (caches).
      Bytes Content;
      // Raised around both readers and lowered before any return, so that it stays balanced on
      // errors too.
      St.ResidentDriverDepth++;
      EFI_STATUS ReadStatus = ReadFromFileSystem (DevicePath, Content);
      // Moves on to LoadFile for EFI_NOT_FOUND alone; another error, such as one from OpenVolume,
      // goes back to the caller.
      if (ReadStatus == EFI_NOT_FOUND) {
        ReadStatus = ReadThroughLoadFile (DevicePath, BootPolicy, Content);
      }
      St.ResidentDriverDepth--;
      if (EFI_ERROR (ReadStatus)) {
        return ReadStatus;
      }
      Entry = EntryForContent (Content);
      if (!Entry) {
        return EFI_UNSUPPORTED;
      }
    }
  }
  LoadedImage *Li = nullptr;
  *ImageHandle = CreateImageHandle (ParentImageHandle, SourceBuffer != nullptr ? DevicePath : DevicePath, u"<buffer>", &Li);
  // Entry is set by now, since each branch that finds nothing has already returned.
  Li->Entry      = *Entry;
  Li->LoadStatus = LoadStatus;
  return LoadStatus;
}

// Runs the image to its end, by return or by Exit, and then records the start. An application is
// destroyed afterwards, so its handle must not be used again; a driver that succeeds stays loaded.
EFI_STATUS EFIAPI
CoreStartImage (EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData)
{
  State       &St = S ();
  LoadedImage *Li = FindImage (ImageHandle);
  // An image can be started once; a second start of a resident driver is refused.
  if (Li == nullptr || Li->Started || !Li->Entry.Main) {
    return EFI_INVALID_PARAMETER;
  }
  if (Li->LoadStatus == EFI_SECURITY_VIOLATION) {
    return EFI_SECURITY_VIOLATION;
  }
  Li->Started = true;
  // Lives in this stack frame, so ExitJump is valid just while the image runs and is cleared
  // afterwards.
  std::jmp_buf Jump;
  Li->ExitJump = &Jump;
  St.RunningImages.push_back (Li);
  ImageStart Record;
  // Path and options are copied before the run, because the image may change its options or be
  // unloaded.
  Record.FilePath = Li->FullPathText;
  if (Li->Protocol.LoadOptions != nullptr && Li->Protocol.LoadOptionsSize > 0) {
    auto *Raw = static_cast<const UINT8 *>(Li->Protocol.LoadOptions);
    Record.LoadOptions.assign (Raw, Raw + Li->Protocol.LoadOptionsSize);
  }
  // The body runs from a copy the platform owns (the image may be unloaded
  // while it runs); the copy is released here also after an Exit unwound
  // past the call.
  St.RunningMains.push_back (std::make_unique<ImageMain>(Li->Entry.Main));
  ImageMain *Main = St.RunningMains.back ().get ();
  // setjmp returns 0 at first and the image runs. CoreExit jumps back here with 1, which skips the
  // call; ExitStatus then holds what Exit stored.
  if (setjmp (Jump) == 0) {
    Li->ExitStatus = (*Main)(ImageHandle, &St.SystemTable);
  }
  St.RunningMains.pop_back ();
  // Looked up again because the image may have been unloaded while it ran, which would leave the
  // old pointer dangling.
  Li = FindImage (ImageHandle);
  St.RunningImages.pop_back ();
  if (Li == nullptr) {
    ADD_FAILURE () << "a started image's handle disappeared while it ran";
    return EFI_INVALID_PARAMETER;
  }
  Li->ExitJump      = nullptr;
  EFI_STATUS Status = Li->ExitStatus;
  Record.Status     = Status;
  if (Li->ExitData != nullptr) {
    auto *Raw = reinterpret_cast<const UINT8 *>(Li->ExitData);
    // Copied into the record before the data is given away or freed below. ExitDataSize counts
    // bytes, not characters.
    Record.ExitData.assign (Raw, Raw + Li->ExitDataSize);
  }
  // Added when the image ends, so the record of a nested start comes before that of the image that
  // started it.
  St.Starts.push_back (Record);
  if (ExitDataSize != nullptr && ExitData != nullptr) {
    *ExitDataSize = Li->ExitDataSize;
    *ExitData     = Li->ExitData;
    // The caller now owns the data and has to free it; clearing the pointer keeps DestroyImage
    // from freeing it as well.
    Li->ExitData  = nullptr;
  } else {
    if (ExitDataSize != nullptr) {
      *ExitDataSize = 0;
    }
    if (Li->ExitData != nullptr) {
      FreeTrackedPool (Li->ExitData);
      Li->ExitData = nullptr;
    }
  }
  // Li is gone after DestroyImage, which is why the status was copied out earlier.
  if (Li->Entry.Kind == ImageKind::Application || EFI_ERROR (Status)) {
    DestroyImage (ImageHandle);
  } else {
    Li->Resident = true;
  }
  return Status;
}

// Does not return when it ends a running image. For an image not yet started it acts as an unload.
EFI_STATUS EFIAPI
CoreExit (EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData)
{
  State       &St = S ();
  LoadedImage *Li = FindImage (ImageHandle);
  if (Li == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Li->Started) {
    DestroyImage (ImageHandle);
    return EFI_SUCCESS;
  }
  // Images nest like calls, so the innermost running one alone may exit; a jump to an outer one
  // would skip the bookkeeping of those inside it.
  if (St.RunningImages.empty () || St.RunningImages.back () != Li || Li->ExitJump == nullptr) {
    ADD_FAILURE () << "Exit called for an image that is not the one running (on the host, the module under test "
                      "can only Exit when started through LoadImage/StartImage)";
    return EFI_INVALID_PARAMETER;
  }
  Li->ExitStatus   = ExitStatus;
  Li->ExitDataSize = ExitData != nullptr ? ExitDataSize : 0;
  // Takes over the pool buffer; CoreStartImage or StartModuleImage passes it on or frees it.
  Li->ExitData     = ExitData;
  // The frames in between are dropped without running C++ destructors, so image code must not hold
  // objects that need them when it calls Exit.
  std::longjmp (*Li->ExitJump, 1);
}

EFI_STATUS EFIAPI
CoreUnloadImage (EFI_HANDLE ImageHandle)
{
  LoadedImage *Li = FindImage (ImageHandle);
  if (Li == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Li->Started) {
    // A started image without an Unload function cannot be removed. If the function returns an
    // error, the image stays loaded.
    if (Li->Protocol.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = Li->Protocol.Unload (ImageHandle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  DestroyImage (ImageHandle);
  return EFI_SUCCESS;
}

// The map key is ignored, so a stale key does not make the call fail as it can in firmware.
EFI_STATUS EFIAPI
CoreExitBootServices (EFI_HANDLE ImageHandle, UINTN MapKey)
{
  State &St = S ();
  (void)ImageHandle;
  (void)MapKey;
  // At the highest TPL the whole event group can be queued before any of its notifications is due.
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  St.GroupSignals[GuidKey (gEfiEventExitBootServicesGuid)]++;
  for (auto &E : St.Events) {
    if (!E->Closed && E->Group && CompareGuid (&*E->Group, &gEfiEventExitBootServicesGuid)) {
      E->SignalCount = 1;
      // An event already in the queue is not added twice.
      if (!E->Queued) {
        E->Queued = true;
        St.NotifyQueue.push_back (E.get ());
      }
    }
  }
  CoreRestoreTpl (Old);
  // Set after the TPL is restored, so notifications that run during the restore still find boot
  // services active.
  St.BootServicesExited = true;
  return EFI_SUCCESS;
}

} // namespace

void
InitImageServices (State &St)
{
  auto &Bs = St.BootServices;
  Bs.LoadImage         = CoreLoadImage;
  Bs.StartImage        = CoreStartImage;
  Bs.Exit              = CoreExit;
  Bs.UnloadImage       = CoreUnloadImage;
  Bs.ExitBootServices  = CoreExitBootServices;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

EFI_HANDLE
ModuleImageHandle ()
{
  return S ().ModuleImage;
}

// Needs an existing module image; at () throws if there is none.
EFI_LOADED_IMAGE_PROTOCOL *
ModuleLoadedImage ()
{
  return &S ().Images.at (S ().ModuleImage)->Protocol;
}

// The protocol points into the copy kept in State, so the caller's Options may go away, but a
// pointer taken from an earlier call becomes invalid. Empty options give a null pointer and size
// 0. Call it before StartModuleImage for the options to appear in the record.
void
SetModuleLoadOptions (const Bytes &Options)
{
  State &St = S ();
  St.ModuleLoadOptions = Options;
  auto *Li = ModuleLoadedImage ();
  Li->LoadOptions     = St.ModuleLoadOptions.empty () ? nullptr : St.ModuleLoadOptions.data ();
  Li->LoadOptionsSize = static_cast<UINT32>(St.ModuleLoadOptions.size ());
}

// Follows CoreStartImage, but leaves the module's image in place afterwards, whatever the status,
// so that a test can still inspect it.
EFI_STATUS
StartModuleImage (EFI_STATUS (EFIAPI *Entry)(EFI_HANDLE, EFI_SYSTEM_TABLE *))
{
  State       &St = S ();
  LoadedImage *Li = St.Images.at (St.ModuleImage).get ();
  ImageStart   Record;
  Record.FilePath = Li->FullPathText;
  if (Li->Protocol.LoadOptions != nullptr && Li->Protocol.LoadOptionsSize > 0) {
    auto *Raw = static_cast<const UINT8 *>(Li->Protocol.LoadOptions);
    Record.LoadOptions.assign (Raw, Raw + Li->Protocol.LoadOptionsSize);
  }
  std::jmp_buf Jump;
  Li->ExitJump = &Jump;
  St.RunningImages.push_back (Li);
  if (setjmp (Jump) == 0) {
    Li->ExitStatus = Entry (St.ModuleImage, &St.SystemTable);
  }
  St.RunningImages.pop_back ();
  Li->ExitJump  = nullptr;
  Record.Status = Li->ExitStatus;
  if (Li->ExitData != nullptr) {
    auto *Raw = reinterpret_cast<const UINT8 *>(Li->ExitData);
    Record.ExitData.assign (Raw, Raw + Li->ExitDataSize);
    // No caller receives the exit data here, so it is freed once the record has its copy.
    FreeTrackedPool (Li->ExitData);
    Li->ExitData = nullptr;
  }
  St.Starts.push_back (Record);
  return Record.Status;
}

EFI_SYSTEM_TABLE *
SystemTable ()
{
  return &S ().SystemTable;
}

namespace {

// Converts the text to a binary path and back. CoreLoadImage looks paths up by the text
// DevicePathText produces, so a different spelling would otherwise not match.
std::u16string
NormalisedPathText (const std::u16string &Text)
{
  return DevicePathText (DevicePathFromText (Text));
}

} // namespace

// Registering the same path again replaces the earlier function.
void
RegisterImagePath (const std::u16string &PathText, ImageMain Main, ImageKind Kind)
{
  S ().ImagesByPath[NormalisedPathText (PathText)] = ImageEntry{std::move (Main), Kind};
}

// Duplicates are kept in order, as CoreLoadImage picks the last match for a GUID.
void
RegisterFvFileImage (const EFI_GUID &FileGuid, ImageMain Main, ImageKind Kind)
{
  S ().ImagesByFvFile.emplace_back (FileGuid, ImageEntry{std::move (Main), Kind});
}

void
RegisterImageBuffer (const Bytes &Content, ImageMain Main, ImageKind Kind)
{
  S ().ImagesByBuffer.emplace_back (Content, ImageEntry{std::move (Main), Kind});
}

// The status is returned by later loads of this path, except that EFI_SECURITY_VIOLATION also
// yields a handle.
void
FailImageLoad (const std::u16string &PathText, EFI_STATUS Status)
{
  // Whether a firmware file exists is for its volume to say, and CoreLoadImage asks the volume
  // before it looks at this table.
  if (Status == EFI_NOT_FOUND && PathText.find (u"FvFile(") != std::u16string::npos) {
    ADD_FAILURE () << "FailImageLoad (" << Utf8 (PathText) << ", EFI_NOT_FOUND): leave the file out of the volume instead";
  }
  S ().ImageLoadFailures[NormalisedPathText (PathText)] = Status;
}

// Refers to the live list, which grows with later starts; copy it to keep a snapshot.
const std::vector<ImageStart> &
ImageStarts ()
{
  return S ().Starts;
}

const std::vector<std::u16string> &
ImageLoads ()
{
  return S ().Loads;
}

// Runs a driver's entry directly, without LoadImage or StartImage, so neither list of records gets
// an entry for it. On failure the image is destroyed and the handle given out is null.
EFI_STATUS
RunDriverEntry (const char *Name, DriverEntry Entry, EFI_HANDLE *ImageHandleOut)
{
  State         &St = S ();
  std::u16string Label;
  for (const char *C = Name; *C != '\0'; ++C) {
    Label.push_back (static_cast<char16_t>(*C));
  }
  LoadedImage *Li = nullptr;
  EFI_HANDLE   ImageHandle = CreateImageHandle (St.CoreImageHandle, nullptr, Label, &Li);
  // Marked as started beforehand, so StartImage refuses this handle.
  Li->Started  = true;
  Li->Resident = true;
  std::size_t Before = St.Allocations;
  EFI_STATUS  Status = Entry (ImageHandle, &St.SystemTable);
  if (EFI_ERROR (Status)) {
    DestroyImage (ImageHandle);
    ImageHandle = nullptr;
  } else {
    // A resident driver's allocations are its state, not leaks.
    for (auto &[Block, Info] : St.Pool) {
      // Blocks numbered after the snapshot were allocated during the entry: with Before at 40,
      // those from 41 on are kept. A block already marked stays marked.
      Info.Kept = Info.Kept || Info.Sequence > Before;
    }
    for (auto &[Address, Range] : St.Pages) {
      Range.Kept = Range.Kept || Range.Sequence > Before;
    }
  }
  if (ImageHandleOut != nullptr) {
    *ImageHandleOut = ImageHandle;
  }
  return Status;
}

} // namespace Emu

namespace {

/// Load-time contents of each host-built driver's data section.
std::map<std::string, std::vector<char>> &
DriverDataImages ()
{
  // Outlives a single test, so a snapshot taken in the first one serves those that follow.
  static std::map<std::string, std::vector<char>> Images;
  return Images;
}

// Copies byte by byte without address checks, because a data section also holds the sanitizer's
// red zones between globals. A memcpy call would be intercepted and reported there.
__attribute__ ((no_sanitize_address)) void
CopyRaw (char *Destination, const char *Source, std::size_t Size)
{
  for (std::size_t I = 0; I < Size; ++I) {
    Destination[I] = Source[I];
  }
}

__attribute__ ((no_sanitize_address)) void
ZeroRaw (char *Destination, std::size_t Size)
{
  for (std::size_t I = 0; I < Size; ++I) {
    Destination[I] = 0;
  }
}

} // namespace

namespace Emu::Detail {

// Filled by EmuResetDriverGlobals and searched by IsDriverCode.
std::vector<std::pair<const char *, const char *>> &
DriverCodeRanges ()
{
  static std::vector<std::pair<const char *, const char *>> Ranges;
  return Ranges;
}

bool
IsDriverCode (const void *Address)
{
  const auto *Byte = static_cast<const char *>(Address);
  for (const auto &[Start, End] : DriverCodeRanges ()) {
    // The end address is exclusive: a range from 0x1000 to 0x2000 does not contain 0x2000.
    if (Byte >= Start && Byte < End) {
      return true;
    }
  }
  return false;
}

} // namespace Emu::Detail

// The first call for a Name saves the data section and later calls write it back, so that call has
// to come before the driver runs, or changed values become the baseline. Name must be unique to a
// driver, as it is the key of the snapshot.
extern "C" void
EmuResetDriverGlobals (const char *Name, char *Data, char *DataEnd, char *Bss, char *BssEnd, char *Text, char *TextEnd)
{
  auto &Ranges = Emu::Detail::DriverCodeRanges ();
  std::pair<const char *, const char *> Code{Text, TextEnd};
  // Called repeatedly for the same driver, so a known code range is not added again.
  if (Text != nullptr && std::find (Ranges.begin (), Ranges.end (), Code) == Ranges.end ()) {
    Ranges.push_back (Code);
  }
  auto &Images = DriverDataImages ();
  auto  It     = Images.find (Name);
  if (Data != nullptr && DataEnd > Data) {
    if (It == Images.end ()) {
      std::vector<char> Copy (static_cast<std::size_t>(DataEnd - Data));
      CopyRaw (Copy.data (), Data, Copy.size ());
      Images.emplace (Name, std::move (Copy));
    } else {
      // Uses the saved size, which relies on the section being the same one as at the first call.
      CopyRaw (Data, It->second.data (), It->second.size ());
    }
  }
  // Zero-initialised globals need no snapshot; they are cleared on the first call too.
  if (Bss != nullptr && BssEnd > Bss) {
    ZeroRaw (Bss, static_cast<std::size_t>(BssEnd - Bss));
  }
}
