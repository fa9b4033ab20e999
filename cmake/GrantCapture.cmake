# Install step: grants the capture capabilities to the installed programs
# that open adapters, so that a user captures without running them (or the
# desktop) as root. Needs TARNWICK_CAPTURE_PROGRAMS and TARNWICK_BINDIR.
# Run by root with setcap at hand it grants them; otherwise it says how.
set(_caps "cap_net_raw,cap_net_admin=eip")
find_program(_setcap setcap PATHS /usr/sbin /sbin)
execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(_program IN LISTS TARNWICK_CAPTURE_PROGRAMS)
  set(_path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARNWICK_BINDIR}/${_program}")
  if(NOT EXISTS "${_path}")
    continue()
  endif()
  if(_setcap AND _uid STREQUAL "0")
    execute_process(COMMAND "${_setcap}" "${_caps}" "${_path}" RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(_rc EQUAL 0)
      message(STATUS "Capture capabilities granted: ${_path}")
    else()
      message(WARNING "setcap ${_caps} ${_path} failed: ${_err}")
    endif()
  else()
    message(STATUS "To capture without root: sudo setcap ${_caps} ${_path}")
  endif()
endforeach()
