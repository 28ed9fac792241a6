# Debian packages: ptzctl, and ptzsim for trying scripts without the hardware.
# A static build makes ptzctl-static and ptzsim-static, which need nothing
# but the kernel and take the place of the dynamic ones (and back).
# `cmake --build BUILD --target deb` writes them to PTZ_PACKAGE_DIR; the same
# files install with `cmake --install BUILD` for an image build.

# The Maintainer field: this cache variable when set; else, as Debian's own
# tools take it, DEBFULLNAME and DEBEMAIL from the environment (DEBEMAIL may
# hold "Name <address>" itself); else a placeholder, which the configure
# step names in one line.
set(PTZ_DEB_MAINTAINER "" CACHE STRING
    "Maintainer field of the Debian packages (default: DEBFULLNAME <DEBEMAIL>)")
set(ptz_placeholder_maintainer "ptzctl developers <ptzctl@example.org>")
if(PTZ_DEB_MAINTAINER AND NOT PTZ_DEB_MAINTAINER STREQUAL ptz_placeholder_maintainer)
  set(PTZ_DEB_MAINTAINER_FIELD "${PTZ_DEB_MAINTAINER}")
elseif("$ENV{DEBEMAIL}" MATCHES "<.*>")
  set(PTZ_DEB_MAINTAINER_FIELD "$ENV{DEBEMAIL}")
elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(PTZ_DEB_MAINTAINER_FIELD "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(PTZ_DEB_MAINTAINER_FIELD "${ptz_placeholder_maintainer}")
  message(STATUS "Packages: Maintainer is the placeholder "
                 "\"${ptz_placeholder_maintainer}\"; set DEBFULLNAME and "
                 "DEBEMAIL (or PTZ_DEB_MAINTAINER) to name yours")
endif()
set(PTZ_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/build/packages
    CACHE PATH "Where the deb target writes the packages")
# Debian 12 keeps systemd's units under /lib (a symlink to /usr/lib).
set(PTZ_SYSTEMD_UNIT_DIR /lib/systemd/system
    CACHE PATH "Where ptzsim.service installs")

# Non-native: the Debian revision follows the project's version.
set(PTZ_DEB_VERSION ${PTZ_VERSION}-1)

# The target's architecture, not the build machine's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(PTZ_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(PTZ_DEB_ARCH amd64)
else()
  message(FATAL_ERROR "no Debian architecture for ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(ptzctl_synopsis "command-line controller for a pan/tilt/zoom unit")
set(ptzctl_description
    " Sends pan, tilt, zoom, light and reset commands to the unit's driver\n"
    " service at localhost:48057, one gRPC call per option, and timed moves\n"
    " that stop even when the run is interrupted. Made for shell scripts:\n"
    " it prints nothing on success and tells failures by its exit status.")
set(ptzsim_synopsis "simulated pan/tilt/zoom driver for trying ptzctl")
set(ptzsim_description
    " Serves the driver protocol that ptzctl speaks for a simulated unit,\n"
    " with injected faults and a log of every request as received, so that\n"
    " ptzctl and the scripts around it can be tried without the hardware.\n"
    " A systemd unit is included but not enabled.")
set(static_description
    " .\n"
    " This build is linked statically: it needs nothing but the kernel and\n"
    " /etc/hosts, for devices without gRPC's libraries.")

set(deb_dir ${PROJECT_BINARY_DIR}/debian)
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${PTZ_SOURCE_DATE_EPOCH})
string(TIMESTAMP PTZ_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(deb_targets "")
foreach(component ptzctl ptzsim)
  set(package ${component})
  set(relations "Conflicts: ${component}-static\nReplaces: ${component}-static\n")
  set(description "${${component}_description}")
  set(synopsis "${${component}_synopsis}")
  if(PTZ_STATIC)
    set(package ${component}-static)
    set(relations "Provides: ${component} (= ${PTZ_DEB_VERSION})\n"
                  "Conflicts: ${component}\nReplaces: ${component}\n")
    string(APPEND synopsis " (static build)")
    string(APPEND description "\n${static_description}")
    # The linker's record of what it took in, for the licences.
    target_link_options(${component} PRIVATE
                        LINKER:-Map=$<TARGET_FILE:${component}>.map)
    set(link_map $<TARGET_FILE:${component}>.map)
  else()
    set(link_map "")
  endif()
  if(component STREQUAL "ptzsim")
    # Its maintainer scripts call deb-systemd-helper, also in prerm.
    string(APPEND relations "Pre-Depends: init-system-helpers (>= 1.54~)\n")
  endif()
  string(REPLACE ";" "" relations "${relations}")
  string(REPLACE ";" "" description "${description}")
  set(package_dir ${deb_dir}/${package})
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})

  # The control file without the fields that depend on the built program.
  file(WRITE ${package_dir}/control.in
       "Package: ${package}\n"
       "Version: ${PTZ_DEB_VERSION}\n"
       "Architecture: ${PTZ_DEB_ARCH}\n"
       "Multi-Arch: foreign\n"
       "Maintainer: ${PTZ_DEB_MAINTAINER_FIELD}\n"
       "Section: utils\n"
       "Priority: optional\n"
       "${relations}"
       "Description: ${synopsis}\n"
       "${description}\n")

  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${package_dir}/changelog @ONLY)
  set(copyright_script ${PROJECT_SOURCE_DIR}/cmake/debian/copyright.sh)
  add_custom_command(
    OUTPUT ${package_dir}/copyright ${package_dir}/fields
           ${package_dir}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PTZ_SOURCE_DATE_EPOCH}
            ${copyright_script} /usr/bin/${component} ${link_map}
            > ${package_dir}/copyright
    COMMAND ${copyright_script} --fields /usr/bin/${component} ${link_map}
            > ${package_dir}/fields
    COMMAND gzip -9 -n -c ${package_dir}/changelog > ${package_dir}/changelog.Debian.gz
    DEPENDS ${component} ${copyright_script} ${package_dir}/changelog
    VERBATIM)
  add_custom_target(${component}_package_files ALL
                    DEPENDS ${package_dir}/copyright ${package_dir}/fields
                            ${package_dir}/changelog.Debian.gz)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.Debian.gz
          DESTINATION ${doc_dir} COMPONENT ${component})
  if(PTZ_STATIC)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/static.lintian-overrides.in
                   ${package_dir}/lintian-overrides @ONLY)
    install(FILES ${package_dir}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package} COMPONENT ${component})
  endif()
  if(component STREQUAL "ptzctl")
    install(FILES ${PROJECT_SOURCE_DIR}/examples/patrol.sh
                  ${PROJECT_SOURCE_DIR}/examples/controller.sh
                  ${PROJECT_SOURCE_DIR}/examples/session_client.py
                  ${PROJECT_SOURCE_DIR}/examples/ptz-boot.service
            DESTINATION ${doc_dir}/examples COMPONENT ptzctl)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/${component}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          COMPONENT ${component})

  list(APPEND deb_targets ${component}_package_files)
  list(APPEND deb_commands
       COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PTZ_SOURCE_DATE_EPOCH}
               DEB_HOST_ARCH=${PTZ_DEB_ARCH}
               ${PROJECT_SOURCE_DIR}/cmake/debian/build-deb.sh ${PROJECT_BINARY_DIR}
               ${component} ${package_dir} ${PTZ_PACKAGE_DIR})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/tools/ptzsim/ptzsim.service
        DESTINATION ${PTZ_SYSTEMD_UNIT_DIR} COMPONENT ptzsim)

add_custom_target(deb
  ${deb_commands}
  COMMENT "Debian packages in ${PTZ_PACKAGE_DIR}"
  VERBATIM)
add_dependencies(deb ${deb_targets} man_pages)
