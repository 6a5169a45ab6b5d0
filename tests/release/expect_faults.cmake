# Runs the import check on a module that should fail it and passes only if
# the check fails naming every fault in EXPECTED (cmake -P).
# In: CHECK (the check script), EXPECTED (texts separated by commas), and the check's
# own inputs, passed on.
execute_process(COMMAND ${CMAKE_COMMAND}
    -DMODULE=${MODULE} -DOBJDUMP=${OBJDUMP} -DC_COMPILER=${C_COMPILER}
    -DWORK_DIR=${WORK_DIR} -DALLOWED_DLLS=${ALLOWED_DLLS} -P ${CHECK}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the import check passed ${MODULE}")
endif()
string(REPLACE "," ";" expected "${EXPECTED}")
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the import check failed ${MODULE} without naming: ${text}")
  endif()
endforeach()
