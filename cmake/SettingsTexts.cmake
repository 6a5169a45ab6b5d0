# The settings' words in the files a person reads, made from the settings
# table (settings/settings_table.h, one row a line) when the build is
# configured, for configure_file and the tests:
#   CHARCOAL_SETTING_NAMES         BALANCE;STROKE_LENGTH;LEVEL, in the table's
#                                  order (the option's words, upper case)
#   <NAME>_RANGE, <NAME>_DEFAULT   "0 to 10" and "5", for the install note and
#                                  the user's README
#   <NAME>_MINIMUM, <NAME>_MAXIMUM, <NAME>_STEP   the row's numbers
#   CHARCOAL_MANUAL_SETTINGS       the manual page's entries of the settings
#   CHARCOAL_COMPLETION_SETTINGS   the completion's cases: each setting's
#                                  values, step by step, in their order
set(table ${PROJECT_SOURCE_DIR}/settings/settings_table.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
file(STRINGS ${table} rows REGEX "^#define CHARCOAL_SETTING_[A-Z_]+\\(X\\) ")
set(text "\"([^\"]*)\"")
set(number "(-?[0-9]+)")
set(row "X\\( *([A-Za-z]+), *([A-Za-z]+), *${text}, *${text}, *${text}, *${number}, *${number}, *${number}, *${number} *\\)$")
set(CHARCOAL_SETTING_NAMES "")
set(CHARCOAL_MANUAL_SETTINGS "")
set(CHARCOAL_COMPLETION_SETTINGS "")
foreach(line IN LISTS rows)
  if(NOT line MATCHES "${row}")
    message(FATAL_ERROR "${table}: not a row of the settings table: ${line}")
  endif()
  set(option ${CMAKE_MATCH_3})
  set(help ${CMAKE_MATCH_5})
  set(minimum ${CMAKE_MATCH_6})
  set(maximum ${CMAKE_MATCH_7})
  set(default ${CMAKE_MATCH_8})
  set(step ${CMAKE_MATCH_9})
  string(SUBSTRING ${option} 2 -1 name)
  string(TOUPPER ${name} name)
  string(REPLACE "-" "_" name ${name})
  list(APPEND CHARCOAL_SETTING_NAMES ${name})
  set(${name}_RANGE "${minimum} to ${maximum}")
  set(${name}_DEFAULT ${default})
  set(${name}_MINIMUM ${minimum})
  set(${name}_MAXIMUM ${maximum})
  set(${name}_STEP ${step})
  # .BI \-\-stroke\-length " n", then what it does, its range and default.
  string(REPLACE "-" "\\-" spelled ${option})
  string(SUBSTRING "${help}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${help}" 1 -1 rest)
  string(APPEND CHARCOAL_MANUAL_SETTINGS
    ".TP\n.BI ${spelled} \" n\"\n${first}${rest}, ${minimum} to ${maximum} (default ${default}).\n")
  string(APPEND CHARCOAL_COMPLETION_SETTINGS
    "    ${option})\n      _charcoal_numbers \"$(seq ${minimum} ${step} ${maximum})\"\n"
    "      return\n      ;;\n")
endforeach()
if(NOT rows)
  message(FATAL_ERROR "${table}: no rows found")
endif()
# Each ends a line of its own in the templates.
string(REGEX REPLACE "\n$" "" CHARCOAL_MANUAL_SETTINGS "${CHARCOAL_MANUAL_SETTINGS}")
string(REGEX REPLACE "\n$" "" CHARCOAL_COMPLETION_SETTINGS "${CHARCOAL_COMPLETION_SETTINGS}")
