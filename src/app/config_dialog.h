#pragma once

// The database settings dialog: driver, address, port, database name, user,
// password and connect options. OK and "Проверить подключение" save the
// settings and connect; the dialog is accepted only with a working connection.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class config_dialog : public QDialog
{
    Q_OBJECT
public:
    explicit config_dialog(QWidget *parent = nullptr);

    // Driver names and shown names, in the order offered.
    struct DriverType
    {
        const char *driver;
        const char *shown;
    };
    static const DriverType DriverTypes[4];

public slots:
    void TestConnection();
    void OKClicked();
    void DefaultClicked();
    void DBTypeChanged(const QString &shown);

private:
    void setupUi();
    void retranslateUi();
    bool takeOverFields(bool save);

    QLabel *label = nullptr;
    QComboBox *dbtype_comboBox = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *dbaddress_lineEdit = nullptr;
    QLabel *label_8 = nullptr;
    QLineEdit *dbport_lineEdit = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *dbname_lineEdit = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *dbusername_lineEdit = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *dbpassword_lineEdit = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *dboptions_lineEdit = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QPushButton *pushButton = nullptr;
    QPushButton *pushButton_4 = nullptr;
    QPushButton *pushButton_3 = nullptr;
};
