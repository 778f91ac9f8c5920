/** @file
  The messages of the pre-boot authentication step in the fourteen
  languages of the startup menu, registered as an HII string package list
  under the running module's own GUID.
**/
#include "PreBootAuthInternal.h"

extern "C" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace BootOption {
namespace {

// Must equal the number of PreBootAuthString ids, since it fixes the length of each language's
// string array and so the number of string blocks written per package.
constexpr UINTN  kMessageStringCount = 6;

// One row becomes one string package. Both the sizing and the writing code run StrSize over the
// whole array, so each row must fill all six places; a place left out would be a NULL pointer and
// not an empty string.
struct MessageLanguage {
  CONST CHAR8   *Code;
  // The place in the array decides the id, which is the index plus 1: Strings[4] is reached as
  // PressEnter (5). A reordered row would show the wrong text without any error.
  CONST CHAR16  *Strings[kMessageStringCount];   ///< string ids 1..6
};

/// en-US first: a string missing in the platform language is taken from it.
constexpr MessageLanguage  kMessageLanguages[] = {
  { "en-US", { u"English"_s,
               u"An error was reported by the preboot authentication application."_s,
               u"If it occurs again, please contact an QZ support representative."_s,
               u"The preboot authentication application cannot be found."_s,
               u"Press Enter key to attempt boot without authenticating."_s,
               u""_s } },
  { "zh-TW", { u"繁体中文"_s,
               u"預先開機驗證應用程式回報了錯誤。"_s,
               u"如果再次發生，請聯絡 QZ 技術支援代表。"_s,
               u"找不到預先開機驗證應用程式。"_s,
               u"按 Enter 鍵嘗試在不驗證的情況下開機。"_s,
               u""_s } },
  { "zh-CN", { u"简体中文"_s,
               u"预启动身份验证应用程序报告了错误。"_s,
               u"如果再次出现此问题，请联系 QZ 技术支持代表。"_s,
               u"找不到预启动身份验证应用程序。"_s,
               u"按 Enter 键尝试在不进行身份验证的情况下启动。"_s,
               u""_s } },
  { "sv-SV", { u"Svenska"_s,
               u"Autentiseringsprogrammet för förstart rapporterade ett fel."_s,
               u"Kontakta en representant för QZ-supporten om felet uppstår igen."_s,
               u"Autentiseringsprogrammet för förstart hittades inte."_s,
               u"Tryck på Enter för att försöka starta utan autentisering."_s,
               u""_s } },
  { "pt-PT", { u"Português"_s,
               u"A aplicação de autenticação de pré-arranque comunicou um erro."_s,
               u"Se voltar a ocorrer, contacte um representante do suporte QZ."_s,
               u"Não foi possível encontrar a aplicação de autenticação de pré-arranque."_s,
               u"Prima a tecla Enter para tentar arrancar sem autenticação."_s,
               u""_s } },
  { "no-NO", { u"Norsk"_s,
               u"Autentiseringsprogrammet for førstart rapporterte en feil."_s,
               u"Hvis dette skjer igjen, kontakt en representant for QZ-kundestøtte."_s,
               u"Finner ikke autentiseringsprogrammet for førstart."_s,
               u"Trykk Enter for å prøve å starte uten autentisering."_s,
               u""_s } },
  { "nl-BE", { u"Nederlands"_s,
               u"De pre-boot-verificatietoepassing heeft een fout gemeld."_s,
               u"Neem contact op met een QZ-supportmedewerker als dit opnieuw gebeurt."_s,
               u"De pre-boot-verificatietoepassing is niet gevonden."_s,
               u"Druk op Enter om op te starten zonder verificatie."_s,
               u""_s } },
  { "ja-JA", { u"にほんご"_s,
               u"プリブート認証アプリケーションがエラーを報告しました。"_s,
               u"再発する場合は、QZ サポート担当者にお問い合わせください。"_s,
               u"プリブート認証アプリケーションが見つかりません。"_s,
               u"認証せずに起動するには、Enter キーを押してください。"_s,
               u""_s } },
  { "it-IT", { u"Italiano"_s,
               u"L'applicazione di autenticazione pre-avvio ha segnalato un errore."_s,
               u"Se il problema si ripresenta, contattare un rappresentante dell'assistenza QZ."_s,
               u"Impossibile trovare l'applicazione di autenticazione pre-avvio."_s,
               u"Premere Invio per tentare l'avvio senza autenticazione."_s,
               u""_s } },
  { "fr-FR", { u"Français"_s,
               u"L'application d'authentification de pré-démarrage a signalé une erreur."_s,
               u"Si le problème se reproduit, contactez un représentant du support QZ."_s,
               u"L'application d'authentification de pré-démarrage est introuvable."_s,
               u"Appuyez sur Entrée pour démarrer sans authentification."_s,
               u""_s } },
  { "fi-FI", { u"Suomi"_s,
               u"Käynnistystä edeltävä todennussovellus ilmoitti virheestä."_s,
               u"Jos virhe toistuu, ota yhteys QZ-tuen edustajaan."_s,
               u"Käynnistystä edeltävää todennussovellusta ei löydy."_s,
               u"Paina Enter-näppäintä, jos haluat yrittää käynnistystä ilman todennusta."_s,
               u""_s } },
  { "es-ES", { u"Español"_s,
               u"La aplicación de autenticación previa al arranque ha notificado un error."_s,
               u"Si vuelve a ocurrir, póngase en contacto con un representante del servicio técnico de QZ."_s,
               u"No se encuentra la aplicación de autenticación previa al arranque."_s,
               u"Pulse la tecla Intro para intentar arrancar sin autenticación."_s,
               u""_s } },
  { "de-DE", { u"Deutsch"_s,
               u"Die Preboot-Authentifizierungsanwendung hat einen Fehler gemeldet."_s,
               u"Wenn der Fehler erneut auftritt, wenden Sie sich bitte an den QZ-Support."_s,
               u"Die Preboot-Authentifizierungsanwendung wurde nicht gefunden."_s,
               u"Drücken Sie die Eingabetaste, um ohne Authentifizierung zu starten."_s,
               u""_s } },
  { "da-DA", { u"Dansk"_s,
               u"Godkendelsesprogrammet før opstart rapporterede en fejl."_s,
               u"Kontakt en repræsentant for QZ-support, hvis det sker igen."_s,
               u"Godkendelsesprogrammet før opstart blev ikke fundet."_s,
               u"Tryk på Enter for at forsøge at starte uden godkendelse."_s,
               u""_s } },
};

// The header declares Language as a one-element array that really runs on for the length of the
// code, so sizes start from its offset and not from sizeof the header, which would count the first
// character twice. The fixed part before it takes 46 bytes.
constexpr UINTN  kLanguageNameOffset = OFFSET_OF (EFI_HII_STRING_PACKAGE_HDR, Language);

/// Bytes of one language's string package.
UINTN
StringPackageSize (
  IN CONST MessageLanguage  &Language
  )
{
  // AsciiStrSize counts the NUL, which belongs to the header: "en-US" gives 46 + 6 = 52 bytes.
  UINTN  Size = kLanguageNameOffset + AsciiStrSize (Language.Code);
  for (CONST CHAR16 *Text : Language.Strings) {
    Size += sizeof (EFI_HII_SIBT_STRING_UCS2_BLOCK) - sizeof (CHAR16) + StrSize (Text);
  }

  // The end block is a single type byte that closes the list of strings.
  return Size + sizeof (EFI_HII_SIBT_END_BLOCK);
}

/// Writes one language's string package at Out; returns the byte after it.
UINT8 *
WriteStringPackage (
  IN CONST MessageLanguage  &Language,
  OUT UINT8                 *Out
  )
{
  // Packages follow each other without padding and their lengths can be odd, so Out may have any
  // alignment.
  auto   *Header    = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(Out);
  UINTN  HeaderSize = kLanguageNameOffset + AsciiStrSize (Language.Code);

  // The length covers the whole package, header and end block included, because the reader steps
  // from one package to the next by it.
  Header->Header.Length    = static_cast<UINT32>(StringPackageSize (Language));
  Header->Header.Type      = EFI_HII_PACKAGE_STRINGS;
  // The string blocks begin right behind the language code, so the header size and the offset of
  // the string data are the same value. The LanguageWindow field is not written here and stays
  // zero from the caller's zeroed buffer.
  Header->HdrSize          = static_cast<UINT32>(HeaderSize);
  Header->StringInfoOffset = static_cast<UINT32>(HeaderSize);
  Header->LanguageName     = static_cast<EFI_STRING_ID>(PreBootAuthString::LanguageName);
  // Copies the NUL too, which ends the code inside the header.
  CopyMem (Header->Language, Language.Code, AsciiStrSize (Language.Code));

  UINT8  *Block = Out + HeaderSize;
  // The blocks carry no id. HII numbers them from 1 in the order they appear, so the array must be
  // written front to back with nothing skipped, not even the empty line.
  for (CONST CHAR16 *Text : Language.Strings) {
    *Block++ = EFI_HII_SIBT_STRING_UCS2;
    // The text starts one byte after the block type and is often unaligned, so it is copied as
    // bytes and not stored as CHAR16 values.
    CopyMem (Block, Text, StrSize (Text));
    Block += StrSize (Text);
  }

  *Block++ = EFI_HII_SIBT_END;
  // Equals Out plus StringPackageSize of the same language. The buffer is allocated from that
  // size, so a block added or changed here needs the same change there.
  return Block;
}

} // namespace

// Works in two passes over the language table, first adding up the sizes and then writing, so that
// one allocation holds all packages. NULL comes back when the buffer or the registration fails;
// AddMessageLine then finds no text.
EFI_HII_HANDLE
RegisterPreBootAuthStrings (
  VOID
  )
{
  // Starts at 4 for the length field in front of the packages, which counts itself.
  UINTN  Size = sizeof (UINT32);
  for (CONST MessageLanguage &Language : kMessageLanguages) {
    Size += StringPackageSize (Language);
  }

  // Zeroed memory is needed, as WriteStringPackage leaves some header fields untouched.
  Cxx::PoolPtr<UINT8>  Packages{AllocateZeroPool (Size)};
  if (!Packages) {
    return nullptr;
  }

  //
  // HiiAddPackages takes packages led by the length of the whole run.
  //
  WriteUnaligned32 (reinterpret_cast<UINT32 *>(Packages.Get ()), static_cast<UINT32>(Size));
  // The first package follows directly after the 4-byte length.
  UINT8  *Out = Packages.Get () + sizeof (UINT32);
  for (CONST MessageLanguage &Language : kMessageLanguages) {
    // Each call returns where the next package starts, so the run has no gaps.
    Out = WriteStringPackage (Language, Out);
  }

  //
  // The image handle as device handle keeps this list apart from the
  // module's own string package under the same GUID.
  //
  return HiiAddPackages (&gEfiCallerIdGuid, gImageHandle, Packages.Get (), nullptr);
}

} // namespace BootOption
