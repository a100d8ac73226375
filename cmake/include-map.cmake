# Records which files of src/ make up each target, so the include_map test can hold every
# #include "..." in src/ to the targets that the including file's target links.

define_property(GLOBAL PROPERTY GRIDLAUNCH_MAPPED_TARGETS
  BRIEF_DOCS "targets whose files the include map checks" FULL_DOCS "see cmake/include-map.cmake")

# gridlaunch_map_target(TARGET FILE...): FILE are the target's sources and headers, relative to
# the current source folder.
function(gridlaunch_map_target target)
  set(files)
  foreach(f ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(APPEND files ${rel})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY GRIDLAUNCH_MAPPED_TARGETS ${target})
  set_property(GLOBAL PROPERTY GRIDLAUNCH_FILES_${target} ${files})
endfunction()

# gridlaunch_library(NAME SOURCES... LINKS target...): a subsystem's static library. Headers go
# in SOURCES too: they belong to the target for the include map.
function(gridlaunch_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  gridlaunch_warnings(${name})
  if(arg_LINKS)
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
  endif()
  gridlaunch_map_target(${name} ${arg_SOURCES})
endfunction()

# Writes the map (each target's files and the project targets it links) and adds the test.
function(gridlaunch_include_map_test)
  get_property(targets GLOBAL PROPERTY GRIDLAUNCH_MAPPED_TARGETS)
  set(text "")
  foreach(t ${targets})
    get_property(files GLOBAL PROPERTY GRIDLAUNCH_FILES_${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    set(own_links)
    foreach(l ${links})
      if(l IN_LIST targets)
        list(APPEND own_links ${l})
      endif()
    endforeach()
    list(JOIN files " " files)
    list(JOIN own_links " " own_links)
    string(APPEND text "target ${t}\nfiles ${files}\nlinks ${own_links}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/include-map.txt "${text}")
  add_test(NAME include_map
    COMMAND ${CMAKE_COMMAND} -DMAP=${PROJECT_BINARY_DIR}/include-map.txt -DROOT=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/check-includes.cmake)
  set_tests_properties(include_map PROPERTIES LABELS "unit;build")
endfunction()
