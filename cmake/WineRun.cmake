# charcoal_wine_run(<file> <prefix choice> <announce>): the script that runs a
# Windows program of ours under Wine (wine-run.in). <prefix choice> is the
# shell that sets WINEPREFIX; with <announce> ON the first run says on
# standard error that it is making the prefix.
function(charcoal_wine_run file choice announce)
  set(CHARCOAL_WINE_PREFIX_CHOICE "${choice}")
  if(announce)
    set(CHARCOAL_WINE_ANNOUNCE 1)
  else()
    set(CHARCOAL_WINE_ANNOUNCE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${file} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
endfunction()
