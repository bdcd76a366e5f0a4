# Configures SOURCE in BUILD as on a machine without dxflib, dime, ezdxf, the
# judge's Python packages and LibreCAD: the configure must succeed, name the
# packages in its apt-get line and register no reader test (nor a check of
# the SVG pictures, which read with ezdxf, nor the run of the README's
# blocks, which use it); with
# CLINAXIS_REQUIRE_READERS=ON it must fail.
#   cmake -DSOURCE=<tree> -DBUILD=<folder> -DCXX=<compiler> -P configure_without_readers.cmake

file(REMOVE_RECURSE "${BUILD}")
set(nothing "${BUILD}/nothing-here")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" "-DCMAKE_CXX_COMPILER=${CXX}"
                        -DCLINAXIS_BENCH=OFF "-DDXFLIB_INCLUDE_DIR=${nothing}" "-DDXFLIB_LIBRARY=${nothing}"
                        "-DDIME_INCLUDE_DIR=${nothing}" "-DDIME_LIBRARY=${nothing}"
                        "-DLIBRECAD_PROGRAM=${nothing}" "-DCLINAXIS_READER_PYTHON=${nothing}"
                        -DCLINAXIS_SHAPES_CHECKS=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without the readers failed (${status}):\n${said}")
endif()
foreach(expected "Left out of the tests:" "the reader tests through dxflib" "the reader tests through dime"
                 "the reader tests through ezdxf" "the judge of the pictures" "opened in LibreCAD"
                 "the checks of the SVG pictures" "the run of the README's blocks")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure output does not say \"${expected}\":\n${said}")
  endif()
endforeach()
# Every package on the one apt-get line (after libgtest-dev on a machine without GoogleTest).
if(NOT said MATCHES "apt-get install [^\n]*libdxflib-dev libdime-dev python3-ezdxf python3-numpy python3-scipy")
  message(FATAL_ERROR "the configure output has no apt-get line for every reader:\n${said}")
endif()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N --test-dir "${BUILD}" OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR listed MATCHES "readers\\." OR listed MATCHES "shapes\\.judge" OR listed MATCHES "picture\\.svg"
   OR listed MATCHES "tools\\.render_dxf" OR listed MATCHES "readme\\.")
  message(FATAL_ERROR "reader tests registered without their libraries:\n${listed}")
endif()
# The test programs' own cases are listed once they are built; this one is there at once.
if(NOT listed MATCHES "configure\\.without_readers")
  message(FATAL_ERROR "the other tests are missing:\n${listed}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -B "${BUILD}" -DCLINAXIS_REQUIRE_READERS=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "CLINAXIS_REQUIRE_READERS=ON configured without the readers:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${BUILD}")
