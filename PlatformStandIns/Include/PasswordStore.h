/** @file
  The stand-ins' password store: the BIOS administrator and power-on
  passwords as PBKDF2-HMAC-SHA256 hashes with a random salt each, in one
  non-volatile variable with boot-service access only, so that the operating
  system can neither read nor rewrite it. Shared by the password service and
  the password check stand-ins. Not product code.
**/
#pragma once

#include <Library/CxxSupportLib.h>

extern "C" {
#include <Uefi.h>
#include <Library/BaseCryptLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
extern EFI_GUID  gQzStandInScenarioGuid;
}

namespace StandIn {

inline constexpr UINTN   kPasswordSaltSize   = 16;
inline constexpr UINTN   kPasswordHashSize   = SHA256_DIGEST_SIZE;
inline constexpr UINTN   kPasswordIterations = 10000;
inline constexpr UINT32  kPasswordStoreAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr const CHAR16  *kPasswordStoreName = u"QzPasswordStore"_s;

#pragma pack(1)
struct StoredPassword {
  UINT8  Set;
  UINT8  Salt[kPasswordSaltSize];
  UINT8  Hash[kPasswordHashSize];
};

/// Slot 0 "AdminPW", slot 1 "PowerOnPW".
struct PasswordStore {
  StoredPassword  Slots[2];
};
#pragma pack()

/// The store as the firmware wrote it; a variable of another size or with
/// runtime access (which only the operating system would give it) reads
/// as no passwords.
inline BOOLEAN
ReadPasswordStore (
  OUT PasswordStore  &Store
  )
{
  UINT32  Attributes = 0;
  UINTN   Size       = sizeof (Store);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(kPasswordStoreName), &gQzStandInScenarioGuid, &Attributes, &Size, &Store)) ||
      (Size != sizeof (Store)) || (Attributes != kPasswordStoreAttributes))
  {
    ZeroMem (&Store, sizeof (Store));
    return FALSE;
  }

  return TRUE;
}

inline BOOLEAN
HashPassword (
  IN  CONST CHAR16  *Password,
  IN  UINTN         Length,
  IN  CONST UINT8   (&Salt)[kPasswordSaltSize],
  OUT UINT8         (&Hash)[kPasswordHashSize]
  )
{
  return Pkcs5HashPassword (
           Length * sizeof (CHAR16),
           reinterpret_cast<CONST CHAR8 *>(Password),
           kPasswordSaltSize,
           Salt,
           kPasswordIterations,
           SHA256_DIGEST_SIZE,
           kPasswordHashSize,
           Hash
           );
}

/// TRUE when Password is the stored one; the hashes are compared in constant time.
inline BOOLEAN
PasswordMatches (
  IN CONST StoredPassword  &Stored,
  IN CONST CHAR16          *Password,
  IN UINTN                 Length
  )
{
  UINT8  Hash[kPasswordHashSize];

  if ((Stored.Set == 0) || (Password == nullptr) || !HashPassword (Password, Length, Stored.Salt, Hash)) {
    return FALSE;
  }

  UINT8  Difference = 0;
  for (UINTN Index = 0; Index < kPasswordHashSize; ++Index) {
    Difference |= static_cast<UINT8>(Hash[Index] ^ Stored.Hash[Index]);
  }

  ZeroMem (Hash, sizeof (Hash));
  return Difference == 0;
}

} // namespace StandIn
