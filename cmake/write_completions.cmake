# Writes the completion scripts for bash, zsh, fish and PowerShell with
# PROGRAM (a build of zandrel that runs on this machine) into OUTPUT_DIR, under
# the names they are installed with. Run at build time:
#   cmake -DPROGRAM=... -DOUTPUT_DIR=... -P write_completions.cmake
# No update check may run while the build writes them.
set(ENV{NO_UPDATE_CHECK} true)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(pair IN ITEMS "bash=zandrel" "zsh=_zandrel" "fish=zandrel.fish" "powershell=zandrel.ps1")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 shell)
  list(GET pair 1 file)
  execute_process(COMMAND ${PROGRAM} completion ${shell} OUTPUT_FILE ${OUTPUT_DIR}/${file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} completion ${shell} failed: ${status}")
  endif()
endforeach()
