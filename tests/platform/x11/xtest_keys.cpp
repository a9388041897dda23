// Presses and releases exact X key codes through XTest, for tests that need the
// right-hand modifiers (xdotool presses the left-hand key for Alt_R and its kin).
//
//   xtest_keys [--display :N] STEP...
//   STEP: down:CODE | up:CODE | tap:CODE | wait:MILLISECONDS
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool send(Display* display, unsigned int code, bool press)
{
    if (!XTestFakeKeyEvent(display, code, press ? True : False, 0))
        return false;
    XSync(display, False);
    return true;
}

unsigned int keyCode(const std::string& text)
{
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    return value >= 8 && value <= 255 ? static_cast<unsigned int>(value) : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int first = 1;
    const char* displayName = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--display") == 0) {
        displayName = argv[2];
        first = 3;
    }
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        std::fprintf(stderr, "xtest_keys: cannot open the display\n");
        return 2;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "xtest_keys: the display has no XTEST\n");
        XCloseDisplay(display);
        return 2;
    }
    int rc = 0;
    for (int i = first; i < argc && rc == 0; ++i) {
        const std::string step = argv[i];
        const auto colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(value.c_str(), nullptr, 10)));
            continue;
        }
        const unsigned int code = keyCode(value);
        bool ok = code != 0;
        if (ok && verb == "tap") {
            // Both halves go out in one flush, so the server stamps them a moment apart
            // however busy this machine is: a tap reads as a tap.
            ok = XTestFakeKeyEvent(display, code, True, 0) && send(display, code, false);
        } else if (ok && verb == "down") {
            ok = send(display, code, true);
        } else if (ok && verb == "up") {
            ok = send(display, code, false);
        }
        if (!ok || (verb != "down" && verb != "up" && verb != "tap")) {
            std::fprintf(stderr, "xtest_keys: bad step %s\n", step.c_str());
            rc = 1;
        }
    }
    XCloseDisplay(display);
    return rc;
}
