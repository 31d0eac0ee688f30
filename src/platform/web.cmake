# The web form's library (included from CMakeLists.txt in the web build). Both programs
# link it under the names they use: the interactive program's frames go to the page's
# canvas, and the scripted runner's controls (script, virtual time, frame sink) are the
# web form's too, so quarnel-replay runs in a page as it runs on the desktop.



target_sources(quarnel_platform_web PRIVATE web_libm.cpp)

# QUARNEL_WEB_THREADS: a build for cross-origin isolated pages, the board drawing on workers.
if(QUARNEL_WEB_THREADS)
  set(web_thread_flags -pthread)
  set(web_thread_links -pthread -sPTHREAD_POOL_SIZE=8 -sENVIRONMENT=web,worker)
else()
  set(web_thread_flags)
  set(web_thread_links -sENVIRONMENT=web)
endif()
target_compile_options(quarnel_platform_web PUBLIC ${web_thread_flags})
target_link_options(quarnel_platform_web INTERFACE
  ${web_thread_links}
  # The message loop gives the browser control back once a frame: only the calls on the
  # way from main to that yield are rewritten for it (no indirect call is on that way).
  -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT=1
  -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=5242880
  -sFORCE_FILESYSTEM=1 -sINVOKE_RUN=1
  "-sEXPORTED_RUNTIME_METHODS=['FS']")

add_library(quarnel_platform_sdl INTERFACE)
target_link_libraries(quarnel_platform_sdl INTERFACE quarnel_platform_web)
add_library(quarnel_platform_scripted INTERFACE)
target_link_libraries(quarnel_platform_scripted INTERFACE quarnel_platform_web)
