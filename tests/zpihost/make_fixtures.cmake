# Makes the fixtures of the zpihost cases that are not committed: crafted
# files from pictures.py, and pictures converted with zpihost at level 0
# (the untouched picture): a JPEG of a sample photograph with an EXIF
# orientation, an LZW TIFF, and small seed files of every format for the
# sweep.
#   cmake -DEMULATOR=wine-run -DHOST=zpihost.exe -DPYTHON=python3 -DSCRIPT=pictures.py
#         -DFIXTURES=dir -DSAMPLES=dir -DPHOTO=crop.ppm -DMADE=dir -P make_fixtures.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${MADE})
run(${PYTHON} ${SCRIPT} make ${MADE} ${PHOTO})
run(sh ${EMULATOR} ${HOST} --quiet --level 0 ${SAMPLES}/chelsea.png ${MADE}/chelsea.jpg)
run(${PYTHON} ${SCRIPT} exif ${MADE}/chelsea.jpg ${MADE}/chelsea_turned.jpg 6)
run(sh ${EMULATOR} ${HOST} --quiet --level 0 ${MADE}/plain.png ${MADE}/plain.jpg)
run(${PYTHON} ${SCRIPT} exif ${MADE}/plain.jpg ${MADE}/oriented.jpg 8)
run(sh ${EMULATOR} ${HOST} --quiet --level 0 ${MADE}/plain.png ${MADE}/plain.tif)
# An output that exists and may not be written.
file(COPY ${MADE}/plain.png DESTINATION ${MADE}/locked FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(RENAME ${MADE}/locked/plain.png ${MADE}/readonly.png)
file(MAKE_DIRECTORY ${MADE}/seeds)
run(sh ${EMULATOR} ${HOST} --quiet --level 0 ${MADE}/plain.png ${FIXTURES}/anim.gif
    ${MADE}/alpha32.bmp -o ${MADE}/seeds --format tif)
run(sh ${EMULATOR} ${HOST} --quiet --level 0 ${MADE}/plain.png -o ${MADE}/seeds --format bmp)
file(COPY ${FIXTURES}/tiny.png ${FIXTURES}/anim.gif ${MADE}/timed.gif ${MADE}/transparent.gif
     ${MADE}/rgba.png ${MADE}/alpha32.bmp ${MADE}/oriented.jpg ${MADE}/oriented.tif
     ${MADE}/packbits.tif
     DESTINATION ${MADE}/seeds)
