# The Debian package: cpack -G DEB in the build folder (tools/package.sh). It
# packs what `cmake --install` installs, so install() rules are the one list of
# what ships; the extras below are what only a system install wants.
set(LUDRA_PACKAGING ${PROJECT_SOURCE_DIR}/tools/package)
set(LUDRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ludra-kova)

# Manual pages, rendered from their sources beside this file by a small script
# (no documentation tool to install); tests compare them with --help.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LUDRA_MAN_PAGES ludra-convert.1 ludra-kova.1)
set(LUDRA_MAN_OUTPUTS)
foreach(page ${LUDRA_MAN_PAGES})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${Python3_EXECUTABLE} ${LUDRA_PACKAGING}/render-man.py ${LUDRA_PACKAGING}/man/${page}.md
      ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${LUDRA_PACKAGING}/render-man.py ${LUDRA_PACKAGING}/man/${page}.md
    COMMENT "Manual page ${page}")
  list(APPEND LUDRA_MAN_OUTPUTS ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
# Debian keeps a native package's history as changelog.gz beside the copyright file.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${LUDRA_PACKAGING}/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${LUDRA_PACKAGING}/changelog)
add_custom_target(ludra_docs ALL DEPENDS ${LUDRA_MAN_OUTPUTS} ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${LUDRA_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${LUDRA_PACKAGING}/ludra-convert.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ludra-convert)
install(FILES ${LUDRA_PACKAGING}/io.github.ludrakova.LudraKova.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${LUDRA_PACKAGING}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${LUDRA_DOC_DIR})

# cpack installs without building: the package is made from the build as it is.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ludra-kova)
set(CPACK_PACKAGE_VENDOR "Ludra Kova developers")
set(CPACK_PACKAGE_CONTACT "Ludra Kova developers <ludra-kova@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio to MIDI for a guitar, a bass or a voice, played live")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${LUDRA_PACKAGING}/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs open at run time, which dpkg-shlibdeps cannot see: the X
# libraries their windows need (without libX11 and libXext they run with no
# window) and those they use when present (cursors, screens). JACK's library
# comes with a JACK server: the application plays through ALSA otherwise. The
# font it draws with is embedded, the system's fonts are only a fallback.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS jackd2)
include(CPack)
