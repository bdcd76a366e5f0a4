# Makes the files that the reader checks open: the program is run once per
# fixture in OUT, as a user runs it (with the arguments ARGS, none by default),
# transforming the fixture into OUT/<name>.dxf; every run also writes
# OUT/clinaxis.dxf.
#   cmake -DCLINAXIS=<program> -DFIXTURES=<folder> -DOUT=<folder>
#         -DDRAWINGS=<name;...> [-DSTOPPING=<name>] [-DARGS=<argument;...>] -P make_outputs.cmake
# DRAWINGS must end normally; STOPPING, when given, must stop with error 106,
# and its incomplete output is left out of the reader checks.

# A cabinet-like oblique picture: the projection is not perpendicular to the
# plane, so the sheet positions and depths are far from the input's values.
set(picture "135\n90\n1\n1\n0.5\nN\n")

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

function(run_program name expected)
  file(GLOB_RECURSE input "${FIXTURES}/${name}.dxf")
  if(NOT input)
    message(FATAL_ERROR "no fixture ${name}.dxf under ${FIXTURES}")
  endif()
  file(WRITE "${OUT}/${name}.answers" "${picture}${input}\n${name}.dxf\n")
  execute_process(COMMAND "${CLINAXIS}" ${ARGS}
    WORKING_DIRECTORY "${OUT}"
    INPUT_FILE "${OUT}/${name}.answers"
    OUTPUT_FILE "${OUT}/${name}.console"
    RESULT_VARIABLE status)
  file(READ "${OUT}/${name}.console" console)
  if(NOT status STREQUAL expected)
    message(FATAL_ERROR "transforming ${name}.dxf ended with ${status}, not ${expected}:\n${console}")
  endif()
  if(NOT expected STREQUAL "0")
    # The stop line ends the console output, with its CR LF; CMake's text
    # reading drops the CR, so the bytes are compared in hexadecimal.
    file(READ "${OUT}/${name}.console" bytes HEX)
    string(HEX "Runtime error ${expected} at 00000000\r\n" stop)
    if(NOT bytes MATCHES "${stop}$")
      message(FATAL_ERROR "transforming ${name}.dxf stopped without the stop line:\n${console}")
    endif()
  endif()
  message(STATUS "${name}.dxf: exit status ${status}")
endfunction()

foreach(name IN LISTS DRAWINGS)
  run_program(${name} 0)
endforeach()
if(STOPPING)
  run_program(${STOPPING} 106)
endif()
if(NOT EXISTS "${OUT}/clinaxis.dxf")
  message(FATAL_ERROR "no clinaxis.dxf in ${OUT}")
endif()
