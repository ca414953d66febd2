# Build helpers shared by every folder of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # Precompiled headers need these sloppiness flags to be cacheable.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        "CCACHE_PCH_EXTSUM=true"
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
# Debug information names the sources relative to the clone, so that the
# cache serves a clone in another folder too.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# A release build's debug information is line tables only (-g1): backtraces
# and a debugger's stack still name the functions, files and lines, while the
# variables' locations, which cost a quarter of a library's compile time and
# three quarters of its object size, are not kept. A debug build keeps them.
set(KORVEN_DEBUG_OPTIONS)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    set(KORVEN_DEBUG_OPTIONS -g1)
    add_compile_options(${KORVEN_DEBUG_OPTIONS})
endif()

# Links with lld where it is installed (gold otherwise): a test program links
# every library beneath it with its debug information, which the default
# linker takes three times as long over.
find_program(KORVEN_LLD ld.lld)
find_program(KORVEN_GOLD ld.gold)
set(KORVEN_LINKER "")
if(KORVEN_LLD)
    set(KORVEN_LINKER lld)
elseif(KORVEN_GOLD)
    set(KORVEN_LINKER gold)
endif()
if(KORVEN_LINKER)
    add_link_options(-fuse-ld=${KORVEN_LINKER})
endif()

# The engine libraries (values, settings, devices, experiments) link Qt Core
# (devices also SerialPort, Experiments Gui for its item models) and never
# Qt Widgets, so the engine runs under a plain QCoreApplication; the libraries
# of windows and widgets link the widget set.
set(KORVEN_QT_HEADLESS Core)
set(KORVEN_QT_WIDGETS Core Gui Widgets)

if(KORVEN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The tests' own code (their sources, rigs and precompiled headers) is built
# without optimisation or debug information, and the test programs are linked
# without the libraries' debug information: compiling and linking the tests is
# more than half of a build's work, and this halves it. The libraries under
# test keep the build's own options. A debug build keeps everything.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(KORVEN_TEST_COMPILE_OPTIONS)
    set(KORVEN_TEST_LINK_OPTIONS)
else()
    set(KORVEN_TEST_COMPILE_OPTIONS -O0 -g0)
    set(KORVEN_TEST_LINK_OPTIONS -Wl,--strip-debug)
endif()

# Precompiled headers of the Qt headers, one per Qt set: for the engine
# libraries (QtCore only), for the widget libraries, for the headless tests and
# for the widget tests (all three with QtTest). Every target reuses one of
# them, so the Qt headers are parsed once per set per build, not once per
# target. <QtTest> depends on which Qt libraries a target links (QT_GUI_LIB,
# QT_WIDGETS_LIB): the headless tests that link Qt Gui (through the
# experiments' item models) have one of their own holding the whole of
# <QtTest>, its Gui parts included, which they would otherwise parse each
# time (a sixth to a fifth of such a test's compile time); the others' holds
# only the parts that depend on neither.
function(korven_setup_pch)
    set(std_headers <cmath> <functional> <memory>)
    # Written once: a configure run that rewrote it would rebuild what hangs on it.
    if(NOT EXISTS ${CMAKE_BINARY_DIR}/korven_pch.cpp)
        file(WRITE ${CMAKE_BINARY_DIR}/korven_pch.cpp "")
    endif()
    function(korven_pch_target name headers libs)
        add_library(${name} STATIC ${CMAKE_BINARY_DIR}/korven_pch.cpp)
        target_link_libraries(${name} PUBLIC ${libs})
        target_precompile_headers(${name} PRIVATE ${headers})
        # A header precompiled for the tests is built with their options.
        set(options)
        if(name MATCHES "_test_pch$")
            set(options ${KORVEN_TEST_COMPILE_OPTIONS})
            target_compile_options(${name} PRIVATE ${options})
        endif()
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        # The compiler cache hashes a precompiled header by its checksum file
        # where there is one. The header itself names the folder it was built
        # in, so two clones' headers differ and nothing built on one would be
        # found for the other; its checksum is that of what it is made of:
        # the headers, the Qt headers' version, the compiler and the flags.
        string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
        set(made_of "${headers}|${libs}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_CXX_FLAGS}"
                    "|${CMAKE_CXX_FLAGS_${type}}|${KORVEN_DEBUG_OPTIONS}|${options}|${KORVEN_SANITIZE}|${Qt5Core_VERSION}|${qt_headers}")
        string(MD5 checksum "${made_of}")
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.gch.sum
             CONTENT "${checksum}\n")
    endfunction()
    # The Qt headers as installed: their version and the times the package
    # gave its headers.
    set(qt_headers)
    foreach(header QtCore/QtCore QtCore/qglobal.h QtGui/QtGui QtWidgets/QtWidgets QtTest/QtTest)
        foreach(dir ${Qt5Core_INCLUDE_DIRS} ${Qt5Widgets_INCLUDE_DIRS} ${Qt5Test_INCLUDE_DIRS})
            if(EXISTS ${dir}/${header})
                file(TIMESTAMP ${dir}/${header} time UTC)
                file(SIZE ${dir}/${header} size)
                list(APPEND qt_headers "${header}:${time}:${size}")
                break()
            endif()
        endforeach()
    endforeach()
    korven_pch_target(korven_engine_pch "<QtCore>;${std_headers}" Qt5::Core)
    korven_pch_target(korven_pch "<QtCore>;<QtGui>;<QtWidgets>;${std_headers}" "Qt5::Core;Qt5::Gui;Qt5::Widgets")
    korven_pch_target(korven_engine_test_pch "<QtCore>;<QtTest/qtestcase.h>;<QtTest/qsignalspy.h>;${std_headers}"
        "Qt5::Core;Qt5::Test")
    korven_pch_target(korven_engine_gui_test_pch "<QtCore>;<QtTest>;${std_headers}" "Qt5::Core;Qt5::Gui;Qt5::Test")
    korven_pch_target(korven_test_pch "<QtCore>;<QtGui>;<QtWidgets>;<QtTest>;${std_headers}"
        "Qt5::Core;Qt5::Gui;Qt5::Widgets;Qt5::Test")
endfunction()

# Every target a target links, directly or through the libraries it links
# (their INTERFACE_LINK_LIBRARIES), imported Qt targets included.
function(korven_linked_targets target out)
    set(seen)
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
        endif()
        set(links)
        get_target_property(type ${current} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link ${links})
            # Static libraries pass their private links on as $<LINK_ONLY:...>.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET ${link})
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_ITEM seen ${target})
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Adds targets made outside korven_add_library / korven_add_test (test rigs)
# to those the check below keeps free of Qt Widgets.
function(korven_mark_headless)
    set_property(GLOBAL APPEND PROPERTY KORVEN_HEADLESS_TARGETS ${ARGN})
endfunction()

# Fails the configuration when a headless library (korven_add_library
# HEADLESS: the engine and the resources) or a headless test links Qt Widgets, directly or through another library.
# Runs once every folder is read, so links added later are seen too.
function(korven_check_headless_links)
    get_property(targets GLOBAL PROPERTY KORVEN_HEADLESS_TARGETS)
    set(offenders)
    foreach(target ${targets})
        korven_linked_targets(${target} linked)
        if(Qt5::Widgets IN_LIST linked)
            set(path)
            foreach(candidate ${linked})
                korven_linked_targets(${candidate} below)
                if(candidate STREQUAL "Qt5::Widgets" OR Qt5::Widgets IN_LIST below)
                    list(APPEND path ${candidate})
                endif()
            endforeach()
            list(JOIN path ", " path)
            list(APPEND offenders "${target} (through ${path})")
        endif()
    endforeach()
    if(offenders)
        list(JOIN offenders "\n  " text)
        message(FATAL_ERROR "These headless libraries or tests link Qt Widgets:\n  ${text}\n"
            "The engine runs without widgets: move the widget code to a widget library and hand it "
            "in through a registry filled from main.")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korven_check_headless_links)

# The automatic moc/uic step of an existing build does not notice files that a
# folder gains later (its dependency file lists only the files it saw); when a
# target's file list changes, make it run again.
function(korven_refresh_autogen target)
    string(MD5 digest "${ARGN}")
    if(NOT "${KORVEN_FILES_${target}}" STREQUAL "${digest}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp
                    ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/deps)
        set(KORVEN_FILES_${target} "${digest}" CACHE INTERNAL "")
    endif()
endfunction()

# korven_add_library(<target> [HEADLESS] [QT <components>...] [DEPENDS <targets>...] [SOURCES <files>...]
#                    [SEPARATE <files>...])
# A static library of every source, header and form in the current folder
# (subfolders with a CMakeLists.txt of their own are separate libraries).
# Its sources are compiled eight to a compilation (a unity build: the
# precompiled headers are loaded and the library's own headers parsed once for
# eight sources); the SEPARATE ones, whose file-scope names are also another
# source's, on their own.
# HEADLESS (the engine libraries, the resources): linked with Qt Core and the
# QT components given, and checked never to link Qt Widgets. Otherwise a
# widget library: linked with Qt Core, Gui and Widgets (and the QT components).
function(korven_add_library target)
    cmake_parse_arguments(ARG "HEADLESS" "" "QT;DEPENDS;SOURCES;SEPARATE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    add_library(${target} STATIC ${sources} ${ARG_SOURCES})
    korven_refresh_autogen(${target} ${sources} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_HEADLESS)
        set(components ${KORVEN_QT_HEADLESS} ${ARG_QT})
        set(pch korven_engine_pch)
        set_property(GLOBAL APPEND PROPERTY KORVEN_HEADLESS_TARGETS ${target})
    else()
        set(components ${KORVEN_QT_WIDGETS} ${ARG_QT})
        set(pch korven_pch)
    endif()
    list(REMOVE_DUPLICATES components)
    list(TRANSFORM components PREPEND Qt5::)
    target_link_libraries(${target} PUBLIC ${components} ${ARG_DEPENDS})
    target_precompile_headers(${target} REUSE_FROM ${pch})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    list(TRANSFORM ARG_SEPARATE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    if(ARG_SEPARATE)
        set_source_files_properties(${ARG_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()

# korven_add_test(<name> SOURCES <files>... [LIBS <targets>...] [TIMEOUT <s>] [SHARDS <n>])
# A QtTest executable registered with CTest. It runs headless in a working
# folder of its own under the build tree, emptied before every run. A test
# whose libraries link no Qt Widgets is built without them (and should use
# QTEST_GUILESS_MAIN); the check above keeps it so.
function(korven_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A test's source ends by including its own moc output (tst_foo.moc), made
    # here by a moc run that is given no include paths: its classes are all in
    # the file. The automatic moc step read every header the source reaches
    # (the Qt headers included) and ran the compiler for its macros, a few
    # seconds for each of some two hundred programs, and it waited for every
    # library the test links. Only a test that lists a header of classes of
    # its own keeps the automatic step, for that header.
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_moc)
    set(headers FALSE)
    foreach(source ${ARG_SOURCES})
        get_filename_component(path ${source} ABSOLUTE)
        get_filename_component(base ${source} NAME_WE)
        if(source MATCHES "\\.cpp$")
            add_custom_command(OUTPUT ${moc_dir}/${base}.moc
                COMMAND Qt5::moc --no-notes ${path} -o ${moc_dir}/${base}.moc
                DEPENDS ${path} $<TARGET_FILE:Qt5::moc>
                COMMENT "Running moc on ${base}.cpp" VERBATIM)
            target_sources(${name} PRIVATE ${moc_dir}/${base}.moc)
            set_source_files_properties(${path} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
        elseif(source MATCHES "\\.h$")
            set(headers TRUE)
        endif()
    endforeach()
    target_include_directories(${name} PRIVATE ${moc_dir})
    if(headers)
        set_target_properties(${name} PROPERTIES AUTOUIC OFF AUTORCC OFF)
        korven_refresh_autogen(${name} ${ARG_SOURCES})
        # The automatic step's collection file holds a header's moc output
        # only: loading the precompiled Qt headers for it would cost as much
        # as compiling the test itself.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    else()
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
    target_link_libraries(${name} PRIVATE Qt5::Test korven_testsupport ${ARG_LIBS})
    korven_linked_targets(${name} linked)
    if(Qt5::Widgets IN_LIST linked)
        target_precompile_headers(${name} REUSE_FROM korven_test_pch)
    else()
        if(Qt5::Gui IN_LIST linked)
            target_precompile_headers(${name} REUSE_FROM korven_engine_gui_test_pch)
        else()
            target_precompile_headers(${name} REUSE_FROM korven_engine_test_pch)
        endif()
        set_property(GLOBAL APPEND PROPERTY KORVEN_HEADLESS_TARGETS ${name})
    endif()
    if(KORVEN_SANITIZE)
        # Undefined behaviour fails the test as a leak or a bad access does;
        # leaks inside Qt's own plugins are listed in the suppressions file.
        list(APPEND ARG_ENV UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
             LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp ASAN_OPTIONS=fast_unwind_on_malloc=0)
    endif()
    # QtTest's own watchdog ends a test function after 300 s; a long test
    # gets as long a function limit as its whole limit.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    math(EXPR function_timeout_ms "${ARG_TIMEOUT} * 1000")
    # A long test whose functions call KORVEN_SHARDED_ROW() may be run as
    # SHARDS entries at once, each taking its share of the rows (named
    # <name>_1of<n> ...), so that it does not end the suite alone.
    set(shards "")
    if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
        foreach(shard RANGE 1 ${ARG_SHARDS})
            list(APPEND shards ${shard})
        endforeach()
    else()
        set(ARG_SHARDS 1)
        set(shards 1)
    endif()
    foreach(shard ${shards})
        set(test ${name})
        set(shard_env)
        if(ARG_SHARDS GREATER 1)
            set(test ${name}_${shard}of${ARG_SHARDS})
            set(shard_env KORVEN_TEST_SHARD=${shard}/${ARG_SHARDS})
        endif()
        add_test(NAME ${test}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
                    QTEST_FUNCTION_TIMEOUT=${function_timeout_ms} ${shard_env} ${ARG_ENV}
                    ${CMAKE_COMMAND} -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/work/${test} -DEXE=$<TARGET_FILE:${name}>
                    -P ${PROJECT_SOURCE_DIR}/cmake/RunInFreshDir.cmake)
        # A fresh tree has no record of how long each test took: the tests
        # given a longer limit start first, so that none of them starts last.
        set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_TIMEOUT})
    endforeach()
endfunction()

# Every tst_*.cpp of the current folder becomes a test linked with LIBS;
# TIMEOUTS lists the longer limits of some of them as <name>=<seconds>, SHARDS
# the long ones run as several entries at once as <name>=<entries>.
function(korven_add_folder_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;TIMEOUTS;SHARDS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        korven_value_for(${name} "${ARG_TIMEOUTS}" timeout)
        korven_value_for(${name} "${ARG_SHARDS}" shards)
        korven_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS} TIMEOUT ${timeout} SHARDS ${shards})
    endforeach()
endfunction()

# The number a list of <name>=<number> gives the name; empty when none does.
function(korven_value_for name entries out)
    set(value "")
    foreach(entry ${entries})
        if(entry MATCHES "^${name}=([0-9]+)$")
            set(value ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
