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

# pixorante_usable_target(<result> <target>): sets <result> to whether <target>
# is defined and every include folder and linked target it brings exists. Qt
# declares its private targets beside the public ones, while Debian ships their
# headers in another package (qt6-base-private-dev): a defined target may
# still fail the generate step.
function(pixorante_usable_target result target)
  set(usable FALSE)
  if(TARGET ${target})
    set(usable TRUE)
    # Qt 6.8 wraps each private folder in a condition, $<$<BOOL:...>:folder>.
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(folder IN LISTS includes)
      string(REGEX REPLACE "^\\$<.*:([^:<>]*)>$" "\\1" folder "${folder}")
      if(folder AND NOT folder MATCHES "\\$<" AND NOT IS_DIRECTORY "${folder}")
        set(usable FALSE)
      endif()
    endforeach()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(link MATCHES "::" AND NOT link MATCHES "\\$<")
        pixorante_usable_target(linked ${link})
        if(NOT linked)
          set(usable FALSE)
        endif()
      endif()
    endforeach()
  endif()
  set(${result} ${usable} PARENT_SCOPE)
endfunction()
