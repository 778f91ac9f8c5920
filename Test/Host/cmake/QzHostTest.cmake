# Building blocks of the host tests.
#
#   qz_edk2_library(<Name> <Inf relative to the EDK II tree>)
#       a static library compiled from an EDK II library INF (target edk2_<Name>)
#   qz_edk2_driver(<Name> <Inf> [PATCH_DEFINES ...])
#       an EDK II DXE driver as one relocatable object whose only global
#       symbol is its entry wrapper QzHostDriver_<Name>_Entry
#   qz_add_host_test(<Name>
#       SOURCES <test .cpp...>            GoogleTest sources
#       [FIRMWARE <firmware sources...>]  product sources, compiled as in the
#                                         firmware build (C++20, no exceptions)
#       [MODULE_INF <inf>]                module identity (FILE_GUID, BASE_NAME)
#       [EDK2_LIBS <Name...>]             further libraries (qz_edk2_library)
#       [DRIVERS <Name...>]               EDK II drivers run before the test
#       [CONSTRUCTORS <fn...>]            library constructors run first
#       [LATE_CONSTRUCTORS <fn...>]       constructors run after the drivers
#                                         (default: UefiHiiServicesLib's with HiiDatabaseDxe)
#       [MORE_CONSTRUCTORS <fn...>]       the module's own library constructors, last
#       [INCLUDES <dir...>] [DEFINES <def...>] [LIBS <target...>]
#       [NO_CTEST])
#       one gtest executable registered with ctest (NO_CTEST: built only,
#       as for the benchmarks)
#   qz_inf_sources(<var> <inf>)
#       the C++ sources an INF of the repo lists under [Sources], as absolute
#       paths; a change to the INF configures again
#   qz_disk_drivers()
#       EDK II's disk I/O, partition, English collation and FAT drivers, for
#       suites that read disk images (defined once, whichever suite asks first)
#   qz_disk_images(<var> TARGET <target> SCRIPT <script> COMMENT <text> [DEPENDS <file...>])
#       <script> <dir> makes the disk images of a suite in <dir> (set in <var>),
#       built by <target>

set(QZ_HOST_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(QZ_HOST_DIR "${QZ_HOST_DIR}" ABSOLUTE)
set(QZ_GEN "${CMAKE_BINARY_DIR}/gen")
set(QZ_WS "${CMAKE_BINARY_DIR}/ws")
file(MAKE_DIRECTORY "${QZ_WS}")
file(CREATE_LINK "${QZ_REPO}" "${QZ_WS}/QzBootPkg" SYMBOLIC)

set(QZ_EDK2HOST "${QZ_HOST_DIR}/edk2host.py")
set(QZ_DECS
  "${QZ_EDK2}/MdePkg/MdePkg.dec"
  "${QZ_EDK2}/MdeModulePkg/MdeModulePkg.dec"
  "${QZ_EDK2}/OvmfPkg/OvmfPkg.dec"
  "${QZ_REPO}/QzBootPkg.dec")

# PCD defaults of the host platform (the DSC's role): asserts, DEBUG prints
# and status codes enabled as in a DEBUG firmware build.
set(QZ_PCD_OVERRIDES
  PcdDebugPropertyMask=0x2F
  PcdDebugPrintErrorLevel=0x8000004F
  PcdReportStatusCodePropertyMask=0x07
  PcdPciExpressBaseAddress=0xF8000000)
# PCDs the tests may change at run time (reset to these values per test).
set(QZ_PCD_MUTABLE "" CACHE STRING "PCDs settable by tests")

set(_qz_gen_args platform --out "${QZ_GEN}")
foreach(_dec IN LISTS QZ_DECS)
  list(APPEND _qz_gen_args --dec "${_dec}")
endforeach()
foreach(_p IN LISTS QZ_PCD_OVERRIDES)
  list(APPEND _qz_gen_args --pcd "${_p}")
endforeach()
foreach(_p IN LISTS QZ_PCD_MUTABLE)
  list(APPEND _qz_gen_args --mutable "${_p}")
endforeach()

function(qz_run_generator)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${QZ_EDK2HOST}" --edk2 "${QZ_EDK2}" --root "${QZ_WS}" ${ARGN}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "edk2host.py ${ARGN} failed:\n${_out}\n${_err}")
  endif()
endfunction()

qz_run_generator(${_qz_gen_args})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QZ_EDK2HOST}" ${QZ_DECS})
include("${QZ_GEN}/EdkHostIncludes.cmake")

# Flags of every TU that includes EDK II headers.
# MDE_CPU_X64 comes from Include/X64/ProcessorBind.h.
set(QZ_EDK2_DEFINES "EFIAPI=__attribute__((ms_abi))")
set(QZ_EDK2_INCLUDES "${QZ_GEN}" "${QZ_HOST_DIR}/Platform" ${EDK2HOST_DEC_INCLUDES})
set(QZ_AUTOGEN_HEADER "${QZ_HOST_DIR}/Platform/EdkHostAutoGen.h")
# Firmware C++ is compiled as the firmware build compiles it (CxxSupportLib/cxx.specs).
set(QZ_FIRMWARE_CXX_FLAGS -O1 -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -Wall -Werror -Wno-missing-field-initializers)

function(qz_edk2_flags target)
  target_compile_definitions(${target} PRIVATE ${QZ_EDK2_DEFINES})
  target_compile_options(${target} PRIVATE "SHELL:-include ${QZ_AUTOGEN_HEADER}")
  target_include_directories(${target} PRIVATE ${QZ_EDK2_INCLUDES})
endfunction()

# Describes EDK II modules (sources, includes, constructors) via the INFs.
function(qz_describe_modules var)
  set(_args modules --out "${QZ_GEN}/modules/${var}.cmake")
  foreach(_kv IN LISTS ARGN)
    list(APPEND _args --inf "${_kv}")
  endforeach()
  qz_run_generator(${_args})
  include("${QZ_GEN}/modules/${var}.cmake")
  foreach(_kv IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" _v "${_kv}")
    foreach(_f SOURCES INCLUDES CONSTRUCTORS DESTRUCTORS ENTRY BASE_NAME FILE_GUID MODULE_TYPE)
      set(${_v}_${_f} "${${_v}_${_f}}" PARENT_SCOPE)
    endforeach()
  endforeach()
endfunction()

function(qz_edk2_library name inf)
  cmake_parse_arguments(L "" "" "EXCLUDE;EXTRA_SOURCES" ${ARGN})
  qz_describe_modules(EDK2LIB_${name} "EDK2LIB_${name}=${QZ_EDK2}/${inf}")
  set(_srcs ${EDK2LIB_${name}_SOURCES})
  foreach(_x IN LISTS L_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "/${_x}$")
  endforeach()
  add_library(edk2_${name} STATIC ${_srcs} ${L_EXTRA_SOURCES})
  qz_edk2_flags(edk2_${name})
  target_include_directories(edk2_${name} PRIVATE ${EDK2LIB_${name}_INCLUDES})
  # EDK II's own sources are not ours to warn about; they access unaligned
  # data on purpose (ReadUnaligned64, packed device path nodes).
  target_compile_options(edk2_${name} PRIVATE -w -fno-sanitize=alignment)
  # The libraries' globals (cached protocol and HOB list pointers, ...) live
  # in sections of their own, so that every test starts them at their
  # load-time values (Platform/PlatformState.cpp).
  add_custom_command(TARGET edk2_${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --rename-section .data=qzedk2_data --rename-section .bss=qzedk2_bss
            "$<TARGET_FILE:edk2_${name}>"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QZ_EDK2_LIBRARIES edk2_${name})
endfunction()

function(qz_edk2_driver name inf)
  qz_describe_modules(EDK2DRV_${name} "EDK2DRV_${name}=${QZ_EDK2}/${inf}")
  set(_id "${QZ_GEN}/drivers/${name}Identity.c")
  qz_run_generator(identity --inf "${QZ_EDK2}/${inf}" --out "${_id}")
  set(_entry "${QZ_GEN}/drivers/${name}Entry.c")
  # The entry first gives the driver's globals their load-time values again
  # (the platform keeps a copy of its data section), so every test starts
  # the driver as freshly loaded.
  set(_sec "qzdrv_${name}")
  file(WRITE "${_entry}.tmp"
    "/* Generated: entry of the host-built driver ${name}. */\n"
    "#include <Uefi.h>\n"
    "extern char __start_${_sec}_data[] __attribute__ ((weak)), __stop_${_sec}_data[] __attribute__ ((weak));\n"
    "extern char __start_${_sec}_bss[] __attribute__ ((weak)), __stop_${_sec}_bss[] __attribute__ ((weak));\n"
    "extern char __start_${_sec}_text[] __attribute__ ((weak)), __stop_${_sec}_text[] __attribute__ ((weak));\n"
    "void EmuResetDriverGlobals (const char *Name, char *Data, char *DataEnd, char *Bss, char *BssEnd, char *Text, char *TextEnd);\n"
    "EFI_STATUS EFIAPI ${EDK2DRV_${name}_ENTRY} (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);\n"
    "extern EFI_HANDLE gImageHandle;\n"
    "EFI_STATUS EFIAPI QzHostDriver_${name}_Entry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)\n"
    "{\n"
    "  EmuResetDriverGlobals (\"${name}\", __start_${_sec}_data, __stop_${_sec}_data, __start_${_sec}_bss, __stop_${_sec}_bss, __start_${_sec}_text, __stop_${_sec}_text);\n"
    "  /* The library globals are shared with the module under test: during\n"
    "     its entry the driver sees its own image handle, as when loaded alone. */\n"
    "  EFI_HANDLE Module = gImageHandle;\n"
    "  gImageHandle = ImageHandle;\n"
    "  EFI_STATUS Status = ${EDK2DRV_${name}_ENTRY} (ImageHandle, SystemTable);\n"
    "  gImageHandle = Module;\n"
    "  return Status;\n"
    "}\n")
  file(COPY_FILE "${_entry}.tmp" "${_entry}" ONLY_IF_DIFFERENT)
  add_library(edk2drv_${name}_objs OBJECT ${EDK2DRV_${name}_SOURCES} "${_id}" "${_entry}")
  qz_edk2_flags(edk2drv_${name}_objs)
  target_include_directories(edk2drv_${name}_objs PRIVATE ${EDK2DRV_${name}_INCLUDES})
  target_compile_options(edk2drv_${name}_objs PRIVATE -w -fno-sanitize=alignment)
  # One relocatable object; everything but the entry wrapper becomes local, so
  # drivers and the module under test may define the same names.
  set(_out "${CMAKE_BINARY_DIR}/drivers/${name}.o")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/drivers"
    COMMAND ${CMAKE_LINKER} -r -o "${_out}.all.o" "$<TARGET_OBJECTS:edk2drv_${name}_objs>"
    COMMAND ${CMAKE_OBJCOPY} --keep-global-symbol=QzHostDriver_${name}_Entry
            --rename-section .data=${_sec}_data --rename-section .bss=${_sec}_bss
            --rename-section .text=${_sec}_text "${_out}.all.o" "${_out}"
    DEPENDS edk2drv_${name}_objs $<TARGET_OBJECTS:edk2drv_${name}_objs>
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(edk2drv_${name} DEPENDS "${_out}")
  set_property(GLOBAL PROPERTY QZ_DRIVER_OBJECT_${name} "${_out}")
endfunction()

set(QZ_DEFAULT_CONSTRUCTORS
  UefiBootServicesTableLibConstructor
  UefiRuntimeServicesTableLibConstructor
  DxeServicesTableLibConstructor
  HobLibConstructor
  UefiLibConstructor)

function(qz_add_host_test name)
  cmake_parse_arguments(T "FUZZ;NO_CTEST" "MODULE_INF"
    "SOURCES;FIRMWARE;EDK2_LIBS;DRIVERS;CONSTRUCTORS;LATE_CONSTRUCTORS;MORE_CONSTRUCTORS;INCLUDES;DEFINES;LIBS" ${ARGN})
  # A suite whose sources are not all there yet must not stop the others
  # from building: it becomes one failing test instead.
  set(_missing "")
  foreach(_src IN LISTS T_SOURCES T_FIRMWARE)
    get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${_abs}" AND NOT _abs MATCHES "^${CMAKE_BINARY_DIR}")
      list(APPEND _missing "${_src}")
    endif()
  endforeach()
  if(_missing)
    # The target still exists (the suite's own CMake may refer to it), as a
    # program that says what is missing and fails.
    message(WARNING "${name}: missing sources ${_missing}; registered as a failing test")
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}.missing.cpp")
    file(WRITE "${_stub}" "#include <cstdio>\nint main () { std::puts (\"missing sources: ${_missing}\"); return 1; }\n")
    add_executable(${name} "${_stub}")
    add_test(NAME ${name}.MissingSources COMMAND ${name})
    return()
  endif()
  if(NOT T_CONSTRUCTORS)
    set(T_CONSTRUCTORS ${QZ_DEFAULT_CONSTRUCTORS})
  endif()
  if(NOT T_LATE_CONSTRUCTORS AND "HiiDatabaseDxe" IN_LIST T_DRIVERS)
    set(T_LATE_CONSTRUCTORS UefiHiiServicesLibConstructor)
  endif()
  list(APPEND T_LATE_CONSTRUCTORS ${T_MORE_CONSTRUCTORS})

  # The module identity and the start-up lists AutoGen would give.
  set(_gen "${CMAKE_CURRENT_BINARY_DIR}/${name}.gen")
  if(T_MODULE_INF)
    get_filename_component(_inf "${T_MODULE_INF}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    qz_run_generator(identity --inf "${_inf}" --out "${_gen}/ModuleIdentity.c")
  else()
    qz_run_generator(identity --base-name "${name}" --out "${_gen}/ModuleIdentity.c")
  endif()
  set(_c "/* Generated: library constructors and drivers of ${name}. */\n#include <Uefi.h>\n")
  string(APPEND _c "typedef EFI_STATUS (EFIAPI *EMU_ENTRY) (EFI_HANDLE, EFI_SYSTEM_TABLE *);\n")
  string(APPEND _c "typedef struct { const char *Name; EMU_ENTRY Entry; } EMU_NAMED_ENTRY;\n")
  foreach(_fn IN LISTS T_CONSTRUCTORS T_LATE_CONSTRUCTORS)
    string(APPEND _c "EFI_STATUS EFIAPI ${_fn} (EFI_HANDLE, EFI_SYSTEM_TABLE *);\n")
  endforeach()
  foreach(_d IN LISTS T_DRIVERS)
    string(APPEND _c "EFI_STATUS EFIAPI QzHostDriver_${_d}_Entry (EFI_HANDLE, EFI_SYSTEM_TABLE *);\n")
  endforeach()
  foreach(_list early late drivers)
    if(_list STREQUAL "early")
      set(_items ${T_CONSTRUCTORS})
      set(_sym gEmuEarlyConstructors)
    elseif(_list STREQUAL "late")
      set(_items ${T_LATE_CONSTRUCTORS})
      set(_sym gEmuLateConstructors)
    else()
      set(_items ${T_DRIVERS})
      set(_sym gEmuDrivers)
    endif()
    string(APPEND _c "const EMU_NAMED_ENTRY ${_sym}[] = {\n")
    foreach(_fn IN LISTS _items)
      if(_list STREQUAL "drivers")
        string(APPEND _c "  { \"${_fn}\", QzHostDriver_${_fn}_Entry },\n")
      else()
        string(APPEND _c "  { \"${_fn}\", ${_fn} },\n")
      endif()
    endforeach()
    string(APPEND _c "  { 0, 0 }\n};\n")
  endforeach()
  file(WRITE "${_gen}/StartupLists.c.tmp" "${_c}")
  file(COPY_FILE "${_gen}/StartupLists.c.tmp" "${_gen}/StartupLists.c" ONLY_IF_DIFFERENT)

  add_executable(${name} ${T_SOURCES} "${_gen}/ModuleIdentity.c" "${_gen}/StartupLists.c")
  # Test sources share one precompiled gtest and platform header.
  target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${QZ_HOST_DIR}/Platform/EmulatedPlatform.h>")
  qz_edk2_flags(${name})
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  target_include_directories(${name} PRIVATE "${QZ_REPO}/Include" ${T_INCLUDES})

  if(T_FIRMWARE)
    # A static library linked whole, with its globals renamed into sections
    # of their own: every test starts the module as freshly loaded.
    add_library(${name}_firmware STATIC ${T_FIRMWARE})
    add_custom_command(TARGET ${name}_firmware POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --rename-section .data=qzfw_data --rename-section .bss=qzfw_bss
              "$<TARGET_FILE:${name}_firmware>"
      VERBATIM)
    qz_edk2_flags(${name}_firmware)
    target_compile_definitions(${name}_firmware PRIVATE ${T_DEFINES})
    set(_dirs "")
    foreach(_src IN LISTS T_FIRMWARE)
      get_filename_component(_d "${_src}" DIRECTORY)
      list(APPEND _dirs "${_d}")
    endforeach()
    list(REMOVE_DUPLICATES _dirs)
    target_include_directories(${name}_firmware PRIVATE "${QZ_REPO}/Include" ${_dirs} ${T_INCLUDES})
    target_compile_options(${name}_firmware PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QZ_FIRMWARE_CXX_FLAGS}>)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_firmware>")
    target_include_directories(${name} PRIVATE ${_dirs})
  endif()

  foreach(_d IN LISTS T_DRIVERS)
    get_property(_obj GLOBAL PROPERTY QZ_DRIVER_OBJECT_${_d})
    if(NOT _obj)
      message(FATAL_ERROR "${name}: unknown driver ${_d} (see qz_edk2_driver in Platform/CMakeLists.txt)")
    endif()
    add_dependencies(${name} edk2drv_${_d})
    target_link_libraries(${name} PRIVATE "${_obj}")
  endforeach()

  get_property(_edk2libs GLOBAL PROPERTY QZ_EDK2_LIBRARIES)
  set(_group qz_host_platform)
  foreach(_l IN LISTS T_EDK2_LIBS)
    list(APPEND _group edk2_${_l})
  endforeach()
  list(APPEND _group ${_edk2libs})
  list(REMOVE_DUPLICATES _group)
  string(JOIN "," _group_csv ${_group})
  if(T_FUZZ)
    # A libFuzzer harness: libFuzzer's main; GoogleTest only reports the
    # platform's and the firmware's failures (Fuzz/FuzzPlatform.cpp).
    target_link_libraries(${name} PRIVATE
      "$<LINK_GROUP:RESCAN,${_group_csv}>"
      ${T_LIBS} GTest::gmock GTest::gtest)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${name} PRIVATE
    "$<LINK_GROUP:RESCAN,${_group_csv}>"
    ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_NO_CTEST)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

function(qz_inf_sources var inf)
  get_filename_component(_dir "${inf}" DIRECTORY)
  file(STRINGS "${inf}" _lines)
  set(_in FALSE)
  set(_list "")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line MATCHES "^\\[")
      string(COMPARE EQUAL "${_line}" "[Sources]" _in)
    elseif(_in AND _line MATCHES "\\.cpp$")
      list(APPEND _list "${_dir}/${_line}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${inf}")
  set(${var} "${_list}" PARENT_SCOPE)
endfunction()

function(qz_disk_drivers)
  foreach(_drv
      "DiskIoDxe=MdeModulePkg/Universal/Disk/DiskIoDxe/DiskIoDxe.inf"
      "PartitionDxe=MdeModulePkg/Universal/Disk/PartitionDxe/PartitionDxe.inf"
      "EnglishDxe=MdeModulePkg/Universal/Disk/UnicodeCollation/EnglishDxe/EnglishDxe.inf"
      "Fat=FatPkg/EnhancedFatDxe/Fat.inf")
    string(REGEX REPLACE "=.*" "" _name "${_drv}")
    string(REGEX REPLACE "^[^=]*=" "" _inf "${_drv}")
    get_property(_known GLOBAL PROPERTY QZ_DRIVER_OBJECT_${_name})
    if(NOT _known)
      qz_edk2_driver(${_name} ${_inf})
    endif()
  endforeach()
endfunction()

function(qz_disk_images var)
  cmake_parse_arguments(I "" "TARGET;SCRIPT;COMMENT" "DEPENDS" ${ARGN})
  set(_images "${CMAKE_CURRENT_BINARY_DIR}/images")
  add_custom_command(OUTPUT "${_images}/.complete"
    COMMAND bash "${I_SCRIPT}" "${_images}"
    DEPENDS "${I_SCRIPT}" ${I_DEPENDS}
    COMMENT "${I_COMMENT}"
    VERBATIM)
  add_custom_target(${I_TARGET} DEPENDS "${_images}/.complete")
  set(${var} "${_images}" PARENT_SCOPE)
endfunction()
