# cmake -DFONTGEN=fontgen -DOUT=DIR -DTABLES=src/render -P check-font-tables.cmake
cmake_minimum_required(VERSION 3.25)
# Fails unless the font-table generator, run now, writes exactly the committed font tables and
# glyph set: the program compiles those files, never the generator's output.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${FONTGEN} ${OUT} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FONTGEN} ${OUT} failed")
endif()
foreach(name font_tables.cpp glyph_set.h)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${TABLES}/${name}
                  RESULT_VARIABLE different)
  if(NOT different EQUAL 0)
    message(SEND_ERROR "${TABLES}/${name} is not what tools/fontgen writes (${OUT}/${name}): "
                       "regenerate it with tools/fontgen/build.sh")
  endif()
endforeach()
