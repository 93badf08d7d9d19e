# Helpers shared by every subsystem's CMakeLists.txt.

# qm_library(<target> [DEPS <targets>...])
# A static library from <folder>/src/*.cpp with the public headers in
# <folder>/include.
function(qm_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  # The standard headers, parsed once (see "Precompiled headers" below); a
  # Qt library takes the Qt headers in their place (qm_use_qt_pch).
  _qm_pch_owner(qm_pch_std HEADERS ${QM_STD_PCH_HEADERS})
  _qm_reuse_pch(${target} qm_pch_std)
endfunction()

# Precompiled headers
# -------------------
# GoogleTest and Qt are parsed once per build instead of once per source.
# GCC only takes a precompiled header made with the same language standard,
# sanitizers and -fPIC/-fPIE setting as the source that includes it, so each
# kind is made once by a small owner target (an object library) and every
# target of that kind reuses it (REUSE_FROM). All such targets are compiled
# with -fPIC: Qt asks for it in its usage requirements, and the test programs
# take it too, so that a test program that links a Qt library still matches.
# Definitions the headers never test (QM_TEST_DATA_DIR and the like) may
# differ; a mismatch that matters shows as an -Winvalid-pch warning.

# _qm_pch_owner(<owner> HEADERS <headers>... LIBS <targets>...)
# Creates <owner> once: an object library that only makes the precompiled
# <headers>, with the usage requirements of <targets>.
function(_qm_pch_owner owner)
  if(TARGET ${owner})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source "${CMAKE_BINARY_DIR}/pch/${owner}.cpp")
  file(CONFIGURE OUTPUT "${source}"
    CONTENT "// Owner of the precompiled header shared by the @owner@ kind of target.\n"
    @ONLY)
  add_library(${owner} OBJECT EXCLUDE_FROM_ALL "${source}")
  if(ARG_LIBS)
    target_link_libraries(${owner} PRIVATE ${ARG_LIBS})
  endif()
  target_compile_options(${owner} PRIVATE -fPIC)
  target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
endfunction()

# _qm_reuse_pch(<target> <owner>)
# Compiles <target> with <owner>'s precompiled header (replacing any it had).
function(_qm_reuse_pch target owner)
  target_compile_options(${target} PRIVATE -fPIC)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reused)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${owner})
    add_dependencies(${target} ${owner})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

set(QM_GTEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# The standard headers the libraries' sources include most. A library
# source spends most of its compile time parsing these (two thirds and more
# of a small source's time in the sanitizer build), so the libraries made
# by qm_library share them precompiled. Only standard headers belong here:
# the core libraries use nothing else.
set(QM_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <cctype> <cerrno> <charconv> <chrono>
  <climits> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <ctime> <deque> <exception> <filesystem> <fstream>
  <functional> <istream> <iterator> <limits> <locale> <map> <memory> <mutex>
  <new> <numbers> <optional> <ostream> <set> <span> <sstream> <stdexcept>
  <stop_token> <string> <string_view> <system_error> <thread> <utility>
  <vector>)

# The Qt headers most widget and model code includes; QtCore only with CORE.
set(QM_QT_CORE_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList>
  <QtCore/QHash> <QtCore/QMap> <QtCore/QVariant> <QtCore/QDateTime>
  <QtCore/QTimer> <QtCore/QSettings> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QAbstractItemModel> <QtCore/QPointer>)
set(QM_QT_WIDGETS_PCH_HEADERS
  ${QM_QT_CORE_PCH_HEADERS}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QPainter> <QtGui/QPen> <QtGui/QIcon>
  <QtGui/QAction> <QtGui/QKeyEvent> <QtGui/QMouseEvent>
  <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QMainWindow>
  <QtWidgets/QDialog> <QtWidgets/QBoxLayout> <QtWidgets/QGridLayout>
  <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QLineEdit>
  <QtWidgets/QComboBox> <QtWidgets/QCheckBox> <QtWidgets/QSpinBox>
  <QtWidgets/QTableView> <QtWidgets/QTreeView> <QtWidgets/QHeaderView>
  <QtWidgets/QMenu> <QtWidgets/QMessageBox>)

# qm_use_qt_pch(<target> [CORE])
# Links <target> with Qt6::Widgets (with CORE: Qt6::Core only) and compiles
# it with the shared precompiled Qt headers above. Works for libraries,
# programs and test programs made by qm_tests (these then share one header
# that holds GoogleTest and Qt together). Call it after the target exists:
#   qm_library(qm_widgets DEPS qm_support)
#   qm_use_qt_pch(qm_widgets)
# or make the whole library with qm_qt_library below.
function(qm_use_qt_pch target)
  cmake_parse_arguments(ARG "CORE" "" "" ${ARGN})
  if(ARG_CORE)
    set(module Core)
    set(headers ${QM_QT_CORE_PCH_HEADERS})
  else()
    set(module Widgets)
    set(headers ${QM_QT_WIDGETS_PCH_HEADERS})
  endif()
  find_package(Qt6 REQUIRED COMPONENTS ${module})
  string(TOLOWER ${module} kind)
  get_target_property(is_test ${target} QM_TEST_PROGRAM)
  if(is_test)
    _qm_pch_owner(qm_pch_qt_${kind}_gtest
      HEADERS ${QM_GTEST_PCH_HEADERS} ${headers}
      LIBS Qt6::${module} GTest::gmock GTest::gtest)
    set(owner qm_pch_qt_${kind}_gtest)
  else()
    _qm_pch_owner(qm_pch_qt_${kind} HEADERS ${headers} LIBS Qt6::${module})
    set(owner qm_pch_qt_${kind})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
    # A static library's own Qt headers and flags must reach its users too.
    target_link_libraries(${target} PUBLIC Qt6::${module})
  else()
    target_link_libraries(${target} PRIVATE Qt6::${module})
  endif()
  _qm_reuse_pch(${target} ${owner})
endfunction()

# qm_qt_library(<target> [DEPS <targets>...] [CORE])
# qm_library for Qt code: moc, uic and rcc run on its sources (the public
# headers in include/ are listed too, so that moc sees their Q_OBJECT), and
# it uses the precompiled Qt headers (see qm_use_qt_pch).
function(qm_qt_library target)
  cmake_parse_arguments(ARG "CORE" "" "DEPS" ${ARGN})
  qm_library(${target} DEPS ${ARG_DEPS})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/include/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h")
  file(GLOB_RECURSE forms CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.ui"
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.qrc")
  target_sources(${target} PRIVATE ${headers} ${forms})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  if(ARG_CORE)
    qm_use_qt_pch(${target} CORE)
  else()
    qm_use_qt_pch(${target})
  endif()
endfunction()

# Unity builds
# ------------
# With QM_UNITY_BUILD (on by default), a test program's sources are compiled
# in batches: one compiler run per QM_UNITY_BATCH_SIZE sources (0, the
# default: one run for the whole program), which then share the parsing of
# the common headers and the code of GoogleTest's and the libraries' inline
# functions. Measured on the sanitizer build without the compiler cache, a
# whole program takes a third to a half of the compile time of its sources
# one by one, and less than batches of 8 or 16; on a machine with few cores
# the total is what counts. Switch it off (-DQM_UNITY_BUILD=OFF) or take a
# small batch size to rebuild less after changing one test source.
# A batch is one translation unit: two sources of one program must not both
# define the same name at namespace scope (in an unnamed namespace or static
# ones too; prefer a name of the source's own to an overload, which could
# quietly call the other source's helper), and a macro a source defines
# must be #undef'd at its end. With the whole program in one batch a clash
# shows at once, not only when a new source shifts the batches. A source
# that cannot follow this is compiled on its own:
#   set_source_files_properties(tests/Odd.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# GCC warns of a test class whose fixture is in an unnamed namespace when the
# fixture comes from an included file, which every source of a batch is; the
# warning is about types shared between translation units, which these are
# not, so it is off for the batches.
option(QM_UNITY_BUILD "Compile the sources of each test program in batches" ON)
set(QM_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per batch of a unity build (0: the whole program)")

# qm_unity_build(<target>)
# Compiles <target>'s sources in batches (see above), when QM_UNITY_BUILD.
function(qm_unity_build target)
  if(NOT QM_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${QM_UNITY_BATCH_SIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# qm_tests(<target> [DEPS <targets>...])
# One GoogleTest program from <folder>/tests/*.cpp, registered with CTest,
# compiled with the shared precompiled GoogleTest headers. QM_TEST_DATA_DIR
# names <folder>/tests/data when the folder has one. Each test runs with
# TZ=UTC and QT_QPA_PLATFORM=offscreen, fails after 120 s and carries the
# program's name as its label; listing the tests may take 120 s as well.
# TMPDIR names a folder of the program's own while its tests run
# (support/testing/OwnTempFolder.cpp).
function(qm_tests target)
  if(NOT QM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "ENVIRONMENT_MODIFICATION" "DEPS" ${ARGN})
  if(NOT ARG_ENVIRONMENT_MODIFICATION)
    set(ARG_ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  # Each test program runs in a temporary folder of its own, removed when
  # its tests end.
  set(own_temp "${PROJECT_SOURCE_DIR}/support/testing/OwnTempFolder.cpp")
  add_executable(${target} ${sources} "${own_temp}")
  # Apart from the unity batches, which stay as the tests' own files make them.
  set_source_files_properties("${own_temp}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_target_properties(${target} PROPERTIES QM_TEST_PROGRAM ON)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Only a folder with test data gets its path compiled in: a path makes the
  # objects differ from one clone to the next, so the compiler cache cannot
  # share them.
  if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    target_compile_definitions(${target} PRIVATE
      QM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  endif()
  _qm_pch_owner(qm_pch_gtest HEADERS ${QM_GTEST_PCH_HEADERS} LIBS GTest::gmock GTest::gtest)
  _qm_reuse_pch(${target} qm_pch_gtest)
  qm_unity_build(${target})
  # Every property value here must be one item: gtest_discover_tests splits
  # a list value into separate words (two variables in ENVIRONMENT would
  # turn the rest into nonsense and drop the time-out). The label names the
  # program, so that a script can run the tests of chosen programs only.
  # Listing a program's tests is one more run of it, which on a busy machine
  # (every program at once on two cores) can take far longer than CMake's
  # 5 s default: a listing that ran out would fail the whole program.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT "TZ=UTC"
      ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}"
      TIMEOUT 120
      LABELS ${target})
endfunction()
