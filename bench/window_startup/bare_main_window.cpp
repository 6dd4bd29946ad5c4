// A bare QMainWindow program: the floor the start-up bench compares Purlo with.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("BareMainWindow"));
    window.showMaximized();
    return app.exec();
}
