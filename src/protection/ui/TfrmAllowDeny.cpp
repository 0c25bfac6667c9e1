/*
 * Sets up the Allow/Deny reference window from its form and shows its memo in the system's
 * fixed-width font.
 */
#include "protection/ui/TfrmAllowDeny.h"

#include "ui_TfrmAllowDeny.h"

#include <QFontDatabase>

namespace bramik {

TfrmAllowDeny::TfrmAllowDeny(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::TfrmAllowDeny>())
{
    ui->setupUi(this);
    ui->memAllowDeny->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

TfrmAllowDeny::~TfrmAllowDeny() = default;

} // namespace bramik
