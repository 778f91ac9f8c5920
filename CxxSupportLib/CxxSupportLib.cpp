/** @file
  Pool-backed allocation functions for C++ modules. There is no throwing
  operator new: every allocation names Cxx::Pool and may yield NULL.
**/
#include <Library/CxxSupportLib.h>

void *
operator new (std::size_t Size, Cxx::PoolTag) noexcept
{
  return AllocatePool (Size);
}

void *
operator new[] (std::size_t Size, Cxx::PoolTag) noexcept
{
  return AllocatePool (Size);
}

void
operator delete (void *Buffer, Cxx::PoolTag) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}

void
operator delete[] (void *Buffer, Cxx::PoolTag) noexcept
{
  if (Buffer != nullptr) {
    FreePool (Buffer);
  }
}
