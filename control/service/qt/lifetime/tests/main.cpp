// The closing tests of the service window run inside one QApplication on the
// offscreen platform, with the machine-wide settings in a temporary folder.

#include "testmain/QtTestMain.h"

int main(int argc, char** argv) {
    return qmtest::RunWidgetTests(argc, argv, "Orvane Ltd", "Quellmark");
}
