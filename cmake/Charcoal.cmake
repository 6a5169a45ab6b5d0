# Helpers for DLLs whose functions cross the boundary as __stdcall under their
# plain names: the .def files list them decorated (name@bytes); the DLL exports
# them undecorated (--kill-at) and dlltool makes import libraries that import
# them by the undecorated name.

# charcoal_import_library(<target> <def file>): an imported library to link
# against, made from the .def alone (no DLL needed).
function(charcoal_import_library target def)
  get_filename_component(base ${def} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
  # dlltool names its symbols after the library's path as given: a bare
  # name keeps the build folder out of every module linked against it.
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -l lib${target}.a
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${def}
    COMMENT "Import library ${target} from ${base}.def")
  add_custom_target(${target}_implib DEPENDS ${out})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${out})
  add_dependencies(${target} ${target}_implib)
endfunction()

# charcoal_windows_dll(<target> <def file>): exports as listed, undecorated,
# with the mingw runtime linked in so the DLL needs nothing beside it; built
# with this tree's flags.
function(charcoal_windows_dll target def)
  target_link_libraries(${target} PRIVATE charcoal_flags)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
  target_link_options(${target} PRIVATE -Wl,--kill-at -static -static-libgcc -static-libstdc++)
endfunction()

# charcoal_program(<target>): a program of this build, built with this tree's
# flags. On Windows it carries its runtime, as every program run under Wine
# here must.
function(charcoal_program target)
  target_link_libraries(${target} PRIVATE charcoal_flags)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
