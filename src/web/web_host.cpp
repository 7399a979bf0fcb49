// The desktop's host services as the page has them.
#include <emscripten.h>

#include "common/sound.h"
#include "terminal/term.h"

// The page has no SDL sound: the drivers named "sdl" and "oss" do not open
// (the page plays sound through its own sink, web_sound.h).
sound_ptr snd_sdl_create(const char*) { return nullptr; }

EM_JS(int, page_screenshot, (), {
    if (!Module.onScreenshot) return 1;
    Module.onScreenshot();
    return 0;
});

// A screenshot (the terminal's magic key) is a PNG download of the page's
// picture, whatever the name.
int term_screenshot(term_device*, const char*) { return page_screenshot(); }
