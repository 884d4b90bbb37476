# The layer rule: each library links and includes only what the row of its
# folder in README.md's table of folders allows, and its sources include the
# headers of its own folders, of the libraries it links itself and of the Qt
# modules it links. The include path alone does not hold it: a linked library
# hands its folders and Qt modules on to the libraries that link it, and Qt's
# shared prefix finds <QtWidgets/QPushButton> for a library that links Qt Core
# only.
#
# pixorante_layer_rule_test(): called once every library is declared, writes
# what each static library of the project declares to layers.cmake in the
# build folder, and adds the test layer_includes, which checks every link and
# include of their sources against it and against README.md's table
# (CheckLayerRule.cmake).
function(pixorante_layer_rule_test)
  set(libraries)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND libraries ${target})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()

  set(content)
  foreach(library IN LISTS libraries)
    get_target_property(library_dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    set(files)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${library_dir} NORMALIZE
                 OUTPUT_VARIABLE file)
      # What the build makes (compiled pictures) is not written by hand.
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${file} NORMALIZE generated)
      if(NOT generated)
        list(APPEND files ${file})
      endif()
    endforeach()
    get_target_property(own_folders ${library} INCLUDE_DIRECTORIES)
    if(NOT own_folders)
      set(own_folders)
    endif()
    # What moc writes for the library's sources (a file's .moc) is its own.
    get_target_property(autogen_dir ${library} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
      get_target_property(library_binary_dir ${library} BINARY_DIR)
      set(autogen_dir ${library_binary_dir}/${library}_autogen)
    endif()
    list(APPEND own_folders ${autogen_dir}/include)
    get_target_property(links ${library} LINK_LIBRARIES)
    set(declared)
    set(qt_links)
    foreach(link IN LISTS links)
      if(link IN_LIST libraries)
        list(APPEND declared ${link})
      elseif(link MATCHES "^Qt6?::(.+)$")
        list(APPEND qt_links Qt${CMAKE_MATCH_1})
      endif()
    endforeach()
    file(RELATIVE_PATH declared_in ${PROJECT_SOURCE_DIR} ${library_dir}/CMakeLists.txt)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${library_dir})
    # The include path as the compiler gets it, with every folder handed on.
    string(APPEND content
           "list(APPEND libraries ${library})\n"
           "set(${library}_declared_in \"${declared_in}\")\n"
           "set(${library}_files \"${files}\")\n"
           "set(${library}_folders \"${own_folders}\")\n"
           "set(${library}_links \"${declared}\")\n"
           "set(${library}_qt_links \"${qt_links}\")\n"
           "set(${library}_folder \"${folder}/\")\n"
           "set(${library}_path \"$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>\")\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layers.cmake CONTENT "${content}")

  add_test(NAME layer_includes
           COMMAND ${CMAKE_COMMAND} -D LAYERS=${PROJECT_BINARY_DIR}/layers.cmake
                   -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D BINARY_DIR=${PROJECT_BINARY_DIR}
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckLayerRule.cmake)
  set_tests_properties(layer_includes PROPERTIES LABELS layers)
endfunction()
