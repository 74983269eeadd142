# Warning flags for the project's own targets (never for JUCE's module code).
add_library(ludra_warnings INTERFACE)
target_compile_options(ludra_warnings INTERFACE -Wall -Wextra)
if(LUDRA_WERROR)
  target_compile_options(ludra_warnings INTERFACE -Werror)
endif()
# Memory errors and undefined behaviour are looked for in the project's own code.
if(LUDRA_SANITIZE STREQUAL "address")
  target_compile_options(ludra_warnings INTERFACE -fsanitize=address,undefined
                                                  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LUDRA_FUZZ)
  target_compile_options(ludra_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LUDRA_SANITIZE STREQUAL "thread")
  target_compile_options(ludra_warnings INTERFACE -fsanitize=thread)
endif()

# The tracker's comparisons must stay IEEE and bit-reproducible: no fused
# multiply-adds, never fast-math.
add_library(ludra_strict_fp INTERFACE)
target_compile_options(ludra_strict_fp INTERFACE -ffp-contract=off -fno-fast-math)
