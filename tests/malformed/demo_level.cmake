# The demo level the hardening tests use: the data build's celltest.lev when the data
# folder makes it, otherwise the same source compiled here with levc.
# Included from several test folders; the names are cache entries so that all see them.
include_guard(GLOBAL)
if(TARGET quarnel_level)
  set(HARDEN_DEMO_LEVEL ${QUARNEL_DATA_DIR}/celltest.lev CACHE INTERNAL "demo level file")
  set(HARDEN_DEMO_LEVEL_TARGET quarnel_level CACHE INTERNAL "target making it")
else()
  set(HARDEN_DEMO_LEVEL ${CMAKE_BINARY_DIR}/tests/harden/celltest.lev CACHE INTERNAL "demo level file")
  add_custom_command(
    OUTPUT ${HARDEN_DEMO_LEVEL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/harden
    COMMAND levc ${CMAKE_SOURCE_DIR}/data/levels/celltest.txt --textures ${QUARNEL_DATA_DIR}/test16.mip
            -o ${HARDEN_DEMO_LEVEL} -q
    DEPENDS levc quarnel_data ${CMAKE_SOURCE_DIR}/data/levels/celltest.txt
    COMMENT "Compiling the demo level for the hardening tests"
    VERBATIM)
  add_custom_target(harden_demo_level DEPENDS ${HARDEN_DEMO_LEVEL})
  set(HARDEN_DEMO_LEVEL_TARGET harden_demo_level CACHE INTERNAL "target making it")
endif()
