// The dialog tests run inside one QApplication on the offscreen platform,
// with the user's settings in a folder of their own.

#include "testmain/QtTestMain.h"

int main(int argc, char** argv) {
    return qmtest::RunWidgetTests(argc, argv, "Orvane Ltd", "Qel-Data");
}
