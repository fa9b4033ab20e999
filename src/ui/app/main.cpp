// tarnwick: the desktop program.
#include <QApplication>

#include "ui/Tarnwick.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    tarnwick::ui::CTarnwickApp theApp;
    return theApp.InitInstance();
}
