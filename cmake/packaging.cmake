# What `cmake --install` puts where, and the releases CPack makes of it (scripts/package.sh):
#   Linux:   vlcheck_<version>_<arch>.deb - the programs in bin, their man pages, the README,
#            the simulator's scenario documentation and the copyright file, and the gateway's
#            systemd unit (vlcheck.service, run as the system user vlcheck that the package's
#            maintainer scripts make) with its options in the conffile /etc/default/vlcheck
#   Windows: VLCheck-<version>-win64.zip  - VLCheck.exe and a short text for Windows users
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME vlcheck)
set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_CONTACT "VLCheck developers <dev@vlcheck.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console tool for serial GSM and CDMA SMS modems")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS vlcheck RUNTIME DESTINATION .)
  # Notepad on any Windows reads it: ASCII with CR LF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt.in
                 ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "VLCheck-${PROJECT_VERSION}-win64")
else()
  install(TARGETS vlcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  # The simulator's man page names its scenario documentation where the package puts it.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(VLCHECK_MODEMSIM_DOC ${CPACK_PACKAGING_INSTALL_PREFIX}/${_doc_dir}/README.modemsim.md)
  set(_man_pages vlcheck)
  if(TARGET vlcheck-modemsim)
    install(TARGETS vlcheck-modemsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND _man_pages vlcheck-modemsim)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/modemsim/README.md DESTINATION ${_doc_dir}
            RENAME README.modemsim.md)
  endif()

  # Man pages carry the project's version and are installed compressed, as Debian has them.
  set(_man_files)
  foreach(_page ${_man_pages})
    set(_page_text ${PROJECT_BINARY_DIR}/man/${_page}.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_page}.1.in ${_page_text} @ONLY)
    add_custom_command(OUTPUT ${_page_text}.gz
                       COMMAND gzip -9 -n -c ${_page_text} > ${_page_text}.gz
                       DEPENDS ${_page_text} VERBATIM)
    list(APPEND _man_files ${_page_text}.gz)
  endforeach()
  add_custom_target(vlcheck_man_pages ALL DEPENDS ${_man_files})
  install(FILES ${_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
          DESTINATION ${_doc_dir})

  if(VLCHECK_HAVE_GATEWAY)
    # The gateway as a system service, disabled until the administrator enables it. The unit
    # and the options file go where Debian's packages put them, whatever the prefix.
    set(VLCHECK_SERVICE_PROGRAM
        ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vlcheck)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/vlcheck.service.in
                   ${PROJECT_BINARY_DIR}/packaging/vlcheck.service @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/vlcheck.service
            DESTINATION /lib/systemd/system)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/vlcheck.default DESTINATION /etc/default
            RENAME vlcheck)
    # postinst makes the user with adduser; conffiles keeps the administrator's options.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm
        ${PROJECT_SOURCE_DIR}/packaging/postrm ${PROJECT_SOURCE_DIR}/packaging/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  # The summary above is the first line; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "VLCheck probes every serial port at once for a modem that answers AT, identifies\n\
each radio module and reads the SIM card number, the signal and the device serial\n\
number into one status table. It sends short messages through chosen modems,\n\
interactively or from a script that gets one JSON document back, and reads the\n\
messages stored on a modem and on its SIM card.\n\
.\n\
vlcheck serve is an SMS gateway that keeps the modems ready: an HTTP API takes\n\
messages into a durable queue (SQLite) and tells what became of each. The package\n\
ships it as a systemd service, vlcheck.service, which is not enabled.\n\
.\n\
vlcheck-modemsim simulates such modems on pseudo-terminals.")
  # The library packages the programs need, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
