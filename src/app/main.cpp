#include <QApplication>
#include <QProcess>

// Until the main window exists the program shows the command-line tool's help.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return QProcess::execute(QApplication::applicationDirPath() + QStringLiteral("/drovana-cli"),
                             {QStringLiteral("--help")});
}
