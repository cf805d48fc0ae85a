# The built-in set of public web root authorities: the certificates that
# Debian's ca-certificates package ships, less those its configuration
# deselects ("!" lines). Read from the package's own files, not from the
# machine's merged bundle, which also carries locally added authorities.
#
#   cmake -DOUTPUT=<pem file> -P public_roots.cmake

set(source_dir "/usr/share/ca-certificates/mozilla")
set(config "/etc/ca-certificates.conf")
file(GLOB certificates "${source_dir}/*.crt")
list(SORT certificates)
if(NOT certificates)
  message(FATAL_ERROR "no certificates in ${source_dir}: install the ca-certificates package")
endif()
set(deselected "")
if(EXISTS "${config}")
  file(STRINGS "${config}" lines REGEX "^!")
  foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 1 -1 name)
    list(APPEND deselected "/usr/share/ca-certificates/${name}")
  endforeach()
endif()
set(bundle "")
foreach(certificate IN LISTS certificates)
  list(FIND deselected "${certificate}" index)
  if(index EQUAL -1)
    file(READ "${certificate}" text)
    string(APPEND bundle "${text}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "${bundle}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
