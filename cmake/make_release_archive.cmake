# Makes the release archive (cmake -P, run by the charcoal_release target).
# In: MODULE (the stripped module, its debug file beside it), NOTE, LICENSE,
# SOURCE_DIR, OUTPUT_DIR (for the archive and the debug file), STAGE_DIR,
# NAME, ZIP.
# The same module gives the same archive: entries in sorted order, each with
# mode 644 and one time stamp (SOURCE_DATE_EPOCH, else the commit's time),
# DOS times taken in UTC, no owner or extra fields (zip -X).
get_filename_component(module_name ${MODULE} NAME)
set(stage ${STAGE_DIR})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})

# Windows users open the texts in Notepad, which before Windows 10 wants CRLF.
function(copy_as_windows_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${stage}/${to} "${text}")
endfunction()

file(COPY_FILE ${MODULE} ${stage}/${module_name})
copy_as_windows_text(${NOTE} INSTALL.txt)
copy_as_windows_text(${LICENSE} LICENSE.txt)
file(SHA256 ${MODULE} module_hash)
file(WRITE ${stage}/SHA256SUMS.txt "${module_hash} *${module_name}\n")

set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch)
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch 1767225600)  # 2026-01-01 00:00 UTC, for a tree outside git
  endif()
endif()

set(entries ${module_name} INSTALL.txt LICENSE.txt SHA256SUMS.txt)
list(SORT entries)
file(CHMOD_RECURSE ${stage} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d @${epoch} ${entries} WORKING_DIRECTORY ${stage}
  COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(REMOVE ${OUTPUT_DIR}/${NAME}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -q -D ${OUTPUT_DIR}/${NAME}.zip ${entries}
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${MODULE}.debug ${OUTPUT_DIR}/${module_name}.debug)
list(JOIN entries ", " listed)
message(STATUS "${OUTPUT_DIR}/${NAME}.zip: ${listed}; SHA-256 of ${module_name} ${module_hash}")
