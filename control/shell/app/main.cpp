// The control program: the application, its message presenter, its
// services and the main window.

#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/Settings.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(support::qt::kOrganisation));
    QApplication::setApplicationName(QStringLiteral("Quellmark"));

    support::qt::GuiMessagePresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    AppServices services;

    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    window.resize(1024, 720);
    services.SetMainWindow(&window);
    services.SetTitle();
    window.show();
    return QApplication::exec();
}
