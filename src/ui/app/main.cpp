// tarnwick: the desktop program.
#include <QApplication>

#include "CommandLine.h"
#include "ui/SingleInstance.h"
#include "ui/Tarnwick.h"

int main(int argc, char** argv)
{
    // Before QApplication, which needs a display.
    if (const std::optional<int> nExit = tarnwick::ui::HandleCommandLine({argv, static_cast<size_t>(argc)}))
        return *nExit;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    // A second start raises the running window instead of opening a second
    // sensor on the same adapters.
    tarnwick::ui::CSingleInstance guard(tarnwick::ui::CSingleInstance::DefaultName());
    if (!guard.Claim())
        return 0;
    tarnwick::ui::CTarnwickApp theApp;
    return theApp.InitInstance(&guard);
}
