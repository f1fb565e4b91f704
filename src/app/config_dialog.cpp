#include "config_dialog.h"

#include "dbsettings.h"
#include "userdialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSqlDatabase>

const config_dialog::DriverType config_dialog::DriverTypes[4] = {
    {"QODBC", "ODBC"},
    {"QSQLITE", "SQLite"},
    {"QMYSQL", "MySQL"},
    {"QPSQL", "PostgreSQL"},
};

config_dialog::config_dialog(QWidget *parent) : QDialog(parent)
{
    setupUi();

    // Only the drivers this installation actually has are offered. The first
    // one added runs DBTypeChanged through the connection made above.
    const QStringList available = QSqlDatabase::drivers();
    DbSettings *settings = DbSettings::instance();
    int current = -1;
    for (const DriverType &t : DriverTypes) {
        const QString driver = QString::fromLatin1(t.driver);
        if (!available.contains(driver))
            continue;
        dbtype_comboBox->addItem(QString::fromUtf8(t.shown));
        if (driver == settings->type())
            current = dbtype_comboBox->count() - 1;
    }
    if (current >= 0)
        dbtype_comboBox->setCurrentIndex(current);

    dbaddress_lineEdit->setText(settings->addr());
    dbport_lineEdit->setText(settings->port());
    dbname_lineEdit->setText(settings->dbname());
    dbusername_lineEdit->setText(settings->username());
    dbpassword_lineEdit->setText(settings->password());
    dboptions_lineEdit->setText(settings->options());
}

void config_dialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("config_dialog"));
    resize(589, 292);

    auto label_at = [this](const char *name, int x, int y, int w, int h) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, h);
        return l;
    };
    auto edit_at = [this](const char *name, int y) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(257, y, 311, 21);
        return e;
    };
    auto button_at = [this](const char *name, int x, int w) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 240, w, 27);
        b->setAutoDefault(false);
        return b;
    };

    // The window title names the dialog; no heading repeats it.
    label = label_at("label", 37, 10, 181, 21);
    dbtype_comboBox = new QComboBox(this);
    dbtype_comboBox->setObjectName(QStringLiteral("dbtype_comboBox"));
    dbtype_comboBox->setGeometry(257, 10, 311, 21);
    label_2 = label_at("label_2", 37, 40, 181, 21);
    dbaddress_lineEdit = edit_at("dbaddress_lineEdit", 40);
    label_8 = label_at("label_8", 37, 70, 181, 21);
    dbport_lineEdit = edit_at("dbport_lineEdit", 70);
    dbport_lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), dbport_lineEdit));
    label_3 = label_at("label_3", 37, 100, 181, 21);
    dbname_lineEdit = edit_at("dbname_lineEdit", 100);
    label_4 = label_at("label_4", 37, 130, 181, 21);
    dbusername_lineEdit = edit_at("dbusername_lineEdit", 130);
    label_5 = label_at("label_5", 37, 160, 181, 21);
    dbpassword_lineEdit = edit_at("dbpassword_lineEdit", 160);
    dbpassword_lineEdit->setEchoMode(QLineEdit::Password);
    label_6 = label_at("label_6", 37, 190, 201, 21);
    dboptions_lineEdit = edit_at("dboptions_lineEdit", 190);
    pushButton_2 = button_at("pushButton_2", 40, 211);
    pushButton = button_at("pushButton", 280, 91);
    pushButton_4 = button_at("pushButton_4", 380, 91);
    pushButton_3 = button_at("pushButton_3", 480, 91);

    retranslateUi();

    connect(pushButton, &QPushButton::clicked, this, &config_dialog::OKClicked);
    connect(pushButton_3, &QPushButton::clicked, this, &QDialog::reject);
    connect(pushButton_2, &QPushButton::clicked, this, &config_dialog::TestConnection);
    connect(pushButton_4, &QPushButton::clicked, this, &config_dialog::DefaultClicked);
    connect(dbtype_comboBox, &QComboBox::currentTextChanged, this, &config_dialog::DBTypeChanged);
}

void config_dialog::retranslateUi()
{
    setWindowTitle(QStringLiteral("Настройка базы данных"));
    label->setText(QStringLiteral("Тип базы данных:"));
    label_2->setText(QStringLiteral("Адрес базы данных:"));
    label_8->setText(QStringLiteral("Порт:"));
    dbport_lineEdit->setPlaceholderText(QStringLiteral("по умолчанию"));
    label_3->setText(QStringLiteral("Имя базы данных:"));
    label_4->setText(QStringLiteral("Имя пользователя БД:"));
    label_5->setText(QStringLiteral("Пароль БД:"));
    label_6->setText(QStringLiteral("Дополнительные опции БД:"));
    pushButton_2->setText(QStringLiteral("Проверить подключение"));
    pushButton->setText(QStringLiteral("OK"));
    pushButton_4->setText(QStringLiteral("Сброс"));
    pushButton_3->setText(QStringLiteral("Отмена"));
}

void config_dialog::DBTypeChanged(const QString &shown)
{
    const bool enable = shown != QLatin1String("SQLite");
    dbaddress_lineEdit->setEnabled(enable);
    dbport_lineEdit->setEnabled(enable);
    dbusername_lineEdit->setEnabled(enable);
    dbpassword_lineEdit->setEnabled(enable);
    dboptions_lineEdit->setEnabled(enable);
}

void config_dialog::DefaultClicked()
{
    const int i = dbtype_comboBox->findText(QStringLiteral("SQLite"), Qt::MatchExactly);
    if (i >= 0)
        dbtype_comboBox->setCurrentIndex(i);
    dbname_lineEdit->setText(QStringLiteral("tacho.db"));
}

bool config_dialog::takeOverFields(bool save)
{
    DbSettings *settings = DbSettings::instance();
    QString type;
    for (const DriverType &t : DriverTypes) {
        if (dbtype_comboBox->currentText() == QString::fromUtf8(t.shown)) {
            type = QString::fromLatin1(t.driver);
            break;
        }
    }
    if (type == QLatin1String("QSQLITE")) {
        // The greyed-out fields of a server (user, password...) are not kept.
        settings->setSqlite(dbname_lineEdit->text());
    } else {
        settings->setType(type);
        settings->setAddr(dbaddress_lineEdit->text());
        settings->setPort(dbport_lineEdit->text());
        settings->setDbname(dbname_lineEdit->text());
        settings->setUsername(dbusername_lineEdit->text());
        settings->setPassword(dbpassword_lineEdit->text());
        settings->setOptions(dboptions_lineEdit->text());
    }
    if (save)
        settings->save();
    return settings->connect();
}

void config_dialog::OKClicked()
{
    if (takeOverFields(true)) {
        accept();
        return;
    }
    criticalBox(this, QStringLiteral("Проверка подключения"), DbSettings::instance()->connectFailureText());
}

void config_dialog::TestConnection()
{
    // A test saves nothing: cancelling after it keeps options.ini as it was.
    if (takeOverFields(false)) {
        informationBox(this, QStringLiteral("Проверка подключения"), QStringLiteral("Подключение прошло успешно"));
        DbSettings::instance()->close();
        return;
    }
    criticalBox(this, QStringLiteral("Проверка подключения"), DbSettings::instance()->connectFailureText());
}
