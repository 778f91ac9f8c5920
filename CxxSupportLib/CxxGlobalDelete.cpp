/** @file
  The global delete forms the compiler may reference (deleting destructors).
  Firmware images only: a hosted build keeps its C++ runtime's own. Objects
  made with new (Cxx::Pool) are destroyed with Cxx::Delete.
**/
#include <Library/CxxSupportLib.h>

void
operator delete (void *Buffer) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}

void
operator delete[] (void *Buffer) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}

void
operator delete (void *Buffer, std::size_t) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}

void
operator delete[] (void *Buffer, std::size_t) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}
