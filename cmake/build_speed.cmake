# What makes a cold build cheap: precompiled headers, unity batches, lighter debug
# information and leaving out what no test runs. CI turns on all of them
# (scripts/build with TARVEK_BUILD_PROFILE=ci); a developer's build keeps full debug
# information, one source per compile and every target.

option(TARVEK_PRECOMPILED_HEADERS "Precompile the Qt and standard headers every layer uses" ON)
option(TARVEK_UNITY_BUILD "Compile the sources of a target in batches" OFF)
set(TARVEK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# "full" is -g; "lines" (-g1) keeps the line tables sanitizer reports and backtraces need,
# and costs far less to compile and link.
set(TARVEK_DEBUG_INFO "full" CACHE STRING "Debug information: full or lines")
set_property(CACHE TARVEK_DEBUG_INFO PROPERTY STRINGS full lines)
option(TARVEK_BUILD_EXTRAS "Build the application and the benchmarks no test runs" ON)

if(TARVEK_DEBUG_INFO STREQUAL "lines")
  foreach(config RELWITHDEBINFO DEBUG)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
elseif(NOT TARVEK_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "TARVEK_DEBUG_INFO is full or lines, not ${TARVEK_DEBUG_INFO}")
endif()

# A precompiled header the compiler cannot use is read as text, silently and slowly.
if(TARVEK_PRECOMPILED_HEADERS)
  add_compile_options(-Winvalid-pch)
endif()

# The headers of each kind of target. A header here must be one most sources of that kind
# include anyway: the saving is parsing it once per kind, not once per source.
set(TARVEK_PCH_core
  <algorithm> <atomic> <chrono> <cmath> <functional> <limits> <memory> <mutex> <optional>
  <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMutex> <QObject> <QRegularExpression>
  <QSet> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant> <QVariantMap>)
set(TARVEK_PCH_widgets ${TARVEK_PCH_core}
  <QApplication> <QColor> <QComboBox> <QDialog> <QFontMetricsF> <QHBoxLayout> <QHeaderView>
  <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QMessageBox> <QMouseEvent>
  <QPainter> <QPainterPath> <QPointer> <QPushButton> <QVBoxLayout> <QWidget>)
set(TARVEK_PCH_tests ${TARVEK_PCH_widgets}
  <thread> <gtest/gtest.h> <QElapsedTimer> <QSignalSpy> <QTemporaryDir> <QTest>)

# Gives TARGET the precompiled headers of KIND (core, widgets or tests) and, when
# UNITY is given, unity batches. The first target of a kind compiles the headers;
# the others reuse that file, so their compile flags must match its own (the same
# sanitizer, debug and position-independent flags; other definitions may differ).
function(tarvek_build_speed target)
  cmake_parse_arguments(S "UNITY" "PCH" "" ${ARGN})
  if(S_PCH AND TARVEK_PRECOMPILED_HEADERS)
    get_property(owner GLOBAL PROPERTY TARVEK_PCH_OWNER_${S_PCH})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${target} PRIVATE ${TARVEK_PCH_${S_PCH}})
      set_property(GLOBAL PROPERTY TARVEK_PCH_OWNER_${S_PCH} ${target})
    endif()
  endif()
  if(S_UNITY AND TARVEK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVEK_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Leaves TARGET out of the default build when the extras are off; it can still be
# built by name.
function(tarvek_extra target)
  if(NOT TARVEK_BUILD_EXTRAS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Sets a definition whose value is a path of this machine (a source or build folder)
# only on the sources that use it, directly or through a header of the same folders:
# on every other source it would make the compiler cache miss in another clone.
#   tarvek_define_where_used(TARGET NAME VALUE [HEADERS dir...])
function(tarvek_define_where_used target name value)
  cmake_parse_arguments(D "" "" "HEADERS" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(headers)
  foreach(dir ${D_HEADERS})
    file(GLOB_RECURSE found ${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()
  # Headers that name the definition, then the headers that include those, and so on.
  set(users)
  set(pattern "${name}")
  while(TRUE)
    set(found)
    foreach(header ${headers})
      if(NOT header IN_LIST users)
        file(STRINGS ${header} hits REGEX "${pattern}")
        if(hits)
          list(APPEND found ${header})
        endif()
      endif()
    endforeach()
    if(NOT found)
      break()
    endif()
    list(APPEND users ${found})
    set(names)
    foreach(user ${users})
      get_filename_component(base ${user} NAME)
      string(REPLACE "." "\\." base "${base}")
      list(APPEND names "${base}")
    endforeach()
    list(JOIN names "|" alternatives)
    set(pattern "${name}|#[ \t]*include[ \t]*\"([^\"]*/)?(${alternatives})\"")
  endwhile()
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$")
      file(STRINGS ${source} hits REGEX "${pattern}")
      get_property(defined SOURCE ${source} PROPERTY COMPILE_DEFINITIONS)
      list(FILTER defined INCLUDE REGEX "^${name}=")
      if(hits AND NOT defined)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS "${name}=\"${value}\"")
      endif()
    endif()
  endforeach()
endfunction()
