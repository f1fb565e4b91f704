#include "clicommon.h"
#include "filenames.h"
#include "sqlitelibrary.h"

#include <QCoreApplication>
#ifdef DROVANA_HAVE_PDF
#include "pdfoutput.h"
#endif

#include <memory>
#include <unistd.h>

namespace {

const char *const usageText = "Использование: drovana-cli КОМАНДА [ПАРАМЕТРЫ]\n"
                              "\n"
                              "Команды:\n"
                              "  dump ФАЙЛ...            разобрать файлы выгрузки и вывести их содержимое в JSON;\n"
                              "                          kinds — сумма признаков: 1 данные карты, 2 данные БУ,\n"
                              "                          4 приложение 2-го поколения карты, 8 данные БУ\n"
                              "                          2-го поколения; они же под ключом gen2\n"
                              "  import [--sqlite ПУТЬ] ФАЙЛ|ПАПКА...\n"
                              "                          загрузить файлы выгрузки в базу данных; из папки —\n"
                              "                          её файлы .ddd .tgd .esm .c1b .v1b .m1b, без вложенных папок\n"
                              "  upgrade [--sqlite ПУТЬ] обновить базу данных (как при запуске программы)\n"
                              "  watch ПАПКА [--sqlite ПУТЬ] [--interval СЕКУНДЫ]\n"
                              "                          загружать файлы выгрузки, которые появляются в ПАПКЕ,\n"
                              "                          когда они перестали расти; загруженные переносятся в\n"
                              "                          ПАПКА/imported/ГГГГ-ММ/, отклонённые — в ПАПКА/refused/\n"
                              "                          с причиной в файле .txt рядом\n"
                              "  report activity|speed|events (--driver НОМЕР_КАРТЫ | --vehicle ИМЯ)\n"
                              "         --from дд.ММ.гггг --to дд.ММ.гггг [--out ФАЙЛ] [--sqlite ПУТЬ]\n"
                              "                          построить отчёт в HTML (или PDF: --pdf ФАЙЛ)\n"
                              "  report infringements --all --from дд.ММ.гггг --to дд.ММ.гггг\n"
                              "         [--rules eu|aetr] [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ] [--sqlite ПУТЬ]\n"
                              "                          нарушения всех водителей (по водителю и тяжести)\n"
                              "  report letter (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг --to дд.ММ.гггг\n"
                              "         [--rules eu|aetr] --pdf ФАЙЛ [--sqlite ПУТЬ]\n"
                              "                          письмо водителю о нарушениях за период (A4)\n"
                              "  report working-time (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг\n"
                              "         --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ] [--sqlite ПУТЬ]\n"
                              "                          рабочее время по неделям (2002/15/ЕС)\n"
                              "  report without-card|card-vs-unit (--vehicle ИМЯ | --all) --from дд.ММ.гггг\n"
                              "         --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ] [--sqlite ПУТЬ]\n"
                              "                          вождение без карты; карта против БУ (километры, нет\n"
                              "                          данных карты, расхождения)\n"
                              "  due [--json] [--today дд.ММ.гггг] [--sqlite ПУТЬ]\n"
                              "                          сроки выгрузки карт и БУ (как вкладка «Сводка»)\n"
                              "  check (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг --to дд.ММ.гггг\n"
                              "        [--json] [--multi-manning] [--rules eu|aetr] [--wtd-period 4m|6m|17w]\n"
                              "        [--night ЧЧ:ММ-ЧЧ:ММ] [--sqlite ПУТЬ]\n"
                              "                          проверить режим труда и отдыха (561/2006 или ЕСТР)\n"
                              "                          и рабочее время (2002/15/ЕС); подробно: check --help\n"
                              "  verify ФАЙЛ...          проверить подписи файлов выгрузки; код 0, только если\n"
                              "                          подписи всех файлов проверены\n"
                              "  read [СЧИТЫВАТЕЛЬ] [--out ПАПКА] [--sqlite ПУТЬ]\n"
                              "                          считать карту (по умолчанию в первом считывателе)\n"
                              "                          и загрузить её в базу данных; с --out — записать\n"
                              "                          файл выгрузки в ПАПКУ, не загружая\n"
                              "  readers                 показать считыватели карт\n"
                              "  --help                  эта справка\n"
                              "\n"
                              "Без --sqlite используется база данных из options.ini в текущей папке.\n";

} // namespace

int main(int argc, char *argv[])
{
    configureSqliteLibrary();
    // A PDF is laid out by the web engine, which needs a GUI application
    // (offscreen unless told otherwise); everything else runs without one.
    bool wantsPdf = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if ((a == "--pdf" && i + 1 < argc) || (a.startsWith("--pdf=") && a.size() > 6))
            wantsPdf = true;
    }
    std::unique_ptr<QCoreApplication> app;
#ifdef DROVANA_HAVE_PDF
    if (wantsPdf && argc > 1 && QByteArray(argv[1]) == "report") {
        QString error;
        app.reset(createPdfApplication(argc, argv, &error));
        if (!app) {
            cliErr(error + QLatin1Char('\n'));
            return 1;
        }
    }
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    Q_UNUSED(wantsPdf);
    QCoreApplication::setApplicationName(QStringLiteral("drovana-cli"));
    // The arguments as the system gives them: a file name that is no UTF-8 keeps its bytes
    // (filenames.h), so that the file it names can be opened.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(decodeFileName(QByteArray(argv[i])));
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("help")) {
        cliOut(QString::fromUtf8(usageText));
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("dump"))
        return cmdDump(args);
    if (command == QLatin1String("import"))
        return cmdImport(args);
    if (command == QLatin1String("upgrade"))
        return cmdUpgrade(args);
    if (command == QLatin1String("report"))
        return cmdReport(args);
    if (command == QLatin1String("read"))
        return cmdRead(args);
    if (command == QLatin1String("readers"))
        return cmdReaders(args);
    if (command == QLatin1String("check"))
        return cmdCheck(args);
    if (command == QLatin1String("verify"))
        return cmdVerify(args);
    if (command == QLatin1String("due"))
        return cmdDue(args);
    if (command == QLatin1String("watch"))
        return cmdWatch(args);
    cliErr(QStringLiteral("Неизвестная команда: %1\n").arg(command));
    cliErr(QString::fromUtf8(usageText));
    return 2;
}
