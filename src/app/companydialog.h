#pragma once

// "Организация": the company name and address that head the letters to
// drivers, kept in options.ini (DbSettings::companyName, companyAddress).

#include <QDialog>

class QLineEdit;

class CompanyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CompanyDialog(QWidget *parent = nullptr);

    QLineEdit *nameEdit = nullptr;
    QLineEdit *addressEdit = nullptr;

    // Runs the dialog (through userDialogs()) and, when accepted, stores both
    // texts in options.ini.
    static void edit(QWidget *parent);
};
