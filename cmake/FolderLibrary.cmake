# A library per folder under src/, its headers included as "folder/File.h". Each library's include
# root (in the build folder) holds one link, named after its folder, to that folder: a file sees the
# folders of the libraries it links and no others, so an include against the layering fails to
# compile (tests/layers checks it).
function(ludra_include_folder target visibility folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  set(link ${root}/${folder})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
  endif()
  if(NOT current STREQUAL "${PROJECT_SOURCE_DIR}/src/${folder}")
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} ${visibility} ${root})
endfunction()
