# Run by cpack on the packages it made. CPack writes the members of a .deb
# (debian-binary, control.tar.gz, data.tar.gz) with the modes that the umask
# leaves; this gives each the 0644 that dpkg-deb gives, in place.
# An ar archive is "!<arch>\n" and then per member a 60-byte header, whose
# mode field is 8 bytes at offset 40 and size field 10 bytes at offset 48, and
# the data, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} end)
  set(header 8)
  while(header LESS end)
    math(EXPR size_at "${header} + 48")
    math(EXPR mode_at "${header} + 40")
    file(READ ${package} size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    execute_process(COMMAND printf "100644  "
                    COMMAND dd of=${package} bs=1 seek=${mode_at} conv=notrunc status=none
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
