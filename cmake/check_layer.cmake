# Fails when a source of one layer includes a header of a layer it may not reach,
# a header below it that the layer refuses (REFUSED, by the start of its path; the
# sources in REFUSED_EXCEPT are let through), a header by a relative "../" path
# (which would hide where it lives), or (for the layers without windows) a Qt
# Widgets header; and when a source of the desktop runs a dialog or a message box in
# a nested event loop (exec(), the static QMessageBox, QFileDialog, QInputDialog,
# QColorDialog and QFontDialog functions): a dialog is opened and answers through its
# signals (desktop/shell/alerts.h, the file panels). The only ones allowed are the
# alerts after which the process ends, marked on their line with the comment
# "// the process ends after this alert".
#   cmake -DLAYER=name -DSOURCES_FILE=f -DALLOWED="a/;b/" [-DREFUSED="a/x;b/y"]
#         [-DREFUSED_EXCEPT="/abs/file.cpp"] -DNO_WIDGETS=ON -DSTAMP=f -P check_layer.cmake
file(STRINGS "${SOURCES_FILE}" sources)
set(failures "")
foreach(src IN LISTS sources)
  list(FIND REFUSED_EXCEPT "${src}" excepted)
  file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]*\\.\\./[^\"]*)\"")
      string(APPEND failures "\n  ${src}: \"${CMAKE_MATCH_1}\" is a relative include; name the header from the top of the tree")
    elseif(line MATCHES "#[ \t]*include[ \t]*\"((platform|common|desktop|tools|shelf)/[^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      set(ok FALSE)
      foreach(prefix IN LISTS ALLOWED)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
          break()
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND failures "\n  ${src}: \"${header}\" is not below the ${LAYER} layer")
      elseif(excepted EQUAL -1)
        foreach(prefix IN LISTS REFUSED)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            string(APPEND failures "\n  ${src}: \"${header}\" is refused to the ${LAYER} layer")
            break()
          endif()
        endforeach()
      endif()
    elseif(NO_WIDGETS AND line MATCHES "#[ \t]*include[ \t]*<(QtWidgets/[^>]*|QtWebEngine[^>]*|QtCharts[^>]*)>")
      string(APPEND failures "\n  ${src}: <${CMAKE_MATCH_1}> draws; the ${LAYER} layer has no widgets")
    endif()
  endforeach()
endforeach()
if(LAYER MATCHES "^desktop_")
  foreach(src IN LISTS sources)
    # Read whole and split by hand: a line's own ";" (or a "[" left open, which
    # joins list items) must not split or join lines.
    file(READ "${src}" text)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<bracket>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "exec\\(\\)|QMessageBox::(warning|critical|information|question|about)\\(|Q(File|Input|Color|Font)Dialog::get")
        continue()
      endif()
      string(REPLACE "<semicolon>" ";" line "${line}")
      string(REPLACE "<bracket>" "[" line "${line}")
      if(line MATCHES "// the process ends after this alert" OR line MATCHES "^[ \t]*//")
        continue()
      endif()
      string(STRIP "${line}" shown)
      string(APPEND failures "\n  ${src}: \"${shown}\" runs a nested event loop; open the dialog and answer through its signals")
    endforeach()
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "Includes against the direction of the layers, or nested dialog loops:${failures}\n(see docs/architecture.md)")
endif()
file(WRITE "${STAMP}" "ok\n")
