// Window placement under a window manager runs on a virtual X server of its
// own; without Xvfb the tests skip.

#include <testmain/XvfbTestMain.h>

// The X11 platform's accessibility and theme code asks the session bus,
// whose library keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    return qmtest::RunScreenTests(argc, argv, "Orvane Ltd", "Qel-Data Viewer");
}
