/** @file
  The loader's start list: variables set and images started from files.
**/
#include "StartList.h"

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace FvLoader {
namespace {

// Makes one pass over the list text per call, acting only on lines whose first word matches the
// requested kind. Each line is copied into a local buffer and split there, so the caller's text
// stays unchanged and can be used again for the next kind. Matching lines then either set a
// variable or load and start an image. Failures are printed rather than returned, and the pass
// goes on with the next line.
constexpr UINTN  kMaxLine   = 512;
// The longest entry needs five: keyword, name, GUID, attributes and data.
constexpr UINTN  kMaxFields = 5;

/// One line split at blanks; fields point into Text.
struct Line {
  CHAR8  Text[kMaxLine];
  CHAR8  *Fields[kMaxFields];
  UINTN  Count;
};

VOID
Split (
  IN OUT Line  &Entry
  )
{
  Entry.Count = 0;
  CHAR8  *Cursor = Entry.Text;
  while ((*Cursor != '\0') && (Entry.Count < kMaxFields)) {
    // Zeroing the blanks also terminates the field before them.
    while ((*Cursor == ' ') || (*Cursor == '\t')) {
      *Cursor++ = '\0';
    }

    // Trailing blanks would otherwise add an empty field.
    if (*Cursor == '\0') {
      break;
    }

    Entry.Fields[Entry.Count++] = Cursor;
    while ((*Cursor != '\0') && (*Cursor != ' ') && (*Cursor != '\t')) {
      ++Cursor;
    }
  }
}

// Returns a signed value so that -1 can mark a character that is no hex digit; 'b' gives 11.
INTN
HexDigit (
  IN CHAR8  C
  )
{
  if ((C >= '0') && (C <= '9')) {
    return C - '0';
  }

  if ((C >= 'a') && (C <= 'f')) {
    return C - 'a' + 10;
  }

  if ((C >= 'A') && (C <= 'F')) {
    return C - 'A' + 10;
  }

  return -1;
}

VOID
SetListedVariable (
  IN CONST Line  &Entry
  )
{
  EFI_GUID  Guid;
  if ((Entry.Count != 5) || EFI_ERROR (AsciiStrToGuid (Entry.Fields[2], &Guid))) {
    Print (u"[fv-loader] bad variable entry\n"_s);
    return;
  }

  CHAR16  Name[64];
  UINT8   Data[kMaxLine / 2];
  UINTN   Size = 0;
  AsciiStrToUnicodeStrS (Entry.Fields[1], Name, ARRAY_SIZE (Name));
  // Takes two digits per byte, so "0A1F" gives 0x0A, 0x1F. Hex[0] is tested first so that Hex[1]
  // is never read past the terminator.
  for (CONST CHAR8 *Hex = Entry.Fields[4]; (Hex[0] != '\0') && (Hex[1] != '\0') && (Size < sizeof (Data)); Hex += 2) {
    INTN  High = HexDigit (Hex[0]);
    INTN  Low  = HexDigit (Hex[1]);
    if ((High < 0) || (Low < 0)) {
      break;
    }

    Data[Size++] = static_cast<UINT8>((High << 4) | Low);
  }

  UINT32      Attributes = static_cast<UINT32>(AsciiStrHexToUintn (Entry.Fields[3]));
  EFI_STATUS  Status     = gRT->SetVariable (Name, &Guid, Attributes, Size, Data);
  Print (u"[fv-loader] variable %s: %r\n"_s, Name, Status);
}

VOID
StartListedImage (
  IN CONST Line  &Entry,
  IN EFI_HANDLE  Device
  )
{
  if (Entry.Count != 2) {
    Print (u"[fv-loader] bad image entry\n"_s);
    return;
  }

  CHAR16  Path[128];
  AsciiStrToUnicodeStrS (Entry.Fields[1], Path, ARRAY_SIZE (Path));
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  File{FileDevicePath (Device, Path)};
  EFI_HANDLE                              Image  = nullptr;
  EFI_STATUS                              Status = File ? gBS->LoadImage (FALSE, gImageHandle, File.Get (), nullptr, 0, &Image)
                                                        : EFI_OUT_OF_RESOURCES;
  if (EFI_ERROR (Status)) {
    Print (u"[fv-loader] %s refused: %r\n"_s, Path, Status);
    // LoadImage can fail with a security violation and still return a handle, which has to be
    // unloaded.
    if (Image != nullptr) {
      gBS->UnloadImage (Image);
    }

    return;
  }

  Print (u"[fv-loader] starting %s\n"_s, Path);
  Status = gBS->StartImage (Image, nullptr, nullptr);
  Print (u"[fv-loader] %s returned: %r\n"_s, Path, Status);
}

} // namespace

VOID
RunStartList (
  IN CONST CHAR8  *List,
  IN UINTN        Size,
  IN EFI_HANDLE   Device,
  IN StartEntry   Kind
  )
{
  // The order must match StartEntry, whose value is the index.
  static constexpr const CHAR8  *kKeywords[] = { "var", "driver", "app" };
  CONST CHAR8                   *Keyword     = kKeywords[static_cast<UINTN>(Kind)];

  for (UINTN Start = 0; Start < Size;) {
    Line   Entry{};
    UINTN  Length = 0;
    while ((Start + Length < Size) && (List[Start + Length] != '\n') && (List[Start + Length] != '\r')) {
      // Excess characters are counted but not stored, so Start still reaches the line's end and
      // the zeroed last byte terminates Text.
      if (Length < kMaxLine - 1) {
        Entry.Text[Length] = List[Start + Length];
      }

      ++Length;
    }

    // Skips one line-end character; with CR LF the LF then reads as an empty line, which is
    // ignored.
    Start += Length + 1;
    Split (Entry);
    if ((Entry.Count == 0) || (AsciiStrCmp (Entry.Fields[0], Keyword) != 0)) {
      continue;
    }

    if (Kind == StartEntry::Variable) {
      SetListedVariable (Entry);
    } else {
      StartListedImage (Entry, Device);
    }
  }
}

} // namespace FvLoader
