# Does the module load on Windows XP and later, in an editor that offers only
# Windows and the host's libraries? (cmake -P)
# In: MODULE, OBJDUMP, C_COMPILER, WORK_DIR, ALLOWED_DLLS (names separated by
# commas; case does not matter, as for the loader).
# Fails, naming each fault, on:
# - an import from a DLL outside ALLOWED_DLLS,
# - a KERNEL32 or USER32 function that the mingw-w64 headers do not declare
#   for _WIN32_WINNT and WINVER 0x0501 (Windows XP),
# - a function that starts a thread or keeps thread-local storage,
# - a PE header that asks for a Windows or subsystem version above 5.1.
# Prints the import table, DLL by DLL.
cmake_minimum_required(VERSION 3.25)
get_filename_component(module_name ${MODULE} NAME)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed: ${dump_error}")
endif()

set(faults "")
macro(fault text)
  string(APPEND faults "${module_name}: ${text}\n")
endmacro()

# The import tables run from their heading to the export tables' (or the end).
string(FIND "${dump}" "The Import Tables" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no import tables in ${OBJDUMP}'s view")
endif()
string(SUBSTRING "${dump}" ${start} -1 imports_text)
string(REGEX REPLACE "\nThere is an export table.*|\nThe Export Tables.*" "" imports_text
  "${imports_text}")
string(REPLACE ";" "\\;" imports_text "${imports_text}")
string(REPLACE "\n" ";" lines "${imports_text}")

string(TOUPPER "${ALLOWED_DLLS}" allowed)
string(REPLACE "," ";" allowed "${allowed}")
set(dlls "")
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    set(dll ${CMAKE_MATCH_1})
    string(TOUPPER ${dll} key)
    list(APPEND dlls ${key})
    set(name_${key} ${dll})
    set(functions_${key} "")
    if(NOT key IN_LIST allowed)
      fault("imports from ${dll}, which is neither Windows' nor the host's")
    endif()
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([^ ]+)$")
    list(APPEND functions_${key} ${CMAKE_MATCH_1})
  elseif(dll AND line MATCHES "^\t[0-9a-f]+\t")
    fault("imports from ${dll} by ordinal or in a form not understood: ${line}")
  endif()
endforeach()

set(table "")
foreach(key IN LISTS dlls)
  list(JOIN functions_${key} " " joined)
  string(APPEND table "  ${name_${key}}: ${joined}\n")
endforeach()
message(STATUS "Imports of ${module_name}:\n${table}")

# Threads and thread-local storage: the module runs on the host's thread.
set(thread_functions CreateThread CreateRemoteThread ExitThread _beginthread _beginthreadex
  TlsAlloc TlsSetValue FlsAlloc FlsSetValue)
foreach(key IN LISTS dlls)
  foreach(function IN LISTS functions_${key})
    if(function IN_LIST thread_functions)
      fault("imports ${function} from ${name_${key}}: it must start no thread and keep no thread-local storage")
    endif()
  endforeach()
endforeach()

# Windows XP is 5.1; a module asking for more does not load there.
foreach(field OSystem Subsystem)
  if(dump MATCHES "\nMajor${field}Version\t+([0-9]+)\nMinor${field}Version\t+([0-9]+)")
    set(version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
    if(version VERSION_GREATER 5.1)
      fault("its PE header asks for ${field} version ${version}, above Windows XP's 5.1")
    endif()
  else()
    fault("no Major${field}Version in ${OBJDUMP}'s view of the PE header")
  endif()
endforeach()

# Each KERNEL32 and USER32 import on a line of its own in a C file that takes
# its address as Windows XP's headers declare it; a compiler error's line
# names the function.
set(source "#define _WIN32_WINNT 0x0501\n#define WINVER 0x0501\n#include <windows.h>\n")
string(APPEND source "typedef void (*AnyFunction)(void);\nconst AnyFunction kImports[] = {\n")
set(lines_before 5)
set(line_number ${lines_before})
foreach(key KERNEL32.DLL USER32.DLL)
  foreach(function IN LISTS functions_${key})
    math(EXPR line_number "${line_number} + 1")
    set(function_at_${line_number} "${function} from ${name_${key}}")
    string(APPEND source "  (AnyFunction)&${function},\n")
  endforeach()
endforeach()
string(APPEND source "  0};\n")
if(line_number GREATER lines_before)
  file(MAKE_DIRECTORY ${WORK_DIR})
  set(probe ${WORK_DIR}/${module_name}-imports-for-xp.c)
  file(WRITE ${probe} "${source}")
  execute_process(COMMAND ${C_COMPILER} -fsyntax-only ${probe}
    OUTPUT_VARIABLE compiler_output ERROR_VARIABLE compiler_output RESULT_VARIABLE failed)
  if(failed)
    string(REPLACE ";" "\\;" compiler_output "${compiler_output}")
    string(REPLACE "\n" ";" compiler_lines "${compiler_output}")
    set(named "")
    foreach(line IN LISTS compiler_lines)
      if(NOT line MATCHES "^[^:]+:([0-9]+):[0-9]+: error:")
        continue()
      endif()
      set(at ${CMAKE_MATCH_1})
      if(DEFINED function_at_${at})
        if(NOT at IN_LIST named)
          list(APPEND named ${at})
          fault("imports ${function_at_${at}}, which the headers do not declare for Windows XP (_WIN32_WINNT 0x0501)")
        endif()
      endif()
    endforeach()
    if(NOT named)
      fault("the XP declaration probe ${probe} does not compile:\n${compiler_output}")
    endif()
  endif()
endif()

if(faults)
  # Unformatted, so that each fault stays on one line.
  message("${faults}")
  message(FATAL_ERROR "${module_name} would not load everywhere it should")
endif()
message(STATUS "${module_name} imports only from ${ALLOWED_DLLS}, and nothing Windows XP lacks")
