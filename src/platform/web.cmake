# The web form's library (included from CMakeLists.txt in the web build). Both programs
# link it under the names they use: the interactive program's frames go to the page's
# canvas, and the scripted runner's controls (script, virtual time, frame sink) are the
# web form's too, so quarnel-replay runs in a page as it runs on the desktop.

# sin, cos and hypot rounded as the desktop's C library rounds them (web_libm.cpp).
target_sources(quarnel_platform_web PRIVATE web_libm.cpp)

# QUARNEL_WEB_THREADS: a build for cross-origin isolated pages, the board drawing on workers
# (the web-threads preset compiles everything with -pthread).
if(QUARNEL_WEB_THREADS)
  # The workers are made before main, one per processor: the board's default is one fewer,
  # and a thread asked for beyond the pool would start only once main gave the browser
  # its turn, which a frame waiting for its rows does not.
  # Fixed memory: growing memory shared with workers slows every access from JavaScript.
  set(web_thread_links -pthread -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sENVIRONMENT=web,worker
      -sALLOW_MEMORY_GROWTH=0 -sINITIAL_MEMORY=268435456)
else()
  set(web_thread_links -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864)
endif()
target_link_options(quarnel_platform_web INTERFACE
  ${web_thread_links}
  # The message loop gives the browser control back once a frame: only the calls on the
  # way from main to that yield are rewritten for it (no indirect call is on that way).
  -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1
  -sEXIT_RUNTIME=1 -sTOTAL_STACK=5242880
  -sFORCE_FILESYSTEM=1 -sINVOKE_RUN=1
  "-sEXPORTED_RUNTIME_METHODS=['FS']")

add_library(quarnel_platform_sdl INTERFACE)
target_link_libraries(quarnel_platform_sdl INTERFACE quarnel_platform_web)
add_library(quarnel_platform_scripted INTERFACE)
target_link_libraries(quarnel_platform_scripted INTERFACE quarnel_platform_web)
