# Shared build settings and the helper that turns a folder into one library.

set(MEDRANA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
# Our code builds without a warning. test.sh and CI make each one an error;
# run.sh does not (a newer compiler's new warning must not stop a user's
# build: it counts and reports them instead).
if(MEDRANA_WERROR)
  list(APPEND MEDRANA_WARNINGS -Werror)
endif()

if(MEDRANA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MEDRANA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC 12, inlining the standard library differently under this sanitizer,
  # warns inside the library's own headers: a pointer "used after delete" in
  # std::stop_token's reference count (-Wuse-after-free), a copy "out of the
  # bounds" of an empty region in std::vector's insert (-Warray-bounds,
  # -Wstringop-overread), and in a chain of + on strings a copy of "24 bytes
  # into a region of size 16" in std::string's move constructor
  # (-Wstringop-overflow): that copy of the 16-byte inline buffer runs only
  # for a string short enough to live in it, while the length the warning
  # takes is that of the longer, heap-held one. They are off for this build
  # only; the other builds keep them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND MEDRANA_WARNINGS -Wno-use-after-free -Wno-array-bounds -Wno-stringop-overread
      -Wno-stringop-overflow)
  endif()
elseif(NOT MEDRANA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MEDRANA_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A sanitizer build (the test build) keeps line tables only: a sanitizer's
# report and a debugger's backtrace still name every frame's function, file
# and line, inlined frames included, while the compiler no longer tracks
# where each local variable lives, the larger part of -g's cost in compile
# and link time. MEDRANA_FULL_DEBUG_INFO=ON keeps -g for a debugging session.
option(MEDRANA_FULL_DEBUG_INFO "Full debug information (-g) in a sanitizer build too" OFF)
if(NOT MEDRANA_SANITIZE STREQUAL "" AND NOT MEDRANA_FULL_DEBUG_INFO)
  add_compile_options(-g1)  # after the build type's -g: the last level counts
endif()

# A sanitizer build (the test build) optimises at -O1, the level the
# sanitizers are made for: their checks stay exact and their reports
# readable, and it compiles in two thirds of -O2's time (the release build
# keeps -O2). It keeps assertions on: RelWithDebInfo's -DNDEBUG would take
# assert() out of every header that has one, the test framework's included.
if(NOT MEDRANA_SANITIZE STREQUAL "")
  add_compile_options(-O1 -UNDEBUG)  # after the build type's -O2 -DNDEBUG: the last one counts
endif()

# The standard headers most of our sources include, precompiled once per
# library and test program in a sanitizer build (half a second to a second
# and a half of every file's compile otherwise). The release build reads
# them file by file, so a missing include still shows there.
set(MEDRANA_STD_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstring> <functional> <map>
  <memory> <mutex> <optional> <span> <string> <string_view> <thread> <vector>)

# How long ctest lets one test run before it stops it: a net for a test that
# hangs, wide enough for a small machine running twice as many tests as it
# has cores beside other work (a test's own waits end long before).
set(MEDRANA_TEST_TIMEOUT 300)
# How long a test program may take to list its tests, when ctest asks
# before it runs them (the default five seconds are short for a sanitizer
# build's start on a busy machine).
set(MEDRANA_TEST_DISCOVERY_TIMEOUT 60)

find_package(Threads REQUIRED)

# medrana_test_program(<target>): what every test program shares. In a
# sanitizer build its own sources (the tests, not the code they test)
# compile at -Og: a test body is a long run of expectations that the
# optimiser, with the sanitizers' checks, takes far longer over, for no gain
# in what the test finds; the sanitizers check them as before. The test
# framework's headers are precompiled once per program.
function(medrana_test_program target)
  target_compile_options(${target} PRIVATE ${MEDRANA_WARNINGS})
  if(NOT MEDRANA_SANITIZE STREQUAL "")
    # GCC at -Og sees the standard library's std::stop_source as "maybe
    # uninitialized" where it is built; the program's own code keeps the check.
    target_compile_options(${target} PRIVATE -Og -Wno-maybe-uninitialized)
  endif()
  target_precompile_headers(${target} PRIVATE <gmock/gmock.h> <gtest/gtest.h> ${MEDRANA_STD_HEADERS})
endfunction()

# medrana_layer(<folder-target> [DEPS <targets>...] [EXCLUDE <files>...])
# Builds every .cpp of the current folder (not its subfolders) into the
# library medrana_<name>. A folder without sources yet becomes an interface
# target so that the layering is already in place.
function(medrana_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(target medrana_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${MEDRANA_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    if(NOT MEDRANA_SANITIZE STREQUAL "")
      target_precompile_headers(${target} PRIVATE ${MEDRANA_STD_HEADERS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()
