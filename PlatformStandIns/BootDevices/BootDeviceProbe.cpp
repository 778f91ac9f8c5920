/** @file
  Test application: "BootDeviceProbe describe" prints the description of
  every whole disk; "BootDeviceProbe resolve <partition GUID>" resolves the
  hard-drive short form of that GPT partition with \EFI\BOOT\BOOTX64.EFI and
  prints the full path, the file size, the DXE dispatcher runs it took and
  the HDDP instance count. Lines start with "QZ-".
**/
#include <Library/BootOptionLib.h>
#include <Guid/HddpVariable.h>

extern "C" {
#include <PiDxe.h>
#include <Protocol/LoadedImage.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/DevicePathLib.h>
}

#include <Library/CxxSupportLib.h>

namespace BootDeviceProbe {

namespace {

/// The probe's state: the dispatcher it wraps and the runs counted.
struct ProbeState {
  // The dispatcher found in the DXE services table. CountingDispatch calls through it, so it must
  // be saved before the wrapper is installed.
  EFI_DISPATCH  Dispatch;
  UINTN         Dispatches;
};
constinit ProbeState  mProbe = { nullptr, 0 };

EFI_STATUS EFIAPI
CountingDispatch (
  VOID
  )
{
  // Counted on entry, so a run that finds nothing to dispatch is counted too.
  ++mProbe.Dispatches;
  return mProbe.Dispatch ();
}

// Tells a partition from a whole disk: a partition's path carries a media node, such as HD(...),
// below the disk's own nodes. Path must not be null, as the first node is read at once.
BOOLEAN
HasMediaNode (
  IN EFI_DEVICE_PATH_PROTOCOL  *Path
  )
{
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) == MEDIA_DEVICE_PATH) {
      return TRUE;
    }
  }

  return FALSE;
}

VOID
PrintPath (
  IN CONST CHAR16              *Prefix,
  IN EFI_DEVICE_PATH_PROTOCOL  *Path,
  IN CONST CHAR16              *Suffix
  )
{
  Cxx::PoolPtr<CHAR16>  Text{ConvertDevicePathToText (Path, FALSE, FALSE)};
  Print (u"%s%s%s"_s, Prefix, Text ? Text.Get () : u"?"_s, Suffix);
}

EFI_STATUS
Describe (
  VOID
  )
{
  BootOption::ConnectAllControllers ();

  UINTN       Count;
  EFI_HANDLE  *Handles;
  EFI_STATUS  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEVICE_PATH_PROTOCOL  *Path = DevicePathFromHandle (Handles[Index]);
    if ((Path == nullptr) || HasMediaNode (Path)) {
      continue;
    }

    UINTN       Builder     = 0;
    CHAR16      *Description = nullptr;
    EFI_STATUS  Described    = EFI_NOT_FOUND;
    for (; (Builder < ARRAY_SIZE (BootOption::DescriptionBuilders)) && (Described == EFI_NOT_FOUND); ++Builder) {
      Described = BootOption::DescriptionBuilders[Builder](Handles[Index], &Description);
    }

    PrintPath (u"QZ-DEVICE "_s, Path, u""_s);
    Print (u" | %d | [%s]\n"_s, Builder, (Description != nullptr) ? Description : u"(none)"_s);
    if (Description != nullptr) {
      FreePool (Description);
    }
  }

  FreePool (Handles);
  return EFI_SUCCESS;
}

// Counts the device paths packed into the HDDP variable. Resolve calls it before and after a
// lookup to show whether the lookup changed the cache.
UINTN
CachedInstances (
  VOID
  )
{
  VOID   *Value = nullptr;
  UINTN  Size   = 0;
  if (EFI_ERROR (GetVariable2 (const_cast<CHAR16 *>(u"HDDP"_s), &gQzHddpVariableGuid, &Value, &Size)) || (Value == nullptr)) {
    return 0;
  }

  UINTN  Instances = 0;
  // The bytes come from a variable, so they are checked against Size before the walk; otherwise a
  // missing end node would lead it past the buffer. Malformed data counts as 0 instances.
  if (IsDevicePathValid (static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value), Size)) {
    Instances = 1;
    // The walk stops at the end of the entire path, not at the end of an instance. Path A,
    // instance end, path B, entire end therefore starts at 1, meets one separator and gives 2.
    for (EFI_DEVICE_PATH_PROTOCOL *Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value); !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
      if (IsDevicePathEndInstance (Node)) {
        ++Instances;
      }
    }
  }

  FreePool (Value);
  return Instances;
}

EFI_STATUS
Resolve (
  IN CONST CHAR16  *PartitionGuidText
  )
{
  EFI_GUID  Wanted;
  if (EFI_ERROR (StrToGuid (PartitionGuidText, &Wanted))) {
    Print (u"QZ-RESOLVE bad GUID\n"_s);
    return EFI_INVALID_PARAMETER;
  }

  //
  // The short form of that partition, built from the node the partition
  // driver made.
  //
  UINTN       Count;
  EFI_HANDLE  *Handles;
  EFI_STATUS  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  EFI_DEVICE_PATH_PROTOCOL  *ShortForm = nullptr;
  // ShortForm doubles as the stop condition: the first matching partition ends the search, and a
  // failed allocation lets it go on with the next handle.
  for (UINTN Index = 0; (Index < Count) && (ShortForm == nullptr); ++Index) {
    for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle (Handles[Index]); (Node != nullptr) && !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
      // Type and subtype are tested before the casts, because only a hard-drive node has the
      // signature fields. The signature type must say GUID, as an MBR disk keeps a different kind
      // of signature in the same bytes.
      if ((DevicePathType (Node) == MEDIA_DEVICE_PATH) && (DevicePathSubType (Node) == MEDIA_HARDDRIVE_DP) &&
          (reinterpret_cast<HARDDRIVE_DEVICE_PATH *>(Node)->SignatureType == SIGNATURE_TYPE_GUID) &&
          CompareGuid (reinterpret_cast<EFI_GUID *>(reinterpret_cast<HARDDRIVE_DEVICE_PATH *>(Node)->Signature), &Wanted))
      {
        Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  File{FileDevicePath (nullptr, u"\\EFI\\BOOT\\BOOTX64.EFI"_s)};
        // Copies the partition node alone, leaving out the controller and disk nodes in front of
        // it. That makes the path short: HD(...) followed by the file name.
        Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Node0{AppendDevicePathNode (nullptr, Node)};
        if (File && Node0) {
          ShortForm = AppendDevicePath (Node0.Get (), File.Get ());
        }

        break;
      }
    }
  }

  FreePool (Handles);
  if (ShortForm == nullptr) {
    Print (u"QZ-RESOLVE no such partition\n"_s);
    return EFI_NOT_FOUND;
  }

  PrintPath (u"QZ-SHORT "_s, ShortForm, u"\n"_s);
  // Read ahead of the lookup, because LocateBootImage may update the variable and the old count
  // would be lost.
  UINTN  Before = CachedInstances ();

  // The real dispatcher is saved and the counter reset before the wrapper goes in, so the count
  // covers just this lookup.
  mProbe.Dispatch    = gDS->Dispatch;
  mProbe.Dispatches  = 0;
  gDS->Dispatch      = CountingDispatch;
  UINTN  FileSize    = 0;
  // ShortForm goes in by address and is printed again afterwards, so the path shown then is
  // whatever the lookup left there.
  VOID   *FileBuffer = BootOption::LocateBootImage (&ShortForm, &FileSize);
  // Restored before either return below; a table entry left pointing into this application would
  // dangle once it is unloaded.
  gDS->Dispatch      = mProbe.Dispatch;

  if (FileBuffer == nullptr) {
    Print (u"QZ-RESOLVE nothing dispatches=%d cache-before=%d cache-after=%d\n"_s, mProbe.Dispatches, Before, CachedInstances ());
    return EFI_NOT_FOUND;
  }

  PrintPath (u"QZ-RESOLVE "_s, ShortForm, u""_s);
  Print (u" size=%d dispatches=%d cache-before=%d cache-after=%d\n"_s, FileSize, mProbe.Dispatches, Before, CachedInstances ());
  FreePool (FileBuffer);
  FreePool (ShortForm);
  return EFI_SUCCESS;
}

} // namespace

} // namespace BootDeviceProbe

extern "C"
EFI_STATUS
EFIAPI
BootDeviceProbeMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;
  EFI_STATUS                 Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  if (EFI_ERROR (Status) || (LoadedImage->LoadOptions == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // The shell passes the command line: "BootDeviceProbe.efi <verb> [<argument>]".
  //
  UINTN   Length = LoadedImage->LoadOptionsSize / sizeof (CHAR16);
  // The load options need not end in a NUL, so one zeroed character is added. 10 bytes of options
  // give Length 5 and a buffer of 12 bytes.
  CHAR16  *Line  = static_cast<CHAR16 *>(AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (Line, LoadedImage->LoadOptions, Length * sizeof (CHAR16));
  // Moves to the first space after the program name and then past the whole run of spaces. A line
  // without a space leaves Verb null and ends in the usage text.
  CHAR16  *Verb = StrStr (Line, u" "_s);
  while ((Verb != nullptr) && (*Verb == u' ')) {
    ++Verb;
  }

  // The space after the verb is overwritten with a NUL, which cuts the line into two strings in
  // place. "describe " with a trailing space thus still compares equal to "describe".
  CHAR16  *Argument = (Verb != nullptr) ? StrStr (Verb, u" "_s) : nullptr;
  if (Argument != nullptr) {
    *Argument++ = 0;
    while (*Argument == u' ') {
      ++Argument;
    }
  }

  if ((Verb != nullptr) && (StrCmp (Verb, u"describe"_s) == 0)) {
    Status = BootDeviceProbe::Describe ();
  } else if ((Verb != nullptr) && (Argument != nullptr) && (StrCmp (Verb, u"resolve"_s) == 0)) {
    Status = BootDeviceProbe::Resolve (Argument);
  } else {
    Print (u"QZ-USAGE BootDeviceProbe describe | resolve <partition GUID>\n"_s);
    Status = EFI_INVALID_PARAMETER;
  }

  // Verb and Argument point into Line, so it can be freed only after the command has run.
  FreePool (Line);
  return Status;
}
