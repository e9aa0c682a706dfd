# Writes the manual pages with GENERATOR (zandrel-docs) into OUTPUT_DIR,
# compressed as Debian wants them; pages of commands that no longer exist
# are removed first. MODE is the generator's mode: man (the program's pages,
# the default) or sandbox-man. Run at build time:
#   cmake -DGENERATOR=... -DOUTPUT_DIR=... [-DMODE=...] -P write_manual_pages.cmake
if(NOT MODE)
  set(MODE man)
endif()
file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${GENERATOR} ${MODE} ${OUTPUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${MODE} failed: ${status}")
endif()
file(GLOB pages ${OUTPUT_DIR}/*.1)
# -n leaves the time stamp out, so that equal pages give equal files.
execute_process(COMMAND gzip -9nf ${pages} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the manual pages failed: ${status}")
endif()
