# The host program's cases that the charcoal command passes through to it:
# each row is run through both programs, by tests/zpihost (the host program
# itself, BMP pictures) and by tests/charcoal (the command, PNG pictures).
# The including folder defines its <program>_case(NAME ...), which takes
# ONE_LINE (standard error is one line) and DIALOG (the scripted plug-in's
# dialog opens on the one display), and sets:
#   program    zpihost or charcoal, as its messages begin
#   ext        the pictures' extension: bmp or png
#   careless   the plug-in that breaks the stand-in's contract
#   scripted   the words that run the plug-in whose dialog plays one session
#   bar_line   what the program's bar begins each drawing of its line with
# Where the two programs' cases of one name differ, each folder keeps its
# own and says why.

function(host_case name)
  cmake_language(CALL ${program}_case ${name} ${ARGN})
endfunction()

set(line "[\r\n]+")
# Each setting's range in words and a value on either side of it, from the
# settings table's numbers (cmake/SettingsTexts.cmake): BALANCE_BETWEEN is
# "between 0 and 10", BALANCE_BELOW -1, BALANCE_ABOVE 11.
foreach(name ${CHARCOAL_SETTING_NAMES})
  set(${name}_BETWEEN "between ${${name}_MINIMUM} and ${${name}_MAXIMUM}")
  math(EXPR ${name}_BELOW "${${name}_MINIMUM} - 1")
  math(EXPR ${name}_ABOVE "${${name}_MAXIMUM} + 1")
endforeach()

# Help, version and the plug-in's item.
host_case(help_dialog ARGS --help RC 0
  STDOUT "--dialog +open INPUT in a picture window.*--add +with --dialog.*--no-help +with --dialog")
host_case(version ARGS --version RC 0 STDOUT "^${program} [0-9.]+ ")
host_case(query ARGS --query RC 0
  STDOUT "item name: +Zelto charcoal.*defaults: +balance ${BALANCE_DEFAULT}, stroke length ${STROKE_LENGTH_DEFAULT}, level ${LEVEL_DEFAULT}")

# What the plug-in sends, in order, and a clean stand-in at the end.
host_case(trace INPUTS tiny.${ext} ARGS --trace --balance 3 tiny.${ext} out.${ext} RC 0
  OUTPUTS out.${ext}:7x5x1
  STDOUT "query 1005 -> 1${line}notice 1 value 0 data 0x[0-9a-f]+${line}notice 2 value [0-9]+ data.*notice 4 value 100 data 0x[0-9a-f]+${line}violations 0")

# Cancelling and failing leave nothing behind; the bar reaches its end only
# on success.
host_case(esc_cancels INPUTS tiny.${ext} ARGS --esc-at 3 tiny.${ext} out.${ext} RC 3
  STDERR "tiny.${ext}: cancelled")
host_case(cancelled_bar INPUTS tiny.${ext} ARGS --bar --esc-at 3 tiny.${ext} out.${ext} RC 3
  STDERR "^${bar_line}tiny.${ext} \\[[.]+\\] +0%.*tiny.${ext}: cancelled" STDERR_NOT "100%")
host_case(finished_bar INPUTS tiny.${ext} ARGS --bar tiny.${ext} out.${ext} RC 0
  OUTPUTS out.${ext}:7x5x1 STDERR "tiny.${ext} \\[#+\\] 100%\n$")
host_case(plugin_error INPUTS tiny.${ext} ARGS --flags 0 tiny.${ext} out.${ext} RC 1
  STDERR "tiny.${ext}: the effect failed \\(error 3200, bad call\\)")
host_case(missing_plugin INPUTS tiny.${ext} ARGS --plugin nosuch.zpi tiny.${ext} out.${ext} RC 1
  STDERR "nosuch.zpi: cannot load the plug-in \\(no such file")

# A plug-in that leaks a buffer and frees one twice: the host's final check
# of the stand-in fails the run and nothing is written.
host_case(stand_in_check INPUTS tiny.${ext} ARGS --plugin ${careless} tiny.${ext} out.${ext} RC 1
  STDERR "1 image buffer left allocated after the run.*the stand-in saw 1 contract violation")

# Outputs that cannot be made are found before the run, in words: the
# plug-in never runs, so nothing is traced.
host_case(output_folder_missing INPUTS tiny.${ext} ARGS --trace tiny.${ext} nodir/out.${ext}
  RC 1 ONE_LINE STDOUT "^$" STDERR "cannot write nodir/out.${ext}: there is no such folder")
host_case(output_is_folder INPUTS tiny.${ext} taken.${ext}/tiny.${ext}
  ARGS --trace tiny.${ext} taken.${ext} RC 1 ONE_LINE STDOUT "^$"
  STDERR "cannot write taken.${ext}: it is a folder")

# The command line: decimal numbers echoed when wrong, both option spellings,
# and exit 2, in one line, for everything it rejects. Each row:
# "case|options|exit code|what standard error says".
function(option_cases)
  foreach(row ${ARGN})
    string(REPLACE "|" ";" row "${row}")
    list(POP_FRONT row case option rc message)
    string(REPLACE " " ";" option "${option}")
    set(outputs)
    set(one_line ONE_LINE)
    if(rc EQUAL 0)
      set(outputs out.${ext}:7x5x1)
      set(one_line)
    endif()
    host_case(option_${case} INPUTS tiny.${ext} ARGS tiny.${ext} out.${ext} ${option} RC ${rc}
      OUTPUTS ${outputs} STDERR "${message}" ${one_line})
  endforeach()
endfunction()
option_cases(
  "level_leading_zero|--level 010|0|"
  "level_eight|--level=08|0|"
  "level_hex|--level 0x10|2|--level: '0x10' is not a whole number"
  "level_suffix|--level=5x|2|--level: '5x' is not a whole number"
  "level_missing|--level|2|--level needs a value"
  "level_empty|--level=|2|--level: '' is not a whole number"
  "balance_low|--balance ${BALANCE_BELOW}|2|--balance must be ${BALANCE_BETWEEN} \\('${BALANCE_BELOW}' given\\)"
  "balance_high|--balance ${BALANCE_ABOVE}|2|--balance must be ${BALANCE_BETWEEN}"
  "stroke_low|--stroke-length ${STROKE_LENGTH_BELOW}|2|--stroke-length must be ${STROKE_LENGTH_BETWEEN}"
  "stroke_high|--stroke-length=${STROKE_LENGTH_ABOVE}|2|--stroke-length must be ${STROKE_LENGTH_BETWEEN}"
  "level_low|--level ${LEVEL_BELOW}|2|--level must be ${LEVEL_BETWEEN}"
  "level_high|--level ${LEVEL_ABOVE}|2|--level must be ${LEVEL_BETWEEN}"
  "short_unknown|-x|2|unknown option -x \\(see --help\\)"
  "long_unknown|--colour 3|2|unknown option --colour"
  "flag_with_value|--quiet=1|2|--quiet takes no value")
# -- before names that start with -.
host_case(option_dash_names INPUTS -dash.${ext} ARGS --level=0 -- -dash.${ext} -out.${ext} RC 0
  OUTPUTS -out.${ext}:3x2x1)
host_case(option_one_file INPUTS tiny.${ext} ARGS tiny.${ext} RC 2 ONE_LINE
  STDERR "give an INPUT and an OUTPUT")

# Names that are no ASCII, given as UTF-8 by the shell.
host_case(unicode_names INPUTS "été ñ.${ext}" ARGS "été ñ.${ext}" "résultat ü.${ext}" RC 0
  OUTPUTS "résultat ü.${ext}:3x2x1")

# The dialog of a plug-in that plays one scripted session: OK writes and
# prints the settings, Cancel is a cancel. Cancel in the gallery dialog
# after OK: the action ends with 0 and says nothing, which in dialog mode is
# the user cancelling.
set(session "applied, owner shows destination${line}dialog: undo, owner shows source${line}dialog: redo, owner shows destination${line}dialog: Charcoal centred over its owner${line}dialog: message box closed${line}dialog: Choose the preview picture centred over its owner${line}")
host_case(dialog_ok INPUTS tiny.${ext} DIALOG ARGS ${scripted} --balance 1 tiny.${ext} out.${ext}
  RC 0 OUTPUTS out.${ext}:7x5x1
  STDOUT "frames 1${line}dialog: ${session}dialog: picked 1 picture display 0${line}dialog: Add to the gallery centred over its owner${line}dialog: add 2${line}--balance 4 --stroke-length 6 --level 80")
host_case(dialog_cancel INPUTS tiny.${ext} DIALOG ARGS ${scripted} --balance 2 tiny.${ext}
  out.${ext} RC 3 STDERR "cancelled" STDERR_NOT "without saying why")
host_case(dialog_gallery_cancel INPUTS tiny.${ext} DIALOG
  ARGS ${scripted} --add --balance 3 tiny.${ext} out.${ext} RC 3
  STDOUT "dialog: Add to the gallery centred over its owner${line}dialog: add at OK 0"
  STDERR "^${program}: tiny.${ext}: cancelled\n$" STDERR_NOT "without saying why")
