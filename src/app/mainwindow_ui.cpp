// The widget tree of the main window and its texts.

#include "mainwindow.h"

#include "customcalendar.h"
#include "summarytab.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
template <typename Layout> Layout *standardLayout(Layout *layout, const char *name)
{
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFont pointFont(int points)
{
    QFont f;
    f.setPointSize(points);
    return f;
}

const char *const licenceText =
    "<h3>Лицензионное соглашение</h3>"
    "<p>Программа «Ольвен: Drovana» предназначена для хранения и анализа данных цифровых тахографов "
    "ЕС: выгрузок карт водителей и бортовых устройств транспортных средств первого поколения и второго "
    "поколения (смарт-тахографы версий 1 и 2). Выгрузки читаются из файлов (.ddd, .tgd, .esm, "
    ".c1b, .v1b, .m1b) и с карты водителя в считывателе; их цифровые подписи проверяются.</p>"
    "<p>Вы можете устанавливать программу на любое число компьютеров своей организации и пользоваться "
    "ею для учёта режима труда и отдыха водителей, для подготовки отчётов и для передачи выгрузок "
    "контролирующим органам.</p>"
    "<p>Данные, которые хранит программа, содержат персональные сведения о водителях. Пользователь "
    "отвечает за их защиту и за соблюдение законодательства о персональных данных, в том числе за "
    "ограничение доступа к базе данных и к сохранённым отчётам.</p>"
    "<p>Программа поставляется «как есть». Разработчик не отвечает за убытки, возникшие из-за "
    "использования программы или невозможности её использования, и не гарантирует, что отчёты "
    "программы будут приняты какими-либо органами без проверки исходных выгрузок.</p>"
    "<p>Исходные файлы выгрузок сохраняются в базе данных без изменений и могут быть выгружены "
    "обратно в любой момент.</p>";
} // namespace

void MainWindow::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(965, 604);

    centralWidget = named(new QWidget(this), "centralWidget");
    gridLayout_3 = standardLayout(new QGridLayout(centralWidget), "gridLayout_3");

    mainTabWidget = named(new QTabWidget(centralWidget), "mainTabWidget");
    mainTabWidget->setFont(pointFont(8));
    mainTabWidget->setTabPosition(QTabWidget::West);
    mainTabWidget->setIconSize(QSize(48, 160));

    // About.
    tab_about = named(new QWidget(), "tab_about");
    gridLayout = standardLayout(new QGridLayout(tab_about), "gridLayout");
    label_2 = named(new QLabel(tab_about), "label_2");
    label_2->setFont(pointFont(18));
    label_2->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label_2, 0, 0, 1, 1);
    textBrowser = named(new QTextBrowser(tab_about), "textBrowser");
    textBrowser->setReadOnly(true);
    textBrowser->setOpenLinks(false);
    gridLayout->addWidget(textBrowser, 1, 0, 1, 1);
    mainTabWidget->addTab(tab_about, QIcon(QStringLiteral(":/Drovana/Resources/img_about.png")), QString());

    // Import.
    tab_import = named(new QWidget(), "tab_import");
    verticalLayout = standardLayout(new QVBoxLayout(tab_import), "verticalLayout");

    groupBox_2 = named(new QGroupBox(tab_import), "groupBox_2");
    horizontalLayout = standardLayout(new QHBoxLayout(groupBox_2), "horizontalLayout");
    label_7 = named(new QLabel(groupBox_2), "label_7");
    horizontalLayout->addWidget(label_7);
    cardreaders_comboBox = named(new QComboBox(groupBox_2), "cardreaders_comboBox");
    cardreaders_comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout->addWidget(cardreaders_comboBox);
    pushButton_7 = named(new QPushButton(groupBox_2), "pushButton_7");
    horizontalLayout->addWidget(pushButton_7);
    verticalLayout->addWidget(groupBox_2, 2);

    groupBox_3 = named(new QGroupBox(tab_import), "groupBox_3");
    horizontalLayout_2 = standardLayout(new QHBoxLayout(groupBox_3), "horizontalLayout_2");
    label_8 = named(new QLabel(groupBox_3), "label_8");
    horizontalLayout_2->addWidget(label_8);
    filename_lineEdit = named(new QLineEdit(groupBox_3), "filename_lineEdit");
    filename_lineEdit->setReadOnly(true);
    horizontalLayout_2->addWidget(filename_lineEdit);
    pushButton_8 = named(new QPushButton(groupBox_3), "pushButton_8");
    horizontalLayout_2->addWidget(pushButton_8);
    pushButton_folder = named(new QPushButton(groupBox_3), "pushButton_folder");
    horizontalLayout_2->addWidget(pushButton_folder);
    pushButton_9 = named(new QPushButton(groupBox_3), "pushButton_9");
    horizontalLayout_2->addWidget(pushButton_9);
    verticalLayout->addWidget(groupBox_3, 2);

    groupBox_4 = named(new QGroupBox(tab_import), "groupBox_4");
    horizontalLayout_4 = standardLayout(new QHBoxLayout(groupBox_4), "horizontalLayout_4");
    pushButton_2 = named(new QPushButton(groupBox_4), "pushButton_2");
    horizontalLayout_4->addWidget(pushButton_2);
    horizontalSpacer_4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_4->addItem(horizontalSpacer_4);
    verticalLayout->addWidget(groupBox_4, 0);
    mainTabWidget->addTab(tab_import, QIcon(QStringLiteral(":/Drovana/Resources/img_upload.png")), QString());

    // Report.
    tab_report = named(new QWidget(), "tab_report");
    gridLayout_9 = standardLayout(new QGridLayout(tab_report), "gridLayout_9");

    groupBox_5 = named(new QGroupBox(tab_report), "groupBox_5");
    gridLayout_7 = standardLayout(new QGridLayout(groupBox_5), "gridLayout_7");
    human_radioButton = named(new QRadioButton(groupBox_5), "human_radioButton");
    human_radioButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    gridLayout_7->addWidget(human_radioButton, 0, 1, 1, 1);
    unit_radioButton = named(new QRadioButton(groupBox_5), "unit_radioButton");
    unit_radioButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    gridLayout_7->addWidget(unit_radioButton, 0, 2, 1, 1);
    label_search = named(new QLabel(groupBox_5), "label_search");
    label_search->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_7->addWidget(label_search, 0, 3, 1, 1);
    searchstring = named(new QLineEdit(groupBox_5), "searchstring");
    searchstring->setClearButtonEnabled(true);
    label_search->setBuddy(searchstring);
    gridLayout_7->addWidget(searchstring, 0, 4, 1, 1);
    unitlist = named(new QListWidget(groupBox_5), "unitlist");
    unitlist->setUniformItemSizes(true);
    // Ten entries at least, whatever the window's size.
    unitlist->setMinimumHeight(10 * (unitlist->fontMetrics().height() + 2) + 2 * unitlist->frameWidth() + 4);
    gridLayout_7->addWidget(unitlist, 1, 0, 1, 5);
    label_emptydb = named(new QLabel(groupBox_5), "label_emptydb");
    label_emptydb->setTextFormat(Qt::RichText);
    // No label of the report tab wraps: a height for its width makes the grid
    // lay its rows out below their minimum heights, and the list lost its last
    // row and scroll arrow whenever the status bar held a message.
    label_emptydb->setWordWrap(false);
    label_emptydb->setVisible(false);
    gridLayout_7->addWidget(label_emptydb, 2, 0, 1, 5);
    gridLayout_9->addWidget(groupBox_5, 0, 1, 1, 2);

    // The calendar with a small legend of its marks below it.
    auto *calendarBox = named(new QWidget(tab_report), "calendarBox");
    auto *calendarLayout = new QVBoxLayout(calendarBox);
    calendarLayout->setContentsMargins(0, 0, 0, 0);
    calendarLayout->setSpacing(2);
    calendar = named(new customcalendar(calendarBox), "calendar");
    goprevdate = named(new QPushButton(calendar), "goprevdate");
    goprevdate->setGeometry(0, 0, 41, 23);
    gonextdate = named(new QPushButton(calendar), "gonextdate");
    gonextdate->setGeometry(334, 0, 41, 23);
    calendarLayout->addWidget(calendar, 1);
    label_legend = named(new QLabel(calendarBox), "label_legend");
    label_legend->setTextFormat(Qt::RichText);
    label_legend->setWordWrap(false);
    QFont legendFont = label_legend->font();
    legendFont.setPointSize(7);
    label_legend->setFont(legendFont);
    calendarLayout->addWidget(label_legend, 0);
    gridLayout_9->addWidget(calendarBox, 1, 1, 1, 1);

    groupBox_7 = named(new QGroupBox(tab_report), "groupBox_7");
    gridLayout_11 = standardLayout(new QGridLayout(groupBox_7), "gridLayout_11");
    signatures_label = named(new QLabel(groupBox_7), "signatures_label");
    signatures_label->setWordWrap(false);
    // A long summary is cut at the box's edge; its tooltip has every download.
    signatures_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    signatures_label->setTextFormat(Qt::PlainText);
    gridLayout_11->addWidget(signatures_label, 0, 0, 1, 1);
    eventlist = named(new QListWidget(groupBox_7), "eventlist");
    gridLayout_11->addWidget(eventlist, 1, 0, 1, 1);
    gridLayout_9->addWidget(groupBox_7, 1, 2, 1, 1);

    groupBox_9 = named(new QGroupBox(tab_report), "groupBox_9");
    gridLayout_6 = standardLayout(new QGridLayout(groupBox_9), "gridLayout_6");
    comboBox_period = named(new QComboBox(groupBox_9), "comboBox_period");
    comboBox_period->addItems(periodPresetNames());
    // Narrow enough for the row of dates to stay within the window's width.
    comboBox_period->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBox_period->setMinimumContentsLength(15);
    gridLayout_6->addWidget(comboBox_period, 0, 0, 1, 1);
    label_10 = named(new QLabel(groupBox_9), "label_10");
    label_10->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_6->addWidget(label_10, 0, 1, 1, 1);
    dateEdit_from = named(new QDateEdit(groupBox_9), "dateEdit_from");
    dateEdit_from->setCalendarPopup(true);
    dateEdit_from->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    gridLayout_6->addWidget(dateEdit_from, 0, 2, 1, 1);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
    gridLayout_6->addItem(horizontalSpacer, 0, 3, 1, 1);
    label_11 = named(new QLabel(groupBox_9), "label_11");
    label_11->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout_6->addWidget(label_11, 0, 4, 1, 1);
    dateEdit_to = named(new QDateEdit(groupBox_9), "dateEdit_to");
    dateEdit_to->setCalendarPopup(true);
    dateEdit_to->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    gridLayout_6->addWidget(dateEdit_to, 0, 5, 1, 1);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_6->addItem(horizontalSpacer_2, 0, 6, 1, 1);
    // The selected driver's rules, right of the period.
    comboBox_rules = named(new QComboBox(groupBox_9), "comboBox_rules");
    comboBox_rules->setEnabled(false);
    gridLayout_6->addWidget(comboBox_rules, 0, 6, 1, 1, Qt::AlignRight);
    pushButton_deleteitem = named(new QPushButton(groupBox_9), "pushButton_deleteitem");
    pushButton_deleteitem->setIcon(QIcon(QStringLiteral(":/Drovana/Resources/error.png")));
    pushButton_deleteitem->setEnabled(false);
    gridLayout_6->addWidget(pushButton_deleteitem, 0, 7, 1, 1);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    pushButton_activity = named(new QPushButton(groupBox_9), "pushButton_activity");
    pushButton_compliance = named(new QPushButton(groupBox_9), "pushButton_compliance");
    pushButton_eventsreport = named(new QPushButton(groupBox_9), "pushButton_eventsreport");
    pushButton_speedreport = named(new QPushButton(groupBox_9), "pushButton_speedreport");
    pushButton_download_ddd = named(new QPushButton(groupBox_9), "pushButton_download_ddd");
    for (QPushButton *b : {pushButton_activity, pushButton_compliance, pushButton_eventsreport, pushButton_speedreport,
                           pushButton_download_ddd}) {
        b->setEnabled(false);
        horizontalLayout_3->addWidget(b);
    }
    gridLayout_6->addLayout(horizontalLayout_3, 1, 0, 1, 8);
    gridLayout_9->addWidget(groupBox_9, 2, 1, 1, 2);

    gridLayout_9->setRowStretch(0, 1);
    gridLayout_9->setRowStretch(1, 2);
    gridLayout_9->setRowStretch(2, 1);
    gridLayout_9->setColumnStretch(1, 1);
    gridLayout_9->setColumnStretch(2, 1);
    mainTabWidget->addTab(tab_report, QIcon(QStringLiteral(":/Drovana/Resources/img_report.png")), QString());

    // Summary of download due dates.
    tab_summary = new SummaryTab();
    mainTabWidget->addTab(tab_summary, QIcon(QStringLiteral(":/Drovana/Resources/img_summary.png")), QString());

    // Exit.
    tab_exit = named(new QWidget(), "tab_exit");
    gridLayout_2 = standardLayout(new QGridLayout(tab_exit), "gridLayout_2");
    gridLayout_2->setVerticalSpacing(24);
    gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0, 1, 1);
    label = named(new QLabel(tab_exit), "label");
    label->setFont(pointFont(24));
    label->setTextFormat(Qt::AutoText);
    label->setAlignment(Qt::AlignCenter);
    gridLayout_2->addWidget(label, 1, 1, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2, 1, 1);
    pushButton = named(new QPushButton(tab_exit), "pushButton");
    pushButton->setFont(pointFont(24));
    gridLayout_2->addWidget(pushButton, 2, 1, 1, 1);
    pushButton_no = named(new QPushButton(tab_exit), "pushButton_no");
    pushButton_no->setFont(pointFont(24));
    gridLayout_2->addWidget(pushButton_no, 3, 1, 1, 1);
    gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1, 1, 1);
    gridLayout_2->setColumnStretch(0, 1);
    gridLayout_2->setColumnStretch(1, 1);
    gridLayout_2->setColumnStretch(2, 1);
    mainTabWidget->addTab(tab_exit, QIcon(QStringLiteral(":/Drovana/Resources/img_exit.png")), QString());

    gridLayout_3->addWidget(mainTabWidget, 0, 0, 1, 1);
    setCentralWidget(centralWidget);

    retranslateUi();

    connect(pushButton, &QPushButton::clicked, this, &MainWindow::ExitClicked);
    connect(pushButton_no, &QPushButton::clicked, this, &MainWindow::ExitCancelled);
    connect(pushButton_folder, &QPushButton::clicked, this, &MainWindow::ImportFromFolderClicked);
    connect(tab_summary, &SummaryTab::ownerActivated, this, &MainWindow::showOwner);
    connect(tab_summary, &SummaryTab::fleetReportRequested, this, &MainWindow::fleetReportRequested);
    connect(label_emptydb, &QLabel::linkActivated, this,
            [this](const QString &) { mainTabWidget->setCurrentWidget(tab_import); });
    connect(pushButton_8, &QPushButton::clicked, this, &MainWindow::ChooseFileClicked);
    connect(pushButton_9, &QPushButton::clicked, this, &MainWindow::ImportFromFileClicked);
    connect(pushButton_7, &QPushButton::clicked, this, &MainWindow::ImportFromCardReaderClicked);
    connect(mainTabWidget, &QTabWidget::currentChanged, this, &MainWindow::TabChanged);
    connect(dateEdit_from, &QDateEdit::dateChanged, this, &MainWindow::DateRangeChanged);
    connect(dateEdit_to, &QDateEdit::dateChanged, this, &MainWindow::DateRangeChanged);
    connect(comboBox_period, &QComboBox::activated, this, &MainWindow::periodPresetChosen);
    connect(human_radioButton, &QRadioButton::toggled, this, &MainWindow::setDriversSelection);
    connect(unit_radioButton, &QRadioButton::toggled, this, &MainWindow::setVUSelection);
    connect(unitlist, &QListWidget::currentRowChanged, this, &MainWindow::selectSelectionElement);
    connect(pushButton_activity, &QPushButton::clicked, this, &MainWindow::makeReportClicked);
    connect(pushButton_compliance, &QPushButton::clicked, this, &MainWindow::makeComplianceReportClicked);
    connect(comboBox_rules, &QComboBox::activated, this, &MainWindow::rulesChosen);
    connect(pushButton_eventsreport, &QPushButton::clicked, this, &MainWindow::makeEventReportClicked);
    connect(pushButton_speedreport, &QPushButton::clicked, this, &MainWindow::makeSpeedReportClicked);
    connect(pushButton_download_ddd, &QPushButton::clicked, this, &MainWindow::downloadDDDClicked);
    connect(searchstring, &QLineEdit::textEdited, this, &MainWindow::searchStringEdited);
    connect(pushButton_deleteitem, &QPushButton::clicked, this, &MainWindow::deleteItemClicked);
    connect(pushButton_2, &QPushButton::clicked, this, &MainWindow::onClearDBSettings);

    mainTabWidget->setCurrentIndex(2);
}

void MainWindow::retranslateUi()
{
    setWindowTitle(QStringLiteral("Ольвен: Drovana"));
    label_2->setText(QStringLiteral("Ольвен: Drovana 1.0.3"));
    textBrowser->setHtml(QString::fromUtf8(licenceText));
    mainTabWidget->setTabText(mainTabWidget->indexOf(tab_about), QString());
    groupBox_2->setTitle(QStringLiteral("Карта водителя"));
    label_7->setText(QStringLiteral("Считыватель"));
    pushButton_7->setText(QStringLiteral("Считать"));
    groupBox_3->setTitle(QStringLiteral("Загрузка DDD-файлов"));
    label_8->setText(QStringLiteral("Файл:"));
    pushButton_8->setText(QStringLiteral("..."));
    pushButton_8->setToolTip(QStringLiteral("Выбрать файлы выгрузки"));
    pushButton_folder->setText(QStringLiteral("Папка..."));
    pushButton_folder->setToolTip(QStringLiteral("Загрузить все файлы выгрузки из папки"));
    filename_lineEdit->setPlaceholderText(QStringLiteral("Выберите файлы кнопкой «...» или перетащите их в окно"));
    cardreaders_comboBox->setPlaceholderText(QStringLiteral("Считыватель не найден"));
    pushButton_9->setText(QStringLiteral("Загрузить"));
    groupBox_4->setTitle(QStringLiteral("Другое"));
    pushButton_2->setText(QStringLiteral("Изменить настройки БД"));
    mainTabWidget->setTabText(mainTabWidget->indexOf(tab_import), QString());
    groupBox_5->setTitle(QStringLiteral("Выборка"));
    human_radioButton->setText(QStringLiteral("Водители"));
    unit_radioButton->setText(QStringLiteral("Автомобили"));
    label_search->setText(QStringLiteral("Поиск:"));
    searchstring->setPlaceholderText(QStringLiteral("имя, номер карты или госномер"));
    searchstring->setToolTip(QStringLiteral("Показать только записи, в которых есть этот текст (пробелы и регистр не "
                                            "важны). Серым курсивом — записи без собственных выгрузок."));
    goprevdate->setText(QStringLiteral("<"));
    gonextdate->setText(QStringLiteral(">"));
    groupBox_7->setTitle(QStringLiteral("События (время UTC)"));
    eventlist->setToolTip(QStringLiteral("«Вставка карты 1», «Извлечение карты 2»: слот 1 — водитель, слот 2 — "
                                         "второй водитель"));
    // The bar colours and the two images of the calendar's day marks.
    label_legend->setText(QStringLiteral(
        "<span style='color:#ff1414'>&#9632;</span>&nbsp;отдых&nbsp; "
        "<span style='color:#141414'>&#9632;</span>&nbsp;готовность&nbsp; "
        "<span style='color:#e0e000'>&#9632;</span>&nbsp;работа&nbsp; "
        "<span style='color:#14c814'>&#9632;</span>&nbsp;вождение<br>"
        "<img src=':/Drovana/Resources/wheel.png' width='11' height='11'>&nbsp;скорость&nbsp; "
        "<img src=':/Drovana/Resources/error.png' width='11' height='11'>&nbsp;ошибка&nbsp; "
        "<span style='color:#ffffff;background:#c800aa'>&nbsp;<b>!</b>&nbsp;</span>&nbsp;нарушение&nbsp; "
        "<span style='color:#e66e00'>&#9633;</span>&nbsp;сегодня"));
    label_legend->setToolTip(QStringLiteral("Полоска дня: каждый вид деятельности длиной по своей доле суток; у "
                                            "автомобиля вверху водитель, внизу второй водитель. Подсказка над днём "
                                            "называет время и нарушения."));
    label_emptydb->setText(QStringLiteral("База данных пуста. Загрузите выгрузки карт и бортовых устройств на "
                                          "вкладке <a href='import'>«Импорт»</a>."));
    groupBox_9->setTitle(QStringLiteral("Действия"));
    comboBox_period->setToolTip(QStringLiteral("Период отчётов и сохранения DDD-файлов"));
    label_10->setText(QStringLiteral("с:"));
    label_11->setText(QStringLiteral("по:"));
    pushButton_deleteitem->setText(QStringLiteral("Удалить запись"));
    pushButton_activity->setText(QStringLiteral("Отчёт по деятельности"));
    // The short form keeps the row of report buttons within the window's width.
    pushButton_compliance->setText(QStringLiteral("Нарушения"));
    pushButton_compliance->setToolTip(QStringLiteral("Нарушения режима труда и отдыха"));
    comboBox_rules->clear();
    comboBox_rules->addItem(QStringLiteral("Правила: ЕС"), QStringLiteral("eu"));
    comboBox_rules->addItem(QStringLiteral("Правила: ЕСТР"), QStringLiteral("aetr"));
    comboBox_rules->setToolTip(QStringLiteral("Правила режима труда и отдыха выбранного водителя: Регламент (ЕС) "
                                              "№ 561/2006 или ЕСТР"));
    pushButton_eventsreport->setText(QStringLiteral("Отчёт по событиям/ошибкам"));
    pushButton_speedreport->setText(QStringLiteral("Отчёт по скоростному режиму"));
    pushButton_download_ddd->setText(QStringLiteral("Сохранить DDD"));
    mainTabWidget->setTabText(mainTabWidget->indexOf(tab_report), QString());
    label->setText(QStringLiteral("Выйти из программы?"));
    pushButton->setText(QStringLiteral("Да"));
    pushButton_no->setText(QStringLiteral("Нет"));
    mainTabWidget->setTabText(mainTabWidget->indexOf(tab_summary), QString());
    mainTabWidget->setTabToolTip(mainTabWidget->indexOf(tab_about), QStringLiteral("О программе"));
    mainTabWidget->setTabToolTip(mainTabWidget->indexOf(tab_import), QStringLiteral("Импорт"));
    mainTabWidget->setTabToolTip(mainTabWidget->indexOf(tab_report), QStringLiteral("Отчёт"));
    mainTabWidget->setTabToolTip(mainTabWidget->indexOf(tab_summary), QStringLiteral("Сводка"));
    mainTabWidget->setTabToolTip(mainTabWidget->indexOf(tab_exit), QStringLiteral("Выход"));
    mainTabWidget->setTabText(mainTabWidget->indexOf(tab_exit), QString());
}
