/** @file
  MenuPresentationProtocol: the platform's menu and dialog service. The
  functions take no interface pointer.
**/
#pragma once

extern "C" {
#include <Uefi.h>
}

#include <cstddef>

extern "C" {
extern EFI_GUID  gQzMenuPresentationProtocolGuid;
}

/// One selectable item; lists are arrays of item pointers ended by NULL.
typedef struct {
  CHAR16  *Text;
  UINT64  Value;
} MenuItem;

#pragma pack(1)
/// One message line; lists are arrays of line pointers ended by NULL.
typedef struct {
  UINT8   Kind;       ///< 0 plain line, 1 prompt of a text input
  UINT32  Left;       ///< 0
  CHAR16  *Text;      ///< byte offset 5
} MenuMessageLine;
#pragma pack()

#define QZ_MENU_LINE_PLAIN   0
#define QZ_MENU_LINE_PROMPT  1

static_assert (sizeof (MenuItem) == 16 && offsetof (MenuItem, Value) == 8);
static_assert (sizeof (MenuMessageLine) == 13 && offsetof (MenuMessageLine, Text) == 5);

typedef EFI_STATUS (EFIAPI *QZ_MENU_UNUSED)(VOID);

/// Member 3: a list of message lines with items to choose from.
typedef EFI_STATUS (EFIAPI *QZ_MENU_SELECT_FROM_LIST)(
  IN  CHAR16           *Title,
  IN  VOID             *Reserved1,
  IN  MenuMessageLine  **Lines,
  IN  MenuItem         **Items,
  IN  UINT8            Flag1,
  IN  UINT8            Flag2,
  IN  UINT16           Reserved2,
  OUT UINTN            *Selection,
  IN  UINT8            Flag3,
  IN  UINT8            Flag4
  );

/// Member 4: a text input box; *Text is a new pool string of *Length characters.
typedef EFI_STATUS (EFIAPI *QZ_MENU_READ_STRING_INPUT)(
  IN  CHAR16           *Title,
  IN  UINTN            Reserved1,
  IN  MenuMessageLine  **Lines,
  IN  UINTN            Reserved2,
  IN  UINT16           MaxLength,
  OUT UINT16           *Length,
  OUT CHAR16           **Text
  );

/// Member 9: a menu with hot keys (HotKeys[n] scan code selects item n).
typedef EFI_STATUS (EFIAPI *QZ_MENU_SELECT_FROM_MENU)(
  IN  CHAR16    *Title,
  IN  VOID      *Reserved1,
  IN  VOID      *Reserved2,
  IN  MenuItem  **Items,
  IN  UINT16    *HotKeys,
  IN  UINT8     Flag1,
  IN  UINT8     Flag2,
  IN  UINT16    Reserved3,
  OUT UINTN     *Selection,
  IN  UINT8     Flag3,
  IN  UINT8     Flag4
  );

typedef struct {
  QZ_MENU_UNUSED             Member0;
  QZ_MENU_UNUSED             Member1;
  QZ_MENU_UNUSED             Member2;
  QZ_MENU_SELECT_FROM_LIST   SelectFromList;     ///< member 3
  QZ_MENU_READ_STRING_INPUT  ReadStringInput;    ///< member 4
  QZ_MENU_UNUSED             Member5;
  QZ_MENU_UNUSED             Member6;
  QZ_MENU_UNUSED             Member7;
  QZ_MENU_UNUSED             Member8;
  QZ_MENU_SELECT_FROM_MENU   SelectFromMenu;     ///< member 9
} QZ_MENU_PRESENTATION_PROTOCOL;

static_assert (offsetof (QZ_MENU_PRESENTATION_PROTOCOL, SelectFromList) == 3 * sizeof (VOID *));
static_assert (offsetof (QZ_MENU_PRESENTATION_PROTOCOL, ReadStringInput) == 4 * sizeof (VOID *));
static_assert (offsetof (QZ_MENU_PRESENTATION_PROTOCOL, SelectFromMenu) == 9 * sizeof (VOID *));
