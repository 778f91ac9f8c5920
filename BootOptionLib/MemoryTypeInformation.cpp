/** @file
  Keeps the MemoryTypeInformation variable in step with the memory this boot
  used: each type's page count grows to a quarter above the current use when
  the use went up, and shrinks only in a boot with default settings. When the
  stored value changed and the platform asks for it, the machine is reset so
  that the next boot starts with the new sizes.
**/
#include "BootAttemptInternal.h"

extern "C" {
#include <Guid/MemoryTypeInformation.h>
#include <Library/HobLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootOption {

namespace {

/// An array of (type, pages) pairs ends at its first entry of type 15 or
/// above: the platform's data ends with 15, this EDK II (which added type
/// 15, unaccepted memory, never counted in these arrays) ends with
/// EfiMaxMemoryType, 16. Stopping at either keeps every walk inside an
/// array ended either way.
constexpr UINT32  kFirstEndOfMemoryTypes = 15;
/// The current-use table holds at most one entry per memory type and its end.
constexpr UINTN   kMaxCurrentEntries = static_cast<UINTN>(EfiMaxMemoryType) + 1;

static_assert (EfiMaxMemoryType >= kFirstEndOfMemoryTypes);

BOOLEAN
IsEndOfMemoryTypes (
  IN UINT32  Type
  )
{
  return (BOOLEAN)(Type >= kFirstEndOfMemoryTypes);
}

constexpr const CHAR16  *kMemoryTypeInformationName = u"MemoryTypeInformation"_s;

/// Pages of Type in the current-use table, or FALSE when it has no such entry.
BOOLEAN
FindCurrentPages (
  IN  CONST EFI_MEMORY_TYPE_INFORMATION  *Current,
  IN  UINT32                             Type,
  OUT UINT32                             *Pages
  )
{
  for (UINTN Index = 0; (Index < kMaxCurrentEntries) && !IsEndOfMemoryTypes (Current[Index].Type); ++Index) {
    if (Current[Index].Type == Type) {
      *Pages = Current[Index].NumberOfPages;
      return TRUE;
    }
  }

  return FALSE;
}

} // namespace

UINT32
NextMemoryTypePages (
  IN UINT32         Previous,
  IN UINT32         Current,
  IN EFI_BOOT_MODE  BootMode
  )
{
  // In 64 bits: Current plus a half or a quarter must not wrap.
  UINT64  Used = Current;
  UINT64  Next = Previous;

  if (Used + Used / 2 < Previous) {
    if (BootMode == BOOT_WITH_DEFAULT_SETTINGS) {
      Next = Used + Used / 4;
    }
  } else if (Used > Previous) {
    Next = Used + Used / 4;
  }

  if ((Next >= 1) && (Next <= 3)) {
    Next = 4;
  }

  return (Next > MAX_UINT32) ? MAX_UINT32 : static_cast<UINT32>(Next);
}

VOID
UpdateMemoryTypeInformation (
  VOID
  )
{
  EFI_BOOT_MODE  BootMode = GetBootModeHob ();
  if (BootMode == BOOT_IN_RECOVERY_MODE) {
    return;
  }

  BOOLEAN  Existed = FALSE;
  if (BootMode != BOOT_WITH_DEFAULT_SETTINGS) {
    UINTN  Size = 0;
    Existed = (BOOLEAN)(gRT->GetVariable (
                               const_cast<CHAR16 *>(kMemoryTypeInformationName),
                               &gEfiMemoryTypeInformationGuid,
                               nullptr,
                               &Size,
                               nullptr
                               ) == EFI_BUFFER_TOO_SMALL);
  }

  EFI_MEMORY_TYPE_INFORMATION  *Current = nullptr;
  if (EFI_ERROR (EfiGetSystemConfigurationTable (&gEfiMemoryTypeInformationGuid, reinterpret_cast<VOID **>(&Current))) ||
      (Current == nullptr))
  {
    return;
  }

  EFI_HOB_GUID_TYPE  *Hob = static_cast<EFI_HOB_GUID_TYPE *>(GetFirstGuidHob (&gEfiMemoryTypeInformationGuid));
  if (Hob == nullptr) {
    return;
  }

  auto   *Previous   = static_cast<EFI_MEMORY_TYPE_INFORMATION *>(GET_GUID_HOB_DATA (Hob));
  UINTN  HobSize     = GET_GUID_HOB_DATA_SIZE (Hob);
  UINTN  HobEntries  = HobSize / sizeof (EFI_MEMORY_TYPE_INFORMATION);
  BOOLEAN  Changed   = FALSE;

  // The HOB's size bounds the walk also when its end entry is missing.
  for (UINTN Index = 0; (Index < HobEntries) && !IsEndOfMemoryTypes (Previous[Index].Type); ++Index) {
    UINT32  CurrentPages = 0;
    if (!FindCurrentPages (Current, Previous[Index].Type, &CurrentPages)) {
      continue;
    }

    UINT32  Next = NextMemoryTypePages (Previous[Index].NumberOfPages, CurrentPages, BootMode);
    if (Next != Previous[Index].NumberOfPages) {
      Previous[Index].NumberOfPages = Next;
      Changed                       = TRUE;
    }
  }

  if (!Changed && Existed) {
    return;
  }

  EFI_STATUS  Status = SetVariableReportingFailure (
                         kMemoryTypeInformationName,
                         &gEfiMemoryTypeInformationGuid,
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                         HobEntries * sizeof (EFI_MEMORY_TYPE_INFORMATION),
                         Previous
                         );
  if (!EFI_ERROR (Status) && Existed && GetPlatformBool (PlatformBool::ResetOnMemoryTypeChange)) {
    gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

} // namespace BootOption
