/** @file
  DebugLib for the host: DEBUG () output is kept per test (and echoed to
  stderr when QZ_HOST_DEBUG is set); a failing ASSERT fails the running test
  at the firmware's file and line and lets it continue.

  One kind of ASSERT is expected rather than a fault: EDK II's libraries
  assert that an allocation succeeded and then handle the failure. While a
  test injects allocation failures, such an assert in EDK II's own sources
  is counted and logged, not failed; the firmware's own code has no such
  exemption.
**/
#include "PlatformState.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/DebugPrintErrorLevelLib.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxDebugMessage = 512;

void
Emit (const char *Text)
{
  if (Emu::Detail::Active ()) {
    Emu::Detail::S ().DebugText += Text;
  }
  if (std::getenv ("QZ_HOST_DEBUG") != nullptr) {
    std::fputs (Text, stderr);
  }
}

} // namespace

extern "C" {

VOID EFIAPI
DebugVPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, IN VA_LIST VaListMarker)
{
  if (!DebugPrintLevelEnabled (ErrorLevel)) {
    return;
  }
  CHAR8 Buffer[kMaxDebugMessage];
  AsciiVSPrint (Buffer, sizeof (Buffer), Format, VaListMarker);
  Emit (reinterpret_cast<const char *>(Buffer));
}

VOID EFIAPI
DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...)
{
  VA_LIST Marker;
  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}

VOID EFIAPI
DebugBPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, IN BASE_LIST BaseListMarker)
{
  if (!DebugPrintLevelEnabled (ErrorLevel)) {
    return;
  }
  CHAR8 Buffer[kMaxDebugMessage];
  AsciiBSPrint (Buffer, sizeof (Buffer), Format, BaseListMarker);
  Emit (reinterpret_cast<const char *>(Buffer));
}

namespace {

bool
IsEdk2AllocationAssertUnderInjection (const char *File, const char *What)
{
  constexpr std::size_t  kEdk2DirLength = sizeof (QZ_EDK2_DIR) - 1;

  return Emu::Detail::Active () && Emu::AllocationFailureInjected () &&
         (std::strncmp (File, QZ_EDK2_DIR "/", kEdk2DirLength + 1) == 0) &&
         ((std::strstr (What, "!= ((void *) 0)") != nullptr) || (std::strstr (What, "!= NULL") != nullptr));
}

} // namespace

VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  const char *File = FileName != nullptr ? reinterpret_cast<const char *>(FileName) : "(NULL) Filename";
  const char *What = Description != nullptr ? reinterpret_cast<const char *>(Description) : "(NULL) Description";
  if (IsEdk2AllocationAssertUnderInjection (File, What)) {
    char Line[kMaxDebugMessage];
    std::snprintf (Line, sizeof (Line), "ASSERT after an injected allocation failure (expected): %s(%u): %s\n",
                   File, static_cast<unsigned>(LineNumber), What);
    Emit (Line);
    return;
  }
  if (Emu::Detail::Active ()) {
    Emu::Detail::S ().Asserts++;
  }
  ADD_FAILURE_AT (File, static_cast<int>(LineNumber)) << "firmware ASSERT: " << What;
}

VOID *EFIAPI
DebugClearMemory (OUT VOID *Buffer, IN UINTN Length)
{
  return std::memset (Buffer, PcdGet8 (PcdDebugClearMemoryValue), Length);
}

BOOLEAN EFIAPI
DebugAssertEnabled (VOID)
{
  return (PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0;
}

BOOLEAN EFIAPI
DebugPrintEnabled (VOID)
{
  return (PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0;
}

BOOLEAN EFIAPI
DebugCodeEnabled (VOID)
{
  return (PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_DEBUG_CODE_ENABLED) != 0;
}

BOOLEAN EFIAPI
DebugClearMemoryEnabled (VOID)
{
  return (PcdGet8 (PcdDebugPropertyMask) & DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED) != 0;
}

BOOLEAN EFIAPI
DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel)
{
  return (ErrorLevel & GetDebugPrintErrorLevel ()) != 0;
}

} // extern "C"

namespace Emu {

std::string
DebugOutput ()
{
  return Detail::S ().DebugText;
}

void
ClearDebugOutput ()
{
  Detail::S ().DebugText.clear ();
}

std::size_t
AssertCount ()
{
  return Detail::S ().Asserts;
}

} // namespace Emu
