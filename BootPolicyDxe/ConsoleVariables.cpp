/** @file
  Console device variables: adding and removing one device path instance,
  and the console input lock that empties ConIn across boots until a boot
  without the lock request brings it back.
**/
#include "MeStatusAndDeviceHooks.h"

#include <Library/BootOptionLib.h>
#include <Library/CxxSupportLib.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace BootPolicy {
namespace {

constexpr UINT32  kNvAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32  kVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Console variables by index; the first three persist.
constexpr const CHAR16  *kConsoleNames[kConsoleVariableCount] = {
  u"ConIn"_s, u"ConOut"_s, u"ErrOut"_s, u"ConInDev"_s, u"ConOutDev"_s, u"ErrOutDev"_s,
};

constexpr const CHAR16  *kConsoleInput = u"ConIn"_s;

/// Reads a whole variable: EFI_SUCCESS with a NULL buffer and size 0 when
/// it does not exist; an error (nothing allocated) when it cannot be read.
EFI_STATUS
ReadVariable (
  IN  CONST CHAR16         *Name,
  IN  CONST EFI_GUID       *Guid,
  OUT Cxx::PoolPtr<UINT8>  &Buffer,
  OUT UINTN                &Size
  )
{
  EFI_STATUS  Status = EFI_SUCCESS;

  Buffer.Reset (static_cast<UINT8 *>(BootOption::ReadWholeVariable (Name, Guid, &Size, &Status)));
  return (Status == EFI_NOT_FOUND) ? EFI_SUCCESS : Status;
}

BOOLEAN
SamePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Left,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Right
  )
{
  if ((Left == nullptr) || (Right == nullptr)) {
    return Left == Right;
  }

  UINTN  Size = GetDevicePathSize (Left);
  return (Size == GetDevicePathSize (Right)) && (CompareMem (Left, Right, Size) == 0);
}

/// The new value of a console variable: Current without Remove, with Add
/// once at its end. Current itself when nothing changes.
EFI_STATUS
EditConsolePath (
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Current,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Add,
  IN  CONST EFI_DEVICE_PATH_PROTOCOL  *Remove,
  OUT EFI_DEVICE_PATH_PROTOCOL        **Edited
  )
{
  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Value;
  CONST EFI_DEVICE_PATH_PROTOCOL          *View = Current;

  if ((Remove != nullptr) && (Current != nullptr)) {
    EFI_DEVICE_PATH_PROTOCOL  *Left = nullptr;
    EFI_STATUS                Status = BootOption::FilterInstances (Current, Remove, &Left);
    if (EFI_ERROR (Status)) {
      return Status;
    }

    Value.Reset (Left);
    View = Left;
  }

  if ((Add != nullptr) && !BootOption::ContainsInstance (View, Add)) {
    Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Others;
    if (View != nullptr) {
      EFI_DEVICE_PATH_PROTOCOL  *Left = nullptr;
      EFI_STATUS                Status = BootOption::FilterInstances (View, Add, &Left);
      if (EFI_ERROR (Status)) {
        return Status;
      }

      Others.Reset (Left);
    }

    EFI_DEVICE_PATH_PROTOCOL  *Grown = AppendDevicePathInstance (Others.Get (), Add);
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }

    Value.Reset (Grown);
    View = Grown;
  }

  if (View == Current) {
    *Edited = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Current);
    return EFI_SUCCESS;
  }

  *Edited = Value.Release ();
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS
UpdateConsoleVariable (
  IN UINTN                           Index,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Add     OPTIONAL,
  IN CONST EFI_DEVICE_PATH_PROTOCOL  *Remove  OPTIONAL
  )
{
  if (Index >= kConsoleVariableCount) {
    return EFI_INVALID_PARAMETER;
  }

  if (SamePath (Add, Remove)) {
    return EFI_UNSUPPORTED;
  }

  const CHAR16         *Name = kConsoleNames[Index];
  UINTN                Size  = 0;
  Cxx::PoolPtr<UINT8>  Stored;
  EFI_STATUS           Status = ReadVariable (Name, &gEfiGlobalVariableGuid, Stored, Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Current{Stored.Release ()};
  if (Current && !BootOption::IsMultiInstancePathValid (Current.Get (), Size)) {
    //
    // Not a device path: it is replaced rather than walked.
    //
    Current.Reset ();
  }

  EFI_DEVICE_PATH_PROTOCOL  *Edited = nullptr;
  Status = EditConsolePath (Current.Get (), Add, Remove, &Edited);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if ((Edited == Current.Get ()) && (Current || (Size == 0))) {
    //
    // The variable already holds what it should: no write.
    //
    return EFI_SUCCESS;
  }

  Cxx::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>  Owned{(Edited != Current.Get ()) ? Edited : nullptr};
  UINTN                                   NewSize = (Edited == nullptr) ? 0 : GetDevicePathSize (Edited);
  return gRT->SetVariable (
                const_cast<CHAR16 *>(Name),
                &gEfiGlobalVariableGuid,
                (Index < 3) ? kNvAttributes : kVolatileAttributes,
                NewSize,
                Edited
                );
}

VOID
LockOrUnlockConsoleInput (
  IN ConsoleInputModifier  Modifier OPTIONAL
  )
{
  UINTN                InputSize  = 0;
  UINTN                BackupSize = 0;
  UINTN                MarkSize   = 0;
  Cxx::PoolPtr<UINT8>  Input;
  Cxx::PoolPtr<UINT8>  Backup;
  Cxx::PoolPtr<UINT8>  Mark;

  //
  // Nothing is changed unless all three could be read: a lost backup is a
  // lost ConIn.
  //
  if (EFI_ERROR (ReadVariable (kConsoleInput, &gEfiGlobalVariableGuid, Input, InputSize))
      || EFI_ERROR (ReadVariable (u"ConInBackup"_s, &gQzConsoleLockVariableGuid, Backup, BackupSize))
      || EFI_ERROR (ReadVariable (u"ConInModify"_s, &gQzConsoleLockVariableGuid, Mark, MarkSize)))
  {
    return;
  }

  BOOLEAN  Locked = Mark.Get () != nullptr;

  if (Modifier != nullptr) {
    if (Locked) {
      //
      // A lock already holds the backup of the unlocked ConIn.
      //
      return;
    }

    UINT8  One = 1;
    gRT->SetVariable (const_cast<CHAR16 *>(u"ConInModify"_s), &gQzConsoleLockVariableGuid, kNvAttributes, sizeof (One), &One);
    gRT->SetVariable (const_cast<CHAR16 *>(u"ConInBackup"_s), &gQzConsoleLockVariableGuid, kNvAttributes, InputSize, Input.Get ());

    auto   *Original = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Input.Get ());
    auto   *Path     = Original;
    UINTN  Size      = InputSize;
    Modifier (&Path, &Size);
    gRT->SetVariable (const_cast<CHAR16 *>(kConsoleInput), &gEfiGlobalVariableGuid, kNvAttributes, Size, Path);
    if ((Path != nullptr) && (Path != Original)) {
      FreePool (Path);
    }

    return;
  }

  if (!Locked) {
    return;
  }

  //
  // The lock ends only once ConIn is back: a failed restore leaves the
  // backup and the mark for the next boot instead of losing the backup.
  //
  if (EFI_ERROR (gRT->SetVariable (
                        const_cast<CHAR16 *>(kConsoleInput),
                        &gEfiGlobalVariableGuid,
                        kNvAttributes,
                        BackupSize,
                        Backup.Get ()
                        )) && (BackupSize != 0))
  {
    return;
  }

  gRT->SetVariable (const_cast<CHAR16 *>(u"ConInModify"_s), &gQzConsoleLockVariableGuid, 0, 0, nullptr);
  gRT->SetVariable (const_cast<CHAR16 *>(u"ConInBackup"_s), &gQzConsoleLockVariableGuid, 0, 0, nullptr);
}

VOID
EFIAPI
EmptyConsoleInput (
  IN OUT EFI_DEVICE_PATH_PROTOCOL  **Path,
  IN OUT UINTN                     *Size
  )
{
  *Path = nullptr;
  *Size = 0;
}

} // namespace BootPolicy
