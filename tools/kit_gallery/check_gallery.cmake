# Runs the gallery offscreen into a fresh folder; any Qt warning ends it (and fails
# the check), and every picture index.html names must be there and not empty.
#   cmake -DGALLERY=path/to/kit_gallery -DOUT=folder [-DSCALE=2] [-DDATA_MAKER=path/to/import_reports]
#         -P check_gallery.cmake
# Any gallery tool with the same command line and index (graph_gallery too) is checked alike.
# With DATA_MAKER, a small data folder (1 year, 4 products, 3 countries) is made first
# and handed to the gallery with --data-folder.
get_filename_component(NAME ${GALLERY} NAME_WE)
if(NOT SCALE)
  set(SCALE 1)
endif()
file(REMOVE_RECURSE ${OUT} ${OUT}-runtime ${OUT}-data)
set(DATA_ARGS)
if(DATA_MAKER)
  execute_process(
    COMMAND ${DATA_MAKER} --data-folder ${OUT}-data/Data.tarvek --generate 1,4,3 --generate-into ${OUT}-data/reports
    RESULT_VARIABLE made OUTPUT_VARIABLE made_output ERROR_VARIABLE made_errors)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "the data folder could not be made (${made}):\n${made_output}\n${made_errors}")
  endif()
  set(DATA_ARGS --data-folder ${OUT}-data/Data.tarvek)
endif()
# Qt warns when the session has no runtime folder: give it a private one.
file(MAKE_DIRECTORY ${OUT}-runtime)
file(CHMOD ${OUT}-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_FATAL_WARNINGS=1 LANG=C.UTF-8
          XDG_RUNTIME_DIR=${OUT}-runtime ${GALLERY} --out ${OUT} --scale ${SCALE} ${DATA_ARGS}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} failed (${result}):\n${output}\n${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${NAME} wrote to the error stream:\n${errors}")
endif()
if(NOT EXISTS ${OUT}/index.html)
  message(FATAL_ERROR "${NAME} wrote no index.html")
endif()
file(STRINGS ${OUT}/index.html images REGEX "<img src=\"[^\"]+\"")
list(LENGTH images count)
if(count EQUAL 0)
  message(FATAL_ERROR "index.html shows no picture")
endif()
foreach(line ${images})
  string(REGEX MATCH "<img src=\"([^\"]+)\"" _ "${line}")
  set(png ${OUT}/${CMAKE_MATCH_1})
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "missing picture ${CMAKE_MATCH_1}")
  endif()
  file(SIZE ${png} size)
  if(size EQUAL 0)
    message(FATAL_ERROR "empty picture ${CMAKE_MATCH_1}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT} ${OUT}-runtime ${OUT}-data)
message(STATUS "${NAME}: ${count} pictures at scale ${SCALE}")
