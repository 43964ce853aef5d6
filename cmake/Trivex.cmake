# Shared build settings, dependencies and helpers for every target of the project.

add_compile_options(-Wall -Wextra)

# Reuse compiled objects across trees and clones when ccache is present.
find_program(TRIVEX_CCACHE ccache)
if(TRIVEX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TRIVEX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TRIVEX_CCACHE})
endif()

if(TRIVEX_SANITIZE AND TRIVEX_TSAN)
  message(FATAL_ERROR "TRIVEX_SANITIZE and TRIVEX_TSAN cannot be combined")
endif()
if(TRIVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TRIVEX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(X11 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)

if(TRIVEX_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg WebEngineWidgets Test)
  pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
  pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
  set(CMAKE_AUTOMOC ON)
elseif(TRIVEX_BUILD_VIDEO_HOST)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
  pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
  set(CMAKE_AUTOMOC ON)
else()
  find_package(Qt6 REQUIRED COMPONENTS Core)
endif()

include(GoogleTest)

# trivex_gtest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# A GoogleTest program; each of its tests becomes a CTest test.
function(trivex_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TRIVEX_BUILD_DIR="${PROJECT_BINARY_DIR}" TRIVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unlabelled)
  endif()
  # Test discovery passes properties on as a flat list, so several labels
  # travel as one word "a+b"; ctest -L takes a regular expression and still
  # selects on each part.
  string(REPLACE ";" "+" labels "${T_LABELS}")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# trivex_qttest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#               [WINDOW_MANAGER])
# A Qt Test program for windows; runs on the X display that ./test provides.
# WINDOW_MANAGER runs it with openbox managing the display, as on a desktop.
function(trivex_qttest)
  cmake_parse_arguments(T "WINDOW_MANAGER" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets)
  target_compile_definitions(${T_NAME} PRIVATE
    TRIVEX_BUILD_DIR="${PROJECT_BINARY_DIR}" TRIVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A hang prints every thread's stack a minute before ctest's timeout ends
  # it; a run whose only fault is LeakSanitizer's own crash at exit runs again.
  set(deadline ${PROJECT_SOURCE_DIR}/tests/support/run-guarded 540)
  if(T_WINDOW_MANAGER)
    add_test(NAME ${T_NAME} COMMAND ${deadline} ${PROJECT_SOURCE_DIR}/tests/support/with-openbox
      $<TARGET_FILE:${T_NAME}>)
    list(APPEND T_LABELS wm)
  else()
    add_test(NAME ${T_NAME} COMMAND ${deadline} $<TARGET_FILE:${T_NAME}>)
  endif()
  # One X screen serves every windowed test: without a window manager a new
  # window lands on top of the others, and screen grabs would see it.
  # A video host starts no real rear player unless a test points it at one.
  set_tests_properties(${T_NAME} PROPERTIES LABELS "gui;${T_LABELS}" TIMEOUT 600
    RESOURCE_LOCK x-display ENVIRONMENT "TRIVEX_TAILCAM=none")
endfunction()

# trivex_fuzz(NAME <test> PROGRAM <file name> SOURCE <target.cpp> SOURCES <files...>
#             [FLAGS <compiler and linker flags...>] [SEEDS <dir>] [LABELS <labels...>])
# A libFuzzer target over the given sources of src/, with AddressSanitizer and
# UndefinedBehaviorSanitizer. libFuzzer needs clang (the tree itself builds
# with g++), so it is compiled by a custom command, and run for 20 s as the
# test <test>. New inputs go to a corpus in the build tree; the seeds in the
# source tree are only read.
function(trivex_fuzz)
  cmake_parse_arguments(F "" "NAME;PROGRAM;SOURCE;SEEDS" "SOURCES;FLAGS;LABELS" ${ARGN})
  find_program(TRIVEX_CLANGXX NAMES clang++ clang++-14)
  if(NOT TRIVEX_CLANGXX OR TRIVEX_TSAN)
    message(STATUS "clang++ not found (or ThreadSanitizer tree): fuzz target ${F_PROGRAM} not built")
    return()
  endif()
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${F_PROGRAM})
  # The custom command does not scan includes: any header of src/ counts.
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${TRIVEX_CLANGXX} -std=c++20 -O2 -g -Wall -Wextra
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR}/src ${F_SOURCE} ${F_SOURCES} ${F_FLAGS} -o ${bin}
    DEPENDS ${F_SOURCE} ${F_SOURCES} ${headers}
    COMMENT "Building the fuzz target ${F_PROGRAM} with clang"
    VERBATIM)
  string(REPLACE "-" "_" target ${F_PROGRAM})
  add_custom_target(${target} ALL DEPENDS ${bin})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_PROGRAM}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${F_NAME}
    COMMAND ${bin} -max_total_time=20 -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1
            ${corpus} ${F_SEEDS})
  # A small quarantine, short allocation stacks and no fill of new blocks:
  # the runs reuse warm memory instead of faulting in fresh pages, about
  # twice the runs a second; use-after-free of recent blocks is still caught.
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz;${F_LABELS}" TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:malloc_context_size=2:quarantine_size_mb=16:max_malloc_fill_size=0")
endfunction()
