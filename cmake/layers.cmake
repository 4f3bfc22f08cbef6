# The layers of the tree: each one a static library over some folders, linking only
# the layers below it. An include of a folder that is not the layer's own or below it
# fails the build (cmake/check_layer.cmake), so the direction holds by itself.
#
#   tarvek_layer(NAME DIRS dir... [FILES file...] [BELOW layer...] [LINKS target...] [WIDGETS]
#                [PCH kind] [OWN_PCH] [REFUSE prefix...])
#
# REFUSE names headers (by the start of their path) that the layer may not include
# although they lie below it, for every file of the layer.
# PCH names the kind of precompiled headers when it is not the default (widgets for a
# WIDGETS layer, else core); OWN_PCH gives the layer its own (cmake/build_speed.cmake).
# FILES names single sources (paths from the top of the tree) for a layer that
# is a few files inside another layer's folder; that layer must EXCLUDE them.

function(tarvek_layer name)
  cmake_parse_arguments(L "WIDGETS;INTERFACE_IF_EMPTY;OWN_PCH" "PCH" "DIRS;FILES;BELOW;LINKS;EXCLUDE;REFUSE" ${ARGN})
  set(sources)
  foreach(file ${L_FILES})
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  foreach(dir ${L_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern ${L_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()

  set(allowed)
  foreach(dir ${L_DIRS})
    list(APPEND allowed "${dir}/")
  endforeach()
  foreach(file ${L_FILES})
    get_filename_component(stem ${file} NAME_WLE)
    get_filename_component(folder ${file} DIRECTORY)
    list(APPEND allowed "${folder}/${stem}.")
  endforeach()
  foreach(below ${L_BELOW})
    get_property(below_allowed GLOBAL PROPERTY TARVEK_LAYER_ALLOWED_${below})
    list(APPEND allowed ${below_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY TARVEK_LAYER_ALLOWED_${name} "${allowed}")
  set_property(GLOBAL PROPERTY TARVEK_LAYER_REFUSED_${name} "${L_REFUSE}")

  if(NOT sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_BELOW} ${L_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${L_BELOW} ${L_LINKS})
  if(NOT L_PCH)
    set(L_PCH core)
    if(L_WIDGETS)
      set(L_PCH widgets)
    endif()
  endif()
  set(own)
  if(L_OWN_PCH)
    set(own OWN_PCH)
  endif()
  tarvek_build_speed(${name} UNITY PCH ${L_PCH} ${own})

  set(list_file ${CMAKE_BINARY_DIR}/layers/${name}.sources)
  string(REPLACE ";" "\n" lines "${sources}")
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}\n")
  set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
  if(L_WIDGETS)
    set(no_widgets OFF)
  else()
    set(no_widgets ON)
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DSOURCES_FILE=${list_file}
            "-DALLOWED=${allowed}" "-DREFUSED=${L_REFUSE}"
            -DNO_WIDGETS=${no_widgets} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    DEPENDS ${sources} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMENT "Checking the includes of the ${name} layer"
    VERBATIM)
  add_custom_target(${name}_layer_check DEPENDS ${stamp})
  add_dependencies(${name} ${name}_layer_check)
endfunction()
