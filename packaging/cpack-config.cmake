# Read by cpack before it packs. CMake's archive writer takes SOURCE_DATE_EPOCH
# as the time of every member and leaves the time out of gzip's header.
if(CPACK_PIXORANTE_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PIXORANTE_SOURCE_DATE_EPOCH})
endif()
