# All JUCE modules are compiled once, into one static library that every
# program and test links.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET vorbis vorbisenc vorbisfile ogg flac)

add_library(ludra_juce STATIC)
set_target_properties(ludra_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(ludra_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
  PUBLIC
    PkgConfig::CODECS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::juce_recommended_config_flags)

target_compile_definitions(ludra_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_JACK_CLIENT_NAME="Ludra Kova"
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_FLAC=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Re-export what the modules need at the consumers' side: include paths and
# the module-availability definitions.
target_include_directories(ludra_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:ludra_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(ludra_juce INTERFACE
  $<TARGET_PROPERTY:ludra_juce,COMPILE_DEFINITIONS>)

# Debug builds print the framework's version to standard error from a static initialiser in
# juce_core; programs whose standard error is read (ludra-convert) must print the same in every
# build type. Only that one file is compiled with the switch.
get_target_property(LUDRA_JUCE_MODULE_PATH juce::juce_core INTERFACE_JUCE_MODULE_PATH)
set_source_files_properties(${LUDRA_JUCE_MODULE_PATH}/juce_core/juce_core.cpp
  PROPERTIES COMPILE_DEFINITIONS JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# Under ThreadSanitizer the framework's threads, locks, atomics and message queue must be seen, or
# every hand-over through them would be reported as a race; the other modules stay uninstrumented.
if(LUDRA_SANITIZE STREQUAL "thread")
  set_source_files_properties(${LUDRA_JUCE_MODULE_PATH}/juce_core/juce_core.cpp
                              ${LUDRA_JUCE_MODULE_PATH}/juce_events/juce_events.cpp
    PROPERTIES COMPILE_OPTIONS -fsanitize=thread)
endif()

# A fuzz build may take the framework from an ordinary build (LUDRA_FUZZ_JUCE_LIBRARY: its
# libludra_juce.a). The framework is not instrumented there anyway, and compiling it again with clang
# would be most of the fuzz step's time in CI; both compilers follow the same C++ ABI.
set(LUDRA_FUZZ_JUCE_LIBRARY "" CACHE FILEPATH "Fuzz builds: an ordinary build's libludra_juce.a")
if(LUDRA_FUZZ AND LUDRA_FUZZ_JUCE_LIBRARY)
  file(GLOB LUDRA_JUCE_MODULE_SOURCES ${LUDRA_JUCE_MODULE_PATH}/juce_*/juce_*.cpp)
  set_source_files_properties(${LUDRA_JUCE_MODULE_SOURCES} PROPERTIES HEADER_FILE_ONLY ON)
  target_link_libraries(ludra_juce INTERFACE ${LUDRA_FUZZ_JUCE_LIBRARY})
endif()
