/** @file
  Buffers for block reads: a controller may require the buffer at an
  address that is a multiple of its media's IoAlign (internal to the
  library).
**/
#pragma once

extern "C" {
#include <Uefi.h>
#include <Protocol/BlockIo.h>
#include <Library/MemoryAllocationLib.h>
}

namespace BootOption {

/// Size bytes of pool at an address the media's IoAlign accepts (0 and 1
/// accept any), freed on scope exit. Get () is NULL when no memory was had.
class BlockBuffer {
public:
  BlockBuffer (
    IN UINTN                     Size,
    IN CONST EFI_BLOCK_IO_MEDIA  &Media
    )
  {
    UINTN  Align = (Media.IoAlign > 1) ? Media.IoAlign : 1;
    mPool = AllocatePool (Size + Align - 1);
    if (mPool != nullptr) {
      UINTN  Address = reinterpret_cast<UINTN>(mPool);
      mData = reinterpret_cast<VOID *>(Address + (Align - Address % Align) % Align);
    }
  }

  BlockBuffer (const BlockBuffer &) = delete;
  BlockBuffer &operator= (const BlockBuffer &) = delete;
  ~BlockBuffer ()
  {
    if (mPool != nullptr) {
      FreePool (mPool);
    }
  }

  VOID *Get () const { return mData; }

private:
  VOID  *mPool = nullptr;
  VOID  *mData = nullptr;
};

} // namespace BootOption
