# The form and string packages of the EDK II build of SetupPagesDxe as one C
# file (<Name>FormSetBin arrays and SetupPagesDxeStrings), built once per
# build tree; shared by the setup pages suite and the fuzz harnesses.
#   qz_setup_firmware_forms(<variable>)  sets <variable> to the C file's path
function(qz_setup_firmware_forms var)
  set(_fw "${QZ_REPO}/SetupPagesDxe")
  set(_here "${QZ_HOST_DIR}/SetupPagesDxe")
  set(_forms_c "${CMAKE_BINARY_DIR}/SetupPagesFirmwareForms.c")
  get_property(_made GLOBAL PROPERTY QZ_SETUP_FIRMWARE_FORMS)
  if(NOT _made)
    file(GLOB _form_inputs CONFIGURE_DEPENDS
      "${_fw}/forms/*" "${_fw}/forms/rows/*.py" "${_fw}/strings/*" "${QZ_REPO}/Include/Guid/Setup*.h")
    add_custom_command(OUTPUT "${_forms_c}"
      COMMAND bash "${_here}/build-firmware-forms.sh"
              "${CMAKE_BINARY_DIR}/edk2-setup-pages" "${_forms_c}"
      DEPENDS ${_form_inputs} "${_fw}/SetupPagesDxe.inf" "${QZ_REPO}/QzBootPkg.dec"
              "${_here}/build-firmware-forms.sh"
              "${QZ_HOST_DIR}/build-firmware-module.sh"
              "${_here}/firmware_forms.py"
      COMMENT "Compiling the setup form and string packages with EDK II's build"
      VERBATIM)
    add_custom_target(setup_firmware_forms DEPENDS "${_forms_c}")
    set_property(GLOBAL PROPERTY QZ_SETUP_FIRMWARE_FORMS TRUE)
  endif()
  set_source_files_properties("${_forms_c}" PROPERTIES GENERATED TRUE)
  set(${var} "${_forms_c}" PARENT_SCOPE)
endfunction()
