# Configures SOURCE in BUILD as on a machine without GoogleTest: the configure
# must succeed, say that the GoogleTest tests are left out with the apt-get
# line that brings them, and register none of them; with
# CLINAXIS_REQUIRE_TESTS=ON it must fail. BUILD_TESTING=OFF registers no test
# at all, and fails with CLINAXIS_REQUIRE_TESTS=ON too.
#   cmake -DSOURCE=<tree> -DBUILD=<folder> -DCXX=<compiler> -P configure_without_googletest.cmake

function(configure expect_success)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" "-DCMAKE_CXX_COMPILER=${CXX}"
                          -DCLINAXIS_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}" PARENT_SCOPE)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "configuring without GoogleTest ${ARGN} failed (${status}):\n${out}${err}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "configuring without GoogleTest ${ARGN} succeeded:\n${out}${err}")
  endif()
endfunction()

function(list_tests)
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N --test-dir "${BUILD}" OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed:\n${listed}")
  endif()
  set(listed "${listed}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${BUILD}")
configure(TRUE)
foreach(expected "Left out of the tests:" "the unit and end-to-end tests (GoogleTest not found)"
                 "apt-get install libgtest-dev")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure output does not say \"${expected}\":\n${said}")
  endif()
endforeach()
list_tests()
# A registered GoogleTest program shows in the list before it is built, as <module>_tests_NOT_BUILT.
if(listed MATCHES "_tests_NOT_BUILT")
  message(FATAL_ERROR "GoogleTest programs registered without GoogleTest:\n${listed}")
endif()
if(NOT listed MATCHES "configure\\.without_readers")
  message(FATAL_ERROR "the tests that need no GoogleTest are missing:\n${listed}")
endif()

configure(FALSE -DCLINAXIS_REQUIRE_TESTS=ON)

file(REMOVE_RECURSE "${BUILD}")
configure(TRUE -DBUILD_TESTING=OFF)
list_tests()
if(NOT listed MATCHES "Total Tests: 0")
  message(FATAL_ERROR "BUILD_TESTING=OFF registered tests:\n${listed}")
endif()
configure(FALSE -DBUILD_TESTING=OFF -DCLINAXIS_REQUIRE_TESTS=ON)
file(REMOVE_RECURSE "${BUILD}")
