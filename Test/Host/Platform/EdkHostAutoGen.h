/** @file
  Forced include of every host translation unit that sees EDK II headers: what
  a module's AutoGen.h declares in a firmware build (module identity, GUIDs of
  the packages, PCD access macros).
**/
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// What a DXE module's AutoGen.h includes; a superset of UEFI modules' <Uefi.h>.
#include <PiDxe.h>
#include <Library/PcdLib.h>

extern GUID          gEfiCallerIdGuid;
extern GUID          gEdkiiDscPlatformGuid;
extern CHAR8         *gEfiCallerBaseName;
extern const UINT32  _gUefiDriverRevision;
extern const UINT32  _gDxeRevision;
extern const UINT8   _gDriverUnloadImageCount;
extern UINT64        _gPcd_SkuId_Array[];

#ifdef __cplusplus
}
#endif

#include "EdkHostGuids.h"
#include "EdkHostPcd.h"
