# Judges the program's picture of one drawing under one picture of the axes:
# makes the case folder that the judge reads (the drawing as in.dxf, the
# dialogue's answers as stdin), runs the judge on it and fails unless it calls
# the case FAITHFUL. The output it judged is kept in CASE/kept.
#   cmake -DPYTHON=<python> -DJUDGE=<fidelity.py> -DCLINAXIS=<program> -DINPUT=<drawing>
#         -DPICTURE=<answer;...> -DCASE=<folder> [-DARGS=<argument;...>] [-DMODE=dashed|removed]
#         -P judge_case.cmake
# The judge projects the reference points with CLINAXIS itself, run without
# ARGS: the program's own point rule.

file(REMOVE_RECURSE "${CASE}")
file(MAKE_DIRECTORY "${CASE}")
file(COPY "${INPUT}" DESTINATION "${CASE}")
get_filename_component(copied "${INPUT}" NAME)
file(RENAME "${CASE}/${copied}" "${CASE}/in.dxf")
string(REPLACE ";" "\n" answers "${PICTURE}")
file(WRITE "${CASE}/stdin" "${answers}\nin.dxf\nout.dxf\n")

list(JOIN ARGS " " arguments)
set(mode)
if(MODE)
  set(mode --mode ${MODE})  # the hidden lines' judge: dashed or removed
endif()
list(JOIN PICTURE " " picture)
execute_process(COMMAND "${PYTHON}" "${JUDGE}" "${CLINAXIS}" "${CASE}" "--args=${arguments}" ${mode} -j 1 -v
                        --keep "${CASE}/kept"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the judge does not call ${copied} under ${picture} faithful (exit status ${status})")
endif()
