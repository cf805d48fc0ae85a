# Checks of the built Windows program, run by CTest in script mode:
#
#   -DCHECK=imports -DPROGRAM=<exe> -DOBJDUMP=<objdump>
#       the program imports Windows' own DLLs and nothing else;
#   -DCHECK=prints -DPROGRAM=<exe> -DWITH_WINE=<dev/with-wine> -DWINE_PREFIX=<prefix>
#     -DSWITCH=<switch> -DEXPECTED=<line>
#       under Wine the switch prints exactly the line and a newline, and succeeds.
cmake_minimum_required(VERSION 3.25)

if(CHECK STREQUAL "imports")
  # The system's own DLLs a program of this build may import; a runtime DLL of
  # the compiler (libstdc++, libgcc, libwinpthread) or of a library is not one.
  set(system_dlls
    advapi32.dll bcrypt.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll
    ntdll.dll opengl32.dll shell32.dll user32.dll ws2_32.dll)
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${PROGRAM}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
  if(NOT lines)
    message(FATAL_ERROR "no imported DLLs listed for ${PROGRAM}")
  endif()
  set(foreign "")
  foreach(line IN LISTS lines)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    message(STATUS "imports ${dll}")
    if(NOT dll IN_LIST system_dlls)
      list(APPEND foreign "${dll}")
    endif()
  endforeach()
  if(foreign)
    message(FATAL_ERROR "imports DLLs that are not Windows' own: ${foreign}")
  endif()
elseif(CHECK STREQUAL "prints")
  execute_process(COMMAND "${WITH_WINE}" "${WINE_PREFIX}" "${PROGRAM}" "${SWITCH}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SWITCH} ended with ${status}: ${err}")
  endif()
  if(NOT out STREQUAL "${EXPECTED}\n")
    message(FATAL_ERROR "${SWITCH} printed \"${out}\", not \"${EXPECTED}\" and a newline")
  endif()
else()
  message(FATAL_ERROR "CHECK must be imports or prints")
endif()
