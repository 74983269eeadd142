# cmake --install: the application, the converter, the plug-in scanner (next to
# nothing else: the application looks for it in <prefix>/lib/ludra-kova), the
# desktop entry and the icon.
include(GNUInstallDirs)

install(TARGETS ludra-kova ludra-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET LudraScanner)
  install(TARGETS LudraScanner RUNTIME DESTINATION lib/ludra-kova)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/src/standalone/desktop/ludra-kova.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/standalone/desktop/ludra-kova.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The plug-in bundles, where hosts look for them below a prefix (lib, not the multiarch libdir). A
# plug-in is loaded, never run: its library is not executable.
set(LUDRA_BUNDLE_PERMISSIONS FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY ${PROJECT_BINARY_DIR}/plugins/LV2/LudraKova.lv2 DESTINATION lib/lv2 ${LUDRA_BUNDLE_PERMISSIONS})
install(DIRECTORY ${PROJECT_BINARY_DIR}/plugins/VST3/LudraKova.vst3 DESTINATION lib/vst3 ${LUDRA_BUNDLE_PERMISSIONS})
# `cmake --install --strip` (and the package) strips the programs; the bundles' libraries too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(library lv2/LudraKova.lv2/libLudraKova.so vst3/LudraKova.vst3/Contents/x86_64-linux/LudraKova.so)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/\${library}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
