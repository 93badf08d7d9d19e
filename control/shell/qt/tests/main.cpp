// The shell's widget tests run inside one QApplication on the offscreen
// platform, with the user's and the machine-wide settings in a temporary
// folder of their own.

#include "testmain/QtTestMain.h"

int main(int argc, char** argv) { return qmtest::RunWidgetTests(argc, argv, "Orvane Ltd", "Quellmark"); }
