/** @file
  The test fixture: a fresh platform per test, the module-under-test image,
  the start-up sequence the firmware's AutoGen would run (library
  constructors, drivers of the test binary, later constructors), and the
  end-of-test checks (leaks, TPL).
**/
#include "PlatformState.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiDatabase.h>

typedef EFI_STATUS (EFIAPI *EMU_ENTRY) (EFI_HANDLE, EFI_SYSTEM_TABLE *);
typedef struct {
  const char *Name;
  EMU_ENTRY   Entry;
} EMU_NAMED_ENTRY;

// Generated per test binary by qz_add_host_test.
extern const EMU_NAMED_ENTRY gEmuEarlyConstructors[];
extern const EMU_NAMED_ENTRY gEmuLateConstructors[];
extern const EMU_NAMED_ENTRY gEmuDrivers[];
}

namespace Emu {

using namespace Detail;

namespace {

void
RunConstructors (const EMU_NAMED_ENTRY *List)
{
  for (; List->Name != nullptr; ++List) {
    EFI_STATUS Status = List->Entry (S ().ModuleImage, &S ().SystemTable);
    EXPECT_EQ (Status, EFI_SUCCESS) << "library constructor " << List->Name;
  }
}

/// A platform always has some HII packages (fonts, its own strings); an
/// empty HII database is a state EDK II's HiiDatabaseDxe does not expect at
/// ready-to-boot. The platform registers one package list of its own.
void
RegisterPlatformPackageList ()
{
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)))) {
    return;
  }
  static constexpr EFI_GUID kPlatformPackages = {0x51D6C3B0, 0x0E4B, 0x4E7B, {0x9B, 0x55, 0x6A, 0x2D, 0x30, 0x88, 0x4F, 0x12}};
  struct {
    EFI_HII_PACKAGE_LIST_HEADER Header;
    EFI_HII_PACKAGE_HEADER      End;
  } List{};
  List.Header.PackageListGuid = kPlatformPackages;
  List.Header.PackageLength   = sizeof (List);
  List.End.Length             = sizeof (EFI_HII_PACKAGE_HEADER);
  List.End.Type               = EFI_HII_PACKAGE_END;
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ (Database->NewPackageList (Database, &List.Header, nullptr, &Handle), EFI_SUCCESS);
}

} // namespace

void
PlatformTest::SetUp ()
{
  EdkHostPcdReset ();
  CreatePlatform ();
  State &St = S ();

  // The module under test, as loaded from its firmware file.
  std::u16string Path = u"FvFile(";
  for (char C : GuidText (gEfiCallerIdGuid)) {
    Path.push_back (static_cast<char16_t>(C));
  }
  Path += u")";
  LoadedImage *Module = nullptr;
  St.ModuleImage = CreateImageHandle (St.CoreImageHandle, DevicePathFromText (Path), Path, &Module);
  Module->Started  = true;
  Module->Resident = true;
  gImageHandle     = St.ModuleImage;

  BeforeConstructors ();
  RunConstructors (gEmuEarlyConstructors);
  for (const EMU_NAMED_ENTRY *Driver = gEmuDrivers; Driver->Name != nullptr; ++Driver) {
    EFI_STATUS Status = RunDriverEntry (Driver->Name, Driver->Entry);
    EXPECT_EQ (Status, EFI_SUCCESS) << "driver " << Driver->Name;
  }
  RegisterPlatformPackageList ();
  RunConstructors (gEmuLateConstructors);

  // What the platform and the start-up made is not the test's doing.
  KeepAllocations ();
  St.Allocations = 0;
  St.Writes.clear ();
  St.StatusCodes.clear ();
  St.IoLog.clear ();
  St.Starts.clear ();
  St.Loads.clear ();
}

void
PlatformTest::TearDown ()
{
  State &St = S ();
  EXPECT_EQ (St.Tpl, static_cast<EFI_TPL>(TPL_APPLICATION)) << "the test ended at a raised TPL";
  ReportTestLeaks ();
  DestroyPlatform ();
}

} // namespace Emu
