# What makes a cold build cheap: unity batches, lighter debug information and leaving
# out what no test runs. scripts/build turns unity batches on for every build (so a
# clash in a batch shows where it is made); CI (TARVEK_BUILD_PROFILE=ci) also takes
# line tables only and leaves the extras out, while a developer's build keeps full
# debug information and every target. The application is no extra: the test command
# starts it under a virtual display after the suite.
#
# Precompiled headers are off by default: measured on this tree they saved about a tenth
# of a single source's compile, and nothing in a unity batch (where the batch parses
# its headers once anyway) while each kind's header file costs a compile of its own.

option(TARVEK_PRECOMPILED_HEADERS "Precompile the Qt and standard headers every layer uses" OFF)
option(TARVEK_UNITY_BUILD "Compile the sources of a target in batches" OFF)
set(TARVEK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# "full" is -g; "lines" (-g1) keeps the line tables sanitizer reports and backtraces need,
# and costs far less to compile and link.
set(TARVEK_DEBUG_INFO "full" CACHE STRING "Debug information: full or lines")
set_property(CACHE TARVEK_DEBUG_INFO PROPERTY STRINGS full lines)
option(TARVEK_BUILD_EXTRAS "Build the benchmarks no test or check runs" ON)
# CI's build is compiled once and run once: -O1 compiles about a third faster than -O2
# and the suite runs hardly slower. The application and the benchmarks keep -O2.
set(TARVEK_OPTIMIZATION "2" CACHE STRING "Optimisation level of the RelWithDebInfo build: 1 or 2")
set_property(CACHE TARVEK_OPTIMIZATION PROPERTY STRINGS 1 2)

# A source included into a batch counts as a header to the compiler, so a class it
# defines with a member of an unnamed-namespace type draws a warning that means
# nothing there.
if(TARVEK_UNITY_BUILD)
  add_compile_options(-Wno-subobject-linkage)
endif()

if(TARVEK_DEBUG_INFO STREQUAL "lines")
  foreach(config RELWITHDEBINFO DEBUG)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
elseif(NOT TARVEK_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "TARVEK_DEBUG_INFO is full or lines, not ${TARVEK_DEBUG_INFO}")
endif()

if(TARVEK_OPTIMIZATION STREQUAL "1")
  string(REGEX REPLACE "(^| )-O2( |$)" "\\1-O1\\2" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
elseif(NOT TARVEK_OPTIMIZATION STREQUAL "2")
  message(FATAL_ERROR "TARVEK_OPTIMIZATION is 1 or 2, not ${TARVEK_OPTIMIZATION}")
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

# Sources compiled on their own in a unity build: each defines a helper under the same
# name as another source of its target (in an unnamed namespace), or includes a header
# that declares a name another header of the target declares differently.
set(TARVEK_UNITY_SKIP
  common/analytics/product_analyzer.cpp
  common/analytics/product_analyzer_rankings.cpp
  common/analytics/summary_calculator.cpp
  common/download_import/steps_service/download_reports_step.cpp
  common/framework/utilities/files/gzip.cpp
  common/migration/legacy_migrations_later.cpp
  common/model/tvk_currency.cpp
  common/services/tarvek/tarvek_service_notices.cpp
  desktop/graphs/annotation_layer.cpp
  desktop/graphs/xy_graph_view_controller.cpp
  desktop/kit/block_animation.cpp
  desktop/kit/silk_table.cpp
  desktop/modules/analysis/date_selection_view.cpp
  desktop/modules/analysis/date_selection_controller.cpp
  desktop/modules/analysis/analysis_tab.cpp
  desktop/modules/details/details_module.cpp
  desktop/modules/finances/partner_splits_editor.cpp
  desktop/modules/finances/reports_screen.cpp
  desktop/modules/stats/stats_rankings.cpp
  desktop/modules/stats/stats_module.cpp
  platform/store/predicate_sql.cpp
  shelf/common/analytics/weeks_first_summary_calculator.cpp
  tests/common/analytics/data_source/data_aggregator_test.cpp
  tests/common/analytics/data_source/data_source_object_test.cpp
  tests/common/analytics/plots/plot_set_test.cpp
  tests/common/analytics/plots/ranking_summary_test.cpp
  tests/common/analytics/product_analyzer_test.cpp
  tests/common/document/tvk_document_test.cpp
  tests/common/download_import/cache_and_report_steps_test.cpp
  tests/common/download_import/import_file_step_test.cpp
  tests/common/download_import/import_step_test.cpp
  tests/common/download_import/steps_reports/encoding_handler_test.cpp
  tests/common/download_import/steps_reports/report_data_importer_test.cpp
  tests/common/download_import/steps_reports/report_import_helper_test.cpp
  tests/common/download_import/steps_reports/report_line_test.cpp
  tests/common/download_import/steps_reports/report_store_test.cpp
  tests/common/framework/utilities/collections/collection_matching_test.cpp
  tests/common/framework/utilities/dates/date_extensions_test.cpp
  tests/common/framework/utilities/dates/day_interval_test.cpp
  tests/common/framework/utilities/files/gzip_zip_test.cpp
  tests/common/framework/utilities/files/temporary_folder_test.cpp
  tests/common/model/product_test.cpp
  tests/common/money/currency_converter_test.cpp
  tests/common/services/tarvek/tarvek_service_test.cpp
  tests/common/services/tarvek/tarvek_service_wire_test.cpp
  tests/desktop/dialogs/accounts/rename_account_sheet_test.cpp
  tests/desktop/dialogs/first_launch_upgrade_stage_test.cpp
  tests/desktop/dialogs/first_launch_window_test.cpp
  tests/desktop/graphs/graph_hosting_view_test.cpp
  tests/desktop/graphs/xy_graph_view_controller_test.cpp
  tests/desktop/kit/background_views_test.cpp
  tests/desktop/kit/paging_scroll_view_test.cpp
  tests/desktop/kit/silk_drawing_test.cpp
  tests/desktop/kit/silk_form_container_test.cpp
  tests/desktop/kit/silk_header_view_test.cpp
  tests/desktop/kit/silk_table_test.cpp
  tests/desktop/kit/small_interactive_views_test.cpp
  tests/desktop/kit/source_list_test.cpp
  tests/desktop/modules/analysis/analysis_in_details_test.cpp
  tests/desktop/modules/analysis/analysis_tab_test.cpp
  tests/desktop/modules/analysis/date_selection_bar_test.cpp
  tests/desktop/modules/analysis/date_selection_view_test.cpp
  tests/desktop/modules/analysis/events_section_test.cpp
  tests/desktop/modules/finances/partner_shares_test.cpp
  tests/desktop/modules/finances/partners_tab_test.cpp
  tests/desktop/modules/finances/reconcile_query_test.cpp
  tests/desktop/modules/finances/reports_tab_test.cpp
  tests/desktop/modules/product_dashboard_data_test.cpp
  tests/desktop/modules/stats/stats_query_test.cpp
  tests/desktop/modules/stats/stats_module_test.cpp
  tests/desktop/shell/account_window_test.cpp
  tests/desktop/shell/activity_pane_test.cpp
  tests/desktop/dialogs/dialogs_test.cpp
  tests/desktop/kit/navigation_controller_test.cpp
  tests/platform/store/expression_functions_test.cpp
  tests/platform/store/notification_test.cpp
  tests/platform/store/stress_test.cpp
  tools/kit_gallery/gallery_tabs_and_decorations.cpp
  tools/kit_gallery/gallery_themed_tables_and_lists.cpp
  tools/screen_gallery/gallery_analysis.cpp
  tools/screen_gallery/gallery_analysis_dates.cpp
  tools/screen_gallery/gallery_analysis_rankings.cpp
  tools/screen_gallery/gallery_credentials.cpp
  tools/screen_gallery/gallery_dashboard.cpp
  tools/screen_gallery/gallery_details.cpp
  tools/screen_gallery/gallery_export.cpp
  tools/screen_gallery/gallery_finances.cpp
  tools/screen_gallery/gallery_migration.cpp
  tools/screen_gallery/gallery_signin.cpp
  tools/screen_gallery/gallery_stats.cpp
  tools/screen_gallery/main.cpp
)

# Gives TARGET the precompiled headers of KIND (core, widgets or tests) and, when
# UNITY is given, unity batches. The first target of a kind compiles the headers;
# the others reuse that file, so their compile flags must match its own and every
# definition of its compile must be theirs too (else the compiler refuses the file:
# -Winvalid-pch says so). OWN_PCH: the target's own copy, for a target with
# definitions the others lack.
function(tarvek_build_speed target)
  cmake_parse_arguments(S "UNITY;OWN_PCH" "PCH" "" ${ARGN})
  if(S_PCH AND TARVEK_PRECOMPILED_HEADERS)
    get_property(owner GLOBAL PROPERTY TARVEK_PCH_OWNER_${S_PCH})
    if(S_OWN_PCH)
      target_precompile_headers(${target} PRIVATE ${TARVEK_PCH_${S_PCH}})
    elseif(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${target} PRIVATE ${TARVEK_PCH_${S_PCH}})
      set_property(GLOBAL PROPERTY TARVEK_PCH_OWNER_${S_PCH} ${target})
    endif()
  endif()
  if(S_UNITY AND TARVEK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVEK_UNITY_BATCH_SIZE})
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      if(relative IN_LIST TARVEK_UNITY_SKIP)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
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
