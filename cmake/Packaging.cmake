# Debian packages: ptzctl, and ptzsim for trying scripts without the hardware.
# A static build makes ptzctl-static and ptzsim-static, which need nothing
# but the kernel and take the place of the dynamic ones.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ptzctl ptzsim)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "ptzctl developers")
set(CPACK_PACKAGE_CONTACT "ptzctl developers <ptzctl@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)

# The target's architecture, not the build machine's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
else()
  message(FATAL_ERROR "no Debian architecture for ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CPACK_DEBIAN_PTZCTL_DESCRIPTION
    "command-line controller for a pan/tilt/zoom unit\n"
    "Sends pan, tilt, zoom, light and reset commands to the unit's driver\n"
    "service at localhost:48057, one gRPC call per option.")
set(CPACK_DEBIAN_PTZSIM_DESCRIPTION
    "simulated pan/tilt/zoom driver service\n"
    "Serves the driver protocol that ptzctl speaks for a simulated unit, with\n"
    "fault injection, for trying scripts without the hardware.")
string(REPLACE ";" "" CPACK_DEBIAN_PTZCTL_DESCRIPTION "${CPACK_DEBIAN_PTZCTL_DESCRIPTION}")
string(REPLACE ";" "" CPACK_DEBIAN_PTZSIM_DESCRIPTION "${CPACK_DEBIAN_PTZSIM_DESCRIPTION}")

foreach(component ptzctl ptzsim)
  string(TOUPPER ${component} upper)
  if(PTZ_STATIC)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component}-static)
    set(CPACK_DEBIAN_${upper}_PACKAGE_PROVIDES ${component})
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONFLICTS ${component})
    set(CPACK_DEBIAN_${upper}_PACKAGE_REPLACES ${component})
  else()
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS ON)
  endif()
endforeach()

include(CPack)
