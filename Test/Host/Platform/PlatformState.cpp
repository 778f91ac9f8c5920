/** @file
  The process-wide platform: building and discarding the system table, the
  service tables and every service group.
**/
#include "PlatformState.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/EventGroup.h>
}

#include <cstring>

extern "C" {
// Data and bss of the EDK II libraries compiled from the tree.
extern char __start_qzedk2_data[] __attribute__ ((weak));
extern char __stop_qzedk2_data[] __attribute__ ((weak));
extern char __start_qzedk2_bss[] __attribute__ ((weak));
extern char __stop_qzedk2_bss[] __attribute__ ((weak));
// Data and bss of the firmware sources of the test binary.
extern char __start_qzfw_data[] __attribute__ ((weak));
extern char __stop_qzfw_data[] __attribute__ ((weak));
extern char __start_qzfw_bss[] __attribute__ ((weak));
extern char __stop_qzfw_bss[] __attribute__ ((weak));
void EmuResetDriverGlobals (const char *Name, char *Data, char *DataEnd, char *Bss, char *BssEnd, char *Text,
                            char *TextEnd);
}

namespace Emu::Detail {

namespace {

State *mPlatform = nullptr;

UINT32
Crc32 (const void *Data, std::size_t Size)
{
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINT32      Crc   = 0xFFFFFFFFU;
  for (std::size_t I = 0; I < Size; ++I) {
    Crc ^= Bytes[I];
    for (int Bit = 0; Bit < 8; ++Bit) {
      Crc = (Crc >> 1) ^ (0xEDB88320U & (0U - (Crc & 1U)));
    }
  }
  return ~Crc;
}

VOID EFIAPI
CoreCopyMem (VOID *Destination, VOID *Source, UINTN Length)
{
  std::memmove (Destination, Source, Length);
}

VOID EFIAPI
CoreSetMem (VOID *Buffer, UINTN Size, UINT8 Value)
{
  std::memset (Buffer, Value, Size);
}

EFI_STATUS EFIAPI
CoreCalculateCrc32 (VOID *Data, UINTN DataSize, UINT32 *Crc32Out)
{
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32 (Data, DataSize);
  return EFI_SUCCESS;
}

} // namespace

void
UpdateTableCrc (EFI_TABLE_HEADER *Header, std::size_t Size)
{
  Header->CRC32 = 0;
  Header->CRC32 = Crc32 (Header, Size);
}

State &
S ()
{
  if (mPlatform == nullptr) {
    ADD_FAILURE () << "no emulated platform: derive the test fixture from Emu::PlatformTest";
    std::abort ();
  }
  return *mPlatform;
}

bool
Active ()
{
  return mPlatform != nullptr;
}

void
CreatePlatform ()
{
  if (mPlatform != nullptr) {
    DestroyPlatform ();
  }
  // The EDK II libraries and the firmware under test start as freshly
  // loaded: no pointer cached from an earlier test's platform survives
  // (DxeHobLib's HOB list, a module's state, ...).
  EmuResetDriverGlobals ("EDK II libraries", __start_qzedk2_data, __stop_qzedk2_data, __start_qzedk2_bss,
                         __stop_qzedk2_bss, nullptr, nullptr);
  EmuResetDriverGlobals ("firmware under test", __start_qzfw_data, __stop_qzfw_data, __start_qzfw_bss, __stop_qzfw_bss,
                         nullptr, nullptr);
  mPlatform = new State{};
  State &St = *mPlatform;

  auto &Bs = St.BootServices;
  Bs.Hdr.Signature  = EFI_BOOT_SERVICES_SIGNATURE;
  Bs.Hdr.Revision   = EFI_2_70_SYSTEM_TABLE_REVISION;
  Bs.Hdr.HeaderSize = sizeof (EFI_BOOT_SERVICES);
  Bs.CopyMem        = CoreCopyMem;
  Bs.SetMem         = CoreSetMem;
  Bs.CalculateCrc32 = CoreCalculateCrc32;

  auto &Rt = St.RuntimeServices;
  Rt.Hdr.Signature  = EFI_RUNTIME_SERVICES_SIGNATURE;
  Rt.Hdr.Revision   = EFI_2_70_SYSTEM_TABLE_REVISION;
  Rt.Hdr.HeaderSize = sizeof (EFI_RUNTIME_SERVICES);

  auto &Sys = St.SystemTable;
  Sys.Hdr.Signature    = EFI_SYSTEM_TABLE_SIGNATURE;
  Sys.Hdr.Revision     = EFI_2_70_SYSTEM_TABLE_REVISION;
  Sys.Hdr.HeaderSize   = sizeof (EFI_SYSTEM_TABLE);
  static CHAR16 Vendor[] = {'Q', 'Z', ' ', 'H', 'o', 's', 't', 0};
  Sys.FirmwareVendor   = Vendor;
  Sys.FirmwareRevision = 0x00010000;
  Sys.BootServices     = &Bs;
  Sys.RuntimeServices  = &Rt;

  InitMemoryServices (St);
  InitHandleServices (St);
  InitDriverModelServices (St);
  InitEventServices (St);
  InitImageServices (St);
  InitVariableServices (St);
  InitRuntimeServices (St);

  // The EDK II libraries the platform itself uses see the tables at once;
  // the module's constructors set the same values again.
  gST = &Sys;
  gBS = &Bs;
  gRT = &Rt;
  InitVariableChecks (St);

  InitConfigTables (St);
  InitStatusCodes (St);
  InitConsole (St);
  InitIoDevices (St);

  // The image that owns the platform's own opens (HandleProtocol, ...).
  St.CoreImageHandle = CreateImageHandle (nullptr, nullptr, u"DxeCore", nullptr);
  St.Images[St.CoreImageHandle]->Started = true;

  UpdateTableCrc (&Bs.Hdr, sizeof (Bs));
  UpdateTableCrc (&Rt.Hdr, sizeof (Rt));
  UpdateTableCrc (&Sys.Hdr, sizeof (Sys));
}

void
DestroyPlatform ()
{
  if (mPlatform == nullptr) {
    return;
  }
  ReleaseMemory (*mPlatform);
  delete mPlatform;
  mPlatform = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  gImageHandle = nullptr;
}

} // namespace Emu::Detail
