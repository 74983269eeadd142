# Writes the build information source from INPUT to OUTPUT: LUDRA_VERSION and the commit of
# SOURCE_DIR being built. Run by every build; the file is rewritten only when its text changes, so a
# build of the same commit compiles nothing again.
execute_process(COMMAND git rev-parse --short=8 HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE LUDRA_BUILD_ID OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT LUDRA_BUILD_ID MATCHES "^[0-9a-f]+$")
  set(LUDRA_BUILD_ID "00000000")
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
