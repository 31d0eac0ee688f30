# Stops the web build with a clear message when the native build has not made the data.
foreach(name celltest.lev test16.mip font1.fnt smalfont.fnt)
  if(NOT EXISTS ${DATA}/${name})
    message(FATAL_ERROR "${DATA}/${name} is missing: build the native data first "
                        "(cmake --preset release && cmake --build build/release --target quarnel_data)")
  endif()
endforeach()
