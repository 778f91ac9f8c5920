/** @file
  Cutting a text into nearly equal pieces: Count pieces of Length div Count
  characters, the first Length mod Count of them one character longer.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

namespace SetupPages {

/// Pieces of at most Width characters that Length characters need.
constexpr UINTN
PieceCount (
  UINTN  Length,
  UINTN  Width
  )
{
  return (Length + Width - 1) / Width;
}

/// Offset of piece Piece (0-based; Piece == Count gives Length).
constexpr UINTN
PieceStart (
  UINTN  Length,
  UINTN  Count,
  UINTN  Piece
  )
{
  UINTN  Longer = Length % Count;

  return Piece * (Length / Count) + ((Piece < Longer) ? Piece : Longer);
}

static_assert (PieceStart (101, 3, 1) == 34 && PieceStart (101, 3, 2) == 68 && PieceStart (101, 3, 3) == 101);
static_assert (PieceStart (200, 3, 1) == 67 && PieceStart (200, 3, 2) == 134);

} // namespace SetupPages
