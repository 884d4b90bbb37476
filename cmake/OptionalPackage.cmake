# pixorante_optional_package(<found> <package> <what>): when the variable named
# <found> is false, stops the configuration under PIXORANTE_REQUIRE_ALL and
# otherwise notes that <what> is left out. <package> names the Debian package.
function(pixorante_optional_package found package what)
  if(${found})
    return()
  endif()
  if(PIXORANTE_REQUIRE_ALL)
    message(FATAL_ERROR "${package} is missing, required for ${what} (scripts/packages.sh)")
  endif()
  message(STATUS "${package} not found: ${what} left out")
endfunction()
