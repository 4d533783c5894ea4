// vt-soak: a long session of host activity against the built VST3 plug-in.
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/soak/soak.h"

int main(int argc, char** argv)
{
    // A bare virtual display has no window manager, so none of the atoms a
    // window manager makes; JUCE's windows (the host's and the plug-in's)
    // look some up without making them and then fail on the server. They are
    // made here, on a connection kept open: the server forgets its atoms when
    // its last client leaves.
    if (Display* display = XOpenDisplay(nullptr))
    {
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
              "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
              "_NET_WM_WINDOW_TYPE_NORMAL"})
            XInternAtom(display, name, False);
        XSync(display, False);
    }
    int result = 0;
    {
        // The message thread the plug-in's controller and editor expect: this one.
        const juce::ScopedJuceInitialiser_GUI juce;
        result = vt_soak::runSoak(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    vt_soak::endSessionWatch();
    return result;
}
