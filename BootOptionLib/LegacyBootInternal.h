/** @file
  Legacy (BBS) devices, CD image detection and the recovery boot: the
  operations of the boot option services that work on the Compatibility
  Support Module's BBS table and the legacy BIOS region (internal to the
  library; its users reach them through BootOptionLib.h).
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/SimpleFileSystem.h>
}

#include <Library/BootOptionLib.h>

namespace BootOption {

static_assert (sizeof (BBS_TABLE) == 69);

//
// ---- CD image detection
//

/// Block I/O of the removable (or, with Usb, USB optical) device behind a
/// BBS table entry, or NULL.
EFI_BLOCK_IO_PROTOCOL *
FindCdBlockIo (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  );

/// TRUE when block 17 is an El Torito boot record volume descriptor; Lba
/// receives the block number of its boot catalog.
BOOLEAN
ReadBootCatalogLocation (
  IN  EFI_BLOCK_IO_PROTOCOL  *BlockIo,
  OUT UINT32                 *Lba
  );

/// TRUE when the medium behind the entry carries an El Torito image whose
/// initial/default entry is bootable.
BOOLEAN
IsBootableCdImage (
  IN CONST BBS_TABLE  *Entry,
  IN BOOLEAN          Usb
  );

} // namespace BootOption
