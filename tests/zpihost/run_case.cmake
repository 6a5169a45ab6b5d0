# One run of zpihost in a fresh folder, checked afterwards:
#   cmake -DEMULATOR=wine-run -DHOST=zpihost.exe -DMADE=dir -DCASE_DIR=dir
#         -DINPUTS=a;sub/b -DARGS=... -DEXPECT_RC=0|nonzero|N
#         [-DSTDOUT_REGEX=re] [-DSTDERR_REGEX=re] [-DSTDERR_NOT_REGEX=re]
#         [-DONE_LINE=ON (standard error is exactly one line)]
#         [-DOUTPUTS=name[:WxHxFRAMES];...]
#         [-DPYTHON=python3 -DINSPECT=pictures.py -DPROPS=name:regex;...]
#         -P run_case.cmake
# Inputs come from the made fixtures; sub/b puts b into a folder sub. The
# folder must afterwards hold the inputs and exactly the OUTPUTS, and no
# hidden file anywhere, so a failing run that leaves a file (a result or a
# temporary) fails the case. A BMP output is measured from its header and
# must hold all the rows it declares. Each PROPS regex must match what
# pictures.py inspect says of its file.

function(fail message)
  message(FATAL_ERROR "${message}\n--- exit code: ${run_rc}\n--- stdout:\n${run_out}\n--- stderr:\n${run_err}")
endfunction()

function(run_host folder)
  execute_process(COMMAND sh ${EMULATOR} ${HOST} ${ARGN}
                  WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(run_rc "${rc}" PARENT_SCOPE)
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

# Width and height from a BMP's header, after checking that the file holds
# every row it declares.
function(bmp_size file out_var)
  file(READ ${file} header LIMIT 32 HEX)
  string(SUBSTRING "${header}" 0 4 signature)
  if(NOT signature STREQUAL "424d")
    fail("${file} is not a BMP file")
  endif()
  foreach(field offset:20 width:36 height:44 bits:56)
    string(REPLACE ":" ";" field "${field}")
    list(GET field 0 name)
    list(GET field 1 at)
    set(value 0)
    foreach(byte 3 2 1 0)
      math(EXPR pos "${at} + ${byte} * 2")
      string(SUBSTRING "${header}" ${pos} 2 digits)
      math(EXPR value "${value} * 256 + 0x${digits}")
    endforeach()
    set(${name} ${value})
  endforeach()
  math(EXPR bits "${bits} % 65536")
  math(EXPR needed "${offset} + ((${width} * ${bits} / 8 + 3) / 4 * 4) * ${height}")
  file(SIZE ${file} size)
  if(size LESS needed)
    fail("${file} holds ${size} bytes, its header declares ${needed}")
  endif()
  set(${out_var} "${width}x${height}" PARENT_SCOPE)
endfunction()

# The folder must hold exactly the names listed after it.
function(expect_folder folder)
  set(expected ${ARGN})
  file(GLOB present RELATIVE ${folder} ${folder}/*)
  list(SORT present)
  list(SORT expected)
  if(NOT "${present}" STREQUAL "${expected}")
    fail("${folder} holds [${present}], expected [${expected}]")
  endif()
endfunction()

function(check_output entry)
  if(NOT entry MATCHES ":")
    if(NOT EXISTS ${CASE_DIR}/${entry})
      fail("no output ${entry}")
    endif()
    return()
  endif()
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 geometry)
  string(REGEX MATCH "^([0-9]+x[0-9]+)x([0-9]+)$" matched "${geometry}")
  if(NOT matched)
    message(FATAL_ERROR "bad OUTPUTS entry ${entry}")
  endif()
  set(size ${CMAKE_MATCH_1})
  set(frames ${CMAKE_MATCH_2})
  if(NOT EXISTS ${CASE_DIR}/${name})
    fail("no output ${name}")
  endif()
  if(NOT frames EQUAL 1)
    message(FATAL_ERROR "bad OUTPUTS entry ${entry}: a BMP holds one frame")
  endif()
  bmp_size(${CASE_DIR}/${name} found)
  if(NOT found STREQUAL size)
    fail("${name} is ${found}, expected ${size}")
  endif()
endfunction()

foreach(list ARGS INPUTS OUTPUTS PROPS)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

file(REMOVE_RECURSE ${CASE_DIR})
file(MAKE_DIRECTORY ${CASE_DIR})
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  get_filename_component(sub ${input} DIRECTORY)
  file(COPY ${MADE}/${name} DESTINATION ${CASE_DIR}/${sub})
endforeach()

run_host(${CASE_DIR} ${ARGS})

if(EXPECT_RC MATCHES "^[0-9]+$" AND NOT run_rc STREQUAL EXPECT_RC)
  fail("exit code ${run_rc}, expected ${EXPECT_RC}")
elseif(EXPECT_RC STREQUAL "nonzero" AND (run_rc EQUAL 0 OR NOT run_rc MATCHES "^[0-9]+$"))
  fail("exit code ${run_rc}, expected a failure code")
endif()
if(DEFINED STDOUT_REGEX AND NOT run_out MATCHES "${STDOUT_REGEX}")
  fail("stdout does not match ${STDOUT_REGEX}")
endif()
if(DEFINED STDERR_REGEX AND NOT run_err MATCHES "${STDERR_REGEX}")
  fail("stderr does not match ${STDERR_REGEX}")
endif()
if(DEFINED STDERR_NOT_REGEX AND run_err MATCHES "${STDERR_NOT_REGEX}")
  fail("stderr matches ${STDERR_NOT_REGEX}")
endif()
if(ONE_LINE AND NOT run_err MATCHES "^[^\n]*\n$")
  fail("stderr is not one line")
endif()

set(expected)
foreach(entry ${INPUTS} ${OUTPUTS})
  string(REGEX REPLACE "[:/].*" "" name "${entry}")
  list(APPEND expected ${name})
endforeach()
list(REMOVE_DUPLICATES expected)
expect_folder(${CASE_DIR} ${expected})
file(GLOB_RECURSE hidden RELATIVE ${CASE_DIR} ${CASE_DIR}/.* ${CASE_DIR}/*/.*)
if(hidden)
  fail("left behind: ${hidden}")
endif()
foreach(entry ${OUTPUTS})
  check_output(${entry})
endforeach()
foreach(entry ${PROPS})
  string(REGEX MATCH "^([^:]+):(.*)$" matched "${entry}")
  set(file ${CMAKE_MATCH_1})
  set(regex "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${PYTHON} ${INSPECT} inspect ${CASE_DIR}/${file}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE props ERROR_VARIABLE err)
  string(STRIP "${props}" props)
  if(NOT rc EQUAL 0 OR NOT props MATCHES "${regex}")
    fail("${file}: [${props}${err}] does not match ${regex}")
  endif()
endforeach()
