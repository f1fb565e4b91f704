#include "companydialog.h"

#include "dbsettings.h"
#include "userdialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CompanyDialog::CompanyDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("companyDialog"));
    setWindowTitle(QStringLiteral("Организация"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("company_name"));
    nameEdit->setMinimumWidth(360);
    addressEdit = new QLineEdit(this);
    addressEdit->setObjectName(QStringLiteral("company_address"));
    form->addRow(QStringLiteral("Название:"), nameEdit);
    form->addRow(QStringLiteral("Адрес:"), addressEdit);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CompanyDialog::edit(QWidget *parent)
{
    DbSettings *settings = DbSettings::instance();
    CompanyDialog dialog(parent);
    dialog.nameEdit->setText(settings->companyName());
    dialog.addressEdit->setText(settings->companyAddress());
    if (userDialogs().exec(&dialog) != QDialog::Accepted)
        return;
    settings->setCompanyName(dialog.nameEdit->text().trimmed());
    settings->setCompanyAddress(dialog.addressEdit->text().trimmed());
    settings->save();
}
