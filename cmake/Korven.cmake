# Build helpers shared by every folder of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # Precompiled headers need these sloppiness flags to be cacheable.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(KORVEN_QT_LIBS Qt5::Core Qt5::Gui Qt5::Widgets Qt5::SerialPort)

if(KORVEN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# One precompiled header of the Qt headers for the program's libraries and one for
# the tests (the tests add QtTest). Every target reuses one of them, so the Qt
# headers are parsed twice per build, not once per target.
function(korven_setup_pch)
    set(pch_headers <QtCore> <QtGui> <QtWidgets> <QtSerialPort/QSerialPort> <cmath> <functional> <memory>)
    file(WRITE ${CMAKE_BINARY_DIR}/korven_pch.cpp "")
    add_library(korven_pch STATIC ${CMAKE_BINARY_DIR}/korven_pch.cpp)
    target_link_libraries(korven_pch PUBLIC ${KORVEN_QT_LIBS})
    target_precompile_headers(korven_pch PRIVATE ${pch_headers})
    set_target_properties(korven_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

    add_library(korven_test_pch STATIC ${CMAKE_BINARY_DIR}/korven_pch.cpp)
    target_link_libraries(korven_test_pch PUBLIC ${KORVEN_QT_LIBS} Qt5::Test)
    target_precompile_headers(korven_test_pch PRIVATE ${pch_headers} <QtTest>)
    set_target_properties(korven_test_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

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

# korven_add_library(<target> [DEPENDS <targets>...])
# A static library of every source, header and form in the current folder
# (subfolders with a CMakeLists.txt of their own are separate libraries).
function(korven_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    add_library(${target} STATIC ${sources} ${ARG_SOURCES})
    korven_refresh_autogen(${target} ${sources} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KORVEN_QT_LIBS} ${ARG_DEPENDS})
    target_precompile_headers(${target} REUSE_FROM korven_pch)
endfunction()

# korven_add_test(<name> SOURCES <files>... [LIBS <targets>...])
# A QtTest executable registered with CTest. It runs headless in a working
# folder of its own under the build tree, emptied before every run.
function(korven_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    korven_refresh_autogen(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test korven_testsupport ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM korven_test_pch)
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/work/${name})
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ${ARG_ENV}
                ${CMAKE_COMMAND} -DWORKDIR=${workdir} -DEXE=$<TARGET_FILE:${name}>
                -P ${PROJECT_SOURCE_DIR}/cmake/RunInFreshDir.cmake)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# Every tst_*.cpp of the current folder becomes a test linked with LIBS.
function(korven_add_folder_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        korven_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS})
    endforeach()
endfunction()
