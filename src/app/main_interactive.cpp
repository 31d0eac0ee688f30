// The interactive program: no options, as on the original machine.

#include "app/app.h"

int main()
{
    // Stands in for the module's instance handle, which the keyboard device is given.
    static int module_tag;
    return win_main(&module_tag, nullptr, "", SW_SHOWNORMAL);
}
