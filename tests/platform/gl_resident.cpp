// Loads Mesa's GLX library and its software DRI driver (beside it, in dri/) for good.

#include "gl_resident.h"

#include <dlfcn.h>
#include <link.h>

#include <string>

void keep_gl_driver_loaded()
{
    void* glx = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    if (!glx)
        return;  // no Mesa: nothing of it to keep
    link_map* map = nullptr;
    if (dlinfo(glx, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return;
    std::string dir = map->l_name;
    dir = dir.substr(0, dir.rfind('/'));
    dlopen((dir + "/dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
}
