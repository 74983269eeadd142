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

# The plug-in bundles, where hosts look for them below a prefix (lib, not the multiarch libdir).
install(DIRECTORY ${PROJECT_BINARY_DIR}/plugins/LV2/LudraKova.lv2 DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${PROJECT_BINARY_DIR}/plugins/VST3/LudraKova.vst3 DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
