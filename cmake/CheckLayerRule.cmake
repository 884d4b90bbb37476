# Checks every include of the project's libraries against what each declares,
# as pixorante_layer_rule_test() (LayerRule.cmake) wrote it:
#   cmake -D LAYERS=<build>/layers.cmake -D SOURCE_DIR=<sources>
#         -D BINARY_DIR=<build> -P CheckLayerRule.cmake
# A header of the project must lie in a folder of the library itself or of a
# library that it links itself. A header named through a Qt module's folder
# (<QtWidgets/QPushButton>) must be of a module whose folder is on the
# library's include path, that is one it links; a bare <QPushButton> is found
# in those folders only, so the compiler checks it.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${LAYERS}")
  message(FATAL_ERROR "${LAYERS} is missing: configure the build first")
endif()
include(${LAYERS})
if(NOT libraries)
  message(FATAL_ERROR "${LAYERS} names no library: there is nothing to check")
endif()

function(relative_to_sources path result)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  set(${result} ${relative} PARENT_SCOPE)
endfunction()

# The line of the include in the file, for the message.
function(line_number file line result)
  file(READ ${file} text)
  string(FIND "${text}" "${line}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR number "${count} + 1")
  set(${result} ${number} PARENT_SCOPE)
endfunction()

set(broken 0)
set(file_count 0)
set(include_count 0)
foreach(library IN LISTS libraries)
  set(allowed ${${library}_folders})
  foreach(link IN LISTS ${library}_links)
    list(APPEND allowed ${${link}_folders})
  endforeach()
  set(may_include "its own headers")
  if(${library}_links)
    string(REPLACE ";" ", " links "${${library}_links}")
    string(APPEND may_include " and those of ${links}")
  endif()

  # The project's folders on the path, where its headers are found, and the
  # Qt modules whose folders are on it.
  set(search)
  set(modules)
  foreach(folder IN LISTS ${library}_path)
    cmake_path(IS_PREFIX SOURCE_DIR ${folder} NORMALIZE in_sources)
    cmake_path(IS_PREFIX BINARY_DIR ${folder} NORMALIZE in_build)
    if(in_sources OR in_build)
      list(APPEND search ${folder})
    elseif(folder MATCHES "/(Qt[A-Za-z0-9]+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  string(REPLACE ";" ", " linked_modules "${modules}")
  if(NOT linked_modules)
    set(linked_modules "no Qt module")
  endif()

  foreach(file IN LISTS ${library}_files)
    math(EXPR file_count "${file_count} + 1")
    relative_to_sources(${file} shown_file)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(quoted ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      math(EXPR include_count "${include_count} + 1")
      set(problem)

      if(name MATCHES "(^|/)(Qt[A-Za-z0-9]+)/")
        set(module ${CMAKE_MATCH_2})
        if(NOT module IN_LIST modules)
          set(problem "is of the Qt module ${module}, which ${library} does not link "
                      "(it links ${linked_modules})")
        endif()
      else()
        # Found as the compiler finds it: a quoted name first beside the file.
        set(candidates ${search})
        if(quoted STREQUAL "\"")
          cmake_path(GET file PARENT_PATH beside)
          list(PREPEND candidates ${beside})
        endif()
        foreach(folder IN LISTS candidates)
          if(EXISTS "${folder}/${name}" AND NOT IS_DIRECTORY "${folder}/${name}")
            cmake_path(SET header NORMALIZE "${folder}/${name}")
            cmake_path(GET header PARENT_PATH header_folder)
            if(NOT header_folder IN_LIST allowed)
              set(owner "no library")
              foreach(other IN LISTS libraries)
                if(header_folder IN_LIST ${other}_folders)
                  set(owner ${other})
                endif()
              endforeach()
              relative_to_sources(${header} shown_header)
              set(problem "is ${shown_header}, of ${owner}, which ${library} does not link "
                          "(it may include ${may_include})")
            endif()
            break()
          endif()
        endforeach()
      endif()

      if(problem)
        line_number(${file} "${line}" number)
        string(STRIP "${line}" shown_line)
        string(JOIN "" problem ${problem})
        message("${shown_file}:${number}: ${shown_line} ${problem}; "
                "${library} is declared in ${${library}_declared_in}")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH libraries library_count)
if(file_count EQUAL 0 OR include_count EQUAL 0)
  message(FATAL_ERROR "the ${library_count} libraries have no source with an include to check")
endif()
if(broken GREATER 0)
  message(FATAL_ERROR
          "${broken} includes break the layer rule: a library includes only the headers of "
          "its own folder, of the libraries it links itself and of the Qt modules it links "
          "(target_link_libraries in its CMakeLists.txt, the table of folders in README.md)")
endif()
message("${include_count} includes of ${file_count} files in ${library_count} libraries "
        "keep the layer rule")
