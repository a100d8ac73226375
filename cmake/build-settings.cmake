# What the program's build and the fuzz build share: the warnings every target gets and the
# libraries looked up for the subsystems. Included by the top-level CMakeLists.txt for both
# (the fuzz build is the same project with GRIDLAUNCH_FUZZ on).

set(GRIDLAUNCH_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# GCC's own pragmas (the picture fit's fp-contract) mean nothing to clang.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND GRIDLAUNCH_WARNINGS -Wno-unknown-pragmas)
endif()
if(GRIDLAUNCH_WERROR)
  list(APPEND GRIDLAUNCH_WARNINGS -Werror)
endif()

# Every target of the project, the program's, the tests', the benchmarks' and the fuzz targets',
# gets the same warnings.
function(gridlaunch_warnings target)
  target_compile_options(${target} PRIVATE ${GRIDLAUNCH_WARNINGS})
endfunction()

# Include-path-only dependencies: the host's headers serve the cross build too. (stb, which only
# the tests use, is looked up in tests/CMakeLists.txt.)
find_path(DRM_INCLUDE_DIR drm_mode.h PATHS /usr/include/libdrm REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_package(Threads REQUIRED)
