# Library code is built so that a failed allocation yields null instead of a
# throw: the global operators of vyn_alloc return null, and -fcheck-new makes
# every new-expression test for it before running a constructor.
function(vyn_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -fcheck-new)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# One GoogleTest executable per target, labelled by the target's name without
# its vyn_ prefix so that `ctest -L <label>` runs one subsystem alone.
function(vyn_test_suite label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  set(exe test_${label})
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} vyn_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # A test that skips (GTEST_SKIP) exits 0, so ctest tells it from a pass
  # only by gtest's line for it. Newer GoogleTest modules of CMake add the
  # same expression themselves; it is named here so that none is relied on.
  gtest_discover_tests(${exe} PROPERTIES LABELS ${label} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    DISCOVERY_TIMEOUT 60)
  # What a test takes beyond one processor is declared in one table for the
  # whole project, read by ctest after the list the discovery wrote.
  set(takes ${CMAKE_CURRENT_BINARY_DIR}/${exe}_takes.cmake)
  file(CONFIGURE OUTPUT ${takes} CONTENT
    "set(vyn_suite ${label})\nset(vyn_suite_tests \"\${${exe}_TESTS}\")\ninclude(\"${PROJECT_SOURCE_DIR}/tests/TestResources.cmake\")\n"
    @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${takes})
endfunction()
