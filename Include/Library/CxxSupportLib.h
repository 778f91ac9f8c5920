/** @file
  C++ support for freestanding UEFI modules: pool-backed non-throwing
  operator new, the matching delete forms, CHAR16 string literals and small
  RAII owners for pool memory.

  Use:  auto *Rec = new (Cxx::Pool) Record{};   // NULL when the pool is empty
        const CHAR16 *Name = u"Boot%04X"_s;     // constant expression
        Cxx::PoolPtr<CHAR16> Str{AllocatePool (Size)};
**/
#pragma once

#ifndef __cplusplus
#error "CxxSupportLib.h is a C++ header"
#endif

extern "C" {
#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
}

#include <cstddef>

static_assert (__cplusplus >= 202002L, "C++ modules build as C++20: see CxxSupportLib/cxx.specs");

namespace Cxx {

/// Tag selecting the boot-services pool allocation form of operator new.
struct PoolTag {};
inline constexpr PoolTag Pool{};

/// A string literal converted at compile time to a CHAR16 array.
template <std::size_t N>
struct Char16Literal {
  CHAR16 Text[N];
  constexpr Char16Literal (const char16_t (&Source)[N])
  {
    for (std::size_t Index = 0; Index < N; ++Index) {
      Text[Index] = static_cast<CHAR16>(Source[Index]);
    }
  }
};

/// Owner of one pool buffer; frees it with FreePool when it goes.
template <typename T>
class PoolPtr {
public:
  constexpr PoolPtr () = default;
  explicit PoolPtr (T *Buffer) : mBuffer (Buffer) {}
  explicit PoolPtr (VOID *Buffer) requires (!__is_same(T, VOID)) : mBuffer (static_cast<T *>(Buffer)) {}
  PoolPtr (const PoolPtr &) = delete;
  PoolPtr &operator= (const PoolPtr &) = delete;
  PoolPtr (PoolPtr &&Other) : mBuffer (Other.Release ()) {}
  PoolPtr &operator= (PoolPtr &&Other)
  {
    Reset (Other.Release ());
    return *this;
  }
  ~PoolPtr () { Reset (); }

  T *Get () const { return mBuffer; }
  T *operator-> () const { return mBuffer; }
  explicit operator bool () const { return mBuffer != nullptr; }

  /// Gives up ownership without freeing.
  T *Release ()
  {
    T *Buffer = mBuffer;
    mBuffer = nullptr;
    return Buffer;
  }

  void Reset (T *Buffer = nullptr)
  {
    if (mBuffer != nullptr) {
      FreePool (mBuffer);
    }
    mBuffer = Buffer;
  }

private:
  T *mBuffer = nullptr;
};

/// Destroys an object made with new (Cxx::Pool) and frees its pool memory.
template <typename T>
void Delete (T *Object)
{
  if (Object != nullptr) {
    Object->~T ();
    FreePool (Object);
  }
}

} // namespace Cxx

/// u"text"_s: a constant `const CHAR16 *` to a NUL-terminated UCS-2 string.
template <Cxx::Char16Literal L>
constexpr const CHAR16 *operator""_s ()
{
  return L.Text;
}

/// Non-throwing pool allocation; a new-expression yields NULL on failure.
void *operator new (std::size_t Size, Cxx::PoolTag) noexcept;
void *operator new[] (std::size_t Size, Cxx::PoolTag) noexcept;
void operator delete (void *Buffer, Cxx::PoolTag) noexcept;
void operator delete[] (void *Buffer, Cxx::PoolTag) noexcept;
