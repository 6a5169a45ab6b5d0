# The release: one version number, the module as it ships, and the archive a
# user installs from.

# The version number lives in project(VERSION) alone; this header carries it
# to the version resource and to any program's --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/charcoal_version.h.in
  ${CMAKE_BINARY_DIR}/generated/charcoal_version.h @ONLY)
add_library(charcoal_version INTERFACE)
target_include_directories(charcoal_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# charcoal_shipped_module(<module> <library>...): the module and the static
# libraries linked into it, built so that two builds of one commit give the
# same bytes wherever they run (no time stamp, no folder names), and stripped
# after the link, so that what every test loads is the file that ships. The
# debug information goes into <module>.debug beside it, tied by a debug link.
# The module's code runs on the host's one thread and throws nothing: without
# exceptions and thread-safe statics no C++ runtime is linked in, and with it
# none of its thread-local storage and locks.
function(charcoal_shipped_module module)
  foreach(part ${module} ${ARGN})
    target_compile_options(${part} PRIVATE -g -fno-exceptions -fno-threadsafe-statics
      # Paths relative to the top of the sources, where a debugger finds them;
      # the last matching map wins, and the build folder may lie inside.
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
      -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  endforeach()
  target_link_options(${module} PRIVATE -Wl,--no-insert-timestamp)
  # objcopy and strip stamp the PE header with the time unless told a time.
  set(no_time ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${module} POST_BUILD
    COMMAND ${no_time} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${module}>
      $<TARGET_FILE_NAME:${module}>.debug
    COMMAND ${no_time} ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${module}>
    COMMAND ${no_time} ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${module}>.debug
      $<TARGET_FILE_NAME:${module}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${module}>
    COMMENT "Stripping ${module}; debug information into $<TARGET_FILE_NAME:${module}>.debug"
    VERBATIM)
endfunction()

# charcoal_release_archive(<module>): the target charcoal_release, which makes
# release/charcoal-<version>-win32.zip in the build folder (the stripped
# module, the install note, the licence and the module's SHA-256) and puts
# the module's debug file beside it.
function(charcoal_release_archive module)
  set(name charcoal-${PROJECT_VERSION}-win32)
  set(out ${CMAKE_BINARY_DIR}/release)
  get_target_property(prefix ${module} PREFIX)
  get_target_property(suffix ${module} SUFFIX)
  set(note ${CMAKE_BINARY_DIR}/generated/INSTALL.txt)
  configure_file(${PROJECT_SOURCE_DIR}/resources/INSTALL.txt.in ${note} @ONLY)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make_release_archive.cmake)
  find_program(CHARCOAL_ZIP zip REQUIRED)
  add_custom_command(OUTPUT ${out}/${name}.zip ${out}/${prefix}${module}${suffix}.debug
    COMMAND ${CMAKE_COMMAND}
      -DMODULE=$<TARGET_FILE:${module}>
      -DNOTE=${note}
      -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DOUTPUT_DIR=${out}
      -DSTAGE_DIR=${CMAKE_BINARY_DIR}/release-stage
      -DNAME=${name}
      -DZIP=${CHARCOAL_ZIP}
      -P ${script}
    DEPENDS ${module} ${note} ${PROJECT_SOURCE_DIR}/LICENSE ${script}
    COMMENT "Release archive ${name}.zip"
    VERBATIM)
  add_custom_target(charcoal_release DEPENDS ${out}/${name}.zip)
endfunction()
