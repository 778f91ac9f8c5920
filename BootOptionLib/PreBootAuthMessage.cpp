/** @file
  The message box of the pre-boot authentication step: the application's
  error, or its absence, and the prompt to boot on with Enter.
**/
#include "PreBootAuthInternal.h"

#include <Protocol/MessageBox.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {
namespace {

constexpr PreBootAuthString  kErrorLines[] = {
  PreBootAuthString::ApplicationError, PreBootAuthString::ContactSupport,
  PreBootAuthString::EmptyLine,        PreBootAuthString::PressEnter
};

constexpr PreBootAuthString  kMissingLines[] = {
  PreBootAuthString::ApplicationMissing, PreBootAuthString::EmptyLine, PreBootAuthString::PressEnter
};

/// Lines of the box: the four a message holds and a NULL after them.
constexpr UINTN  kLineSlots = kPreBootAuthMessageLines + 1;

template <UINTN N>
VOID
AddLines (
  IN OUT CHAR16                   **Lines,
  IN OUT UINTN                    *Count,
  IN     EFI_HII_HANDLE           HiiHandle,
  IN     const PreBootAuthString  (&Ids)[N]
  )
{
  for (PreBootAuthString Id : Ids) {
    AddMessageLine (Lines, Count, HiiHandle, static_cast<EFI_STRING_ID>(Id));
  }
}

VOID
ShowLines (
  IN QZ_MESSAGE_BOX_PROTOCOL  *MessageBox,
  IN EFI_HII_HANDLE           HiiHandle,
  IN UINTN                    Answer
  )
{
  Cxx::PoolPtr<CHAR16 *>  Lines{AllocateZeroPool (kLineSlots * sizeof (CHAR16 *))};
  if (!Lines) {
    return;
  }

  UINTN  Count = 0;
  if (Answer == kPreBootAuthError) {
    AddLines (Lines.Get (), &Count, HiiHandle, kErrorLines);
  } else {
    AddLines (Lines.Get (), &Count, HiiHandle, kMissingLines);
  }

  CONST EFI_INPUT_KEY  Enter  = { SCAN_NULL, CHAR_CARRIAGE_RETURN };
  UINTN                Output = 0;
  MessageBox->ShowMessage (u""_s, const_cast<CONST CHAR16 **>(Lines.Get ()), Count, &Enter, 1, FALSE, 0, &Output, TRUE);

  for (UINTN Index = 0; Index < Count; ++Index) {
    FreePool (Lines.Get ()[Index]);
  }
}

} // namespace

EFI_STATUS
AddMessageLine (
  IN OUT CHAR16          **Lines,
  IN OUT UINTN           *Count,
  IN     EFI_HII_HANDLE  HiiHandle,
  IN     EFI_STRING_ID   StringId
  )
{
  if ((Lines == nullptr) || (Count == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (*Count >= kPreBootAuthMessageLines) {
    return EFI_OUT_OF_RESOURCES;
  }

  CHAR16  *Text = (HiiHandle != nullptr) ? HiiGetString (HiiHandle, StringId, nullptr) : nullptr;
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }

  Lines[(*Count)++] = Text;
  return EFI_SUCCESS;
}

VOID
ShowPreBootAuthMessage (
  IN UINTN  Answer
  )
{
  EFI_HII_HANDLE  HiiHandle = RegisterPreBootAuthStrings ();

  QZ_MESSAGE_BOX_PROTOCOL  *MessageBox = nullptr;
  if (!EFI_ERROR (gBS->LocateProtocol (&gQzMessageBoxProtocolGuid, nullptr, reinterpret_cast<VOID **>(&MessageBox))) &&
      (MessageBox != nullptr) && (MessageBox->ShowMessage != nullptr))
  {
    ShowLines (MessageBox, HiiHandle, Answer);
  }

  //
  // Registered for this message only, so that the next one can register
  // again under the same GUID.
  //
  if (HiiHandle != nullptr) {
    HiiRemovePackages (HiiHandle);
  }
}

} // namespace BootOption
