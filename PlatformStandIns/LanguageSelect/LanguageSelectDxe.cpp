/** @file
  Stand-in for LanguageSelectProtocol: the platform language is PlatformLang,
  one of the fourteen languages of the setup string index (entries 85 to 98
  name them in this order). The keyboard layout does not change here. Not
  product code.
**/
#include <Library/CxxSupportLib.h>
#include <Protocol/LanguageSelect.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace StandIn {
namespace {

constexpr const CHAR8  *kLanguageCodes[QZ_LANGUAGE_SELECT_COUNT] = {
  "en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT",
  "da-DA", "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW",
};

/// Index of the current PlatformLang; 0 (English) when it is none of them.
EFI_STATUS
EFIAPI
GetLanguageIndex (
  OUT UINT8  *Index
  )
{
  if (Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Index = 0;
  CHAR8  *Current = nullptr;
  if (EFI_ERROR (GetEfiGlobalVariable2 (u"PlatformLang"_s, reinterpret_cast<VOID **>(&Current), nullptr)) ||
      (Current == nullptr))
  {
    return EFI_NOT_FOUND;
  }

  for (UINT8 Each = 0; Each < QZ_LANGUAGE_SELECT_COUNT; ++Each) {
    if (AsciiStrCmp (Current, kLanguageCodes[Each]) == 0) {
      *Index = Each;
      break;
    }
  }

  FreePool (Current);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SetLanguageIndex (
  IN UINT8    Index,
  IN BOOLEAN  ChangeKeyboard
  )
{
  if (Index >= QZ_LANGUAGE_SELECT_COUNT) {
    return EFI_INVALID_PARAMETER;
  }

  return gRT->SetVariable (
                const_cast<CHAR16 *>(u"PlatformLang"_s),
                &gEfiGlobalVariableGuid,
                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                AsciiStrSize (kLanguageCodes[Index]),
                const_cast<CHAR8 *>(kLanguageCodes[Index])
                );
}

constinit QZ_LANGUAGE_SELECT_PROTOCOL  mLanguageSelect = { GetLanguageIndex, SetLanguageIndex };

} // namespace
} // namespace StandIn

extern "C" EFI_STATUS EFIAPI
LanguageSelectStandInEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_HANDLE  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces (&Handle, &gQzLanguageSelectProtocolGuid, &StandIn::mLanguageSelect, nullptr);
}
