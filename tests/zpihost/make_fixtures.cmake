# Makes the fixtures of the zpihost cases: crafted BMP files from
# pictures.py, a copy that may not be written, and the seeds of the sweep.
#   cmake -DPYTHON=python3 -DSCRIPT=pictures.py -DMADE=dir -P make_fixtures.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${MADE})
run(${PYTHON} ${SCRIPT} make ${MADE})
# An output that exists and may not be written.
file(COPY ${MADE}/plain.bmp DESTINATION ${MADE}/locked FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(RENAME ${MADE}/locked/plain.bmp ${MADE}/readonly.bmp)
file(COPY ${MADE}/tiny.bmp ${MADE}/plain.bmp ${MADE}/top_down.bmp ${MADE}/x32.bmp
     ${MADE}/alpha32.bmp DESTINATION ${MADE}/seeds)
