#include "velkad/xutils/zomra_remind_me_later_dialog.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalMapper>
#include <QStyle>
#include <QVBoxLayout>

ZomraRemindMeLaterDialog::ZomraRemindMeLaterDialog(const QString& heading, const QString& text, QString acceptText,
                                                   QString laterText, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(velkad::serviceBrand()->appName());
    if (acceptText.isEmpty())
        acceptText = tr("Now");
    if (laterText.isEmpty())
        laterText = tr("Remind Me Later");

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    auto* textLabel = new QLabel(text, this);
    textLabel->setObjectName(QStringLiteral("text"));
    textLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    textLabel->setOpenExternalLinks(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, Qt::Horizontal, this);
    QPushButton* accept = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    QPushButton* later = buttons->addButton(laterText, QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* codes = new QSignalMapper(this);
    codes->setMapping(accept, 1);
    codes->setMapping(later, 2);
    connect(accept, &QPushButton::clicked, codes, qOverload<>(&QSignalMapper::map));
    connect(later, &QPushButton::clicked, codes, qOverload<>(&QSignalMapper::map));
    connect(codes, &QSignalMapper::mappedInt, this, &QDialog::done);

    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QStringLiteral("<h2>") + heading + QStringLiteral("</h2>"), this));
    column->addWidget(textLabel);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(column, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addSpacing(20);
    layout->addWidget(buttons);
}

bool ZomraRemindMeLaterDialog::shouldBeDoneNow(const QString& key, const QString& heading, const QString& text,
                                               int days, QString acceptText, QString laterText, QWidget* parent)
{
    const auto settings = velkad::serviceSettings()->user(false);
    const QDateTime due = settings->value(key).toDateTime();
    const QDateTime now = QDateTime::currentDateTime();
    if (due.isValid() && now < due)
        return false;

    ZomraRemindMeLaterDialog dialog(heading, text, std::move(acceptText), std::move(laterText), parent);
    const int result = dialog.exec();
    if (result == 1) {
        settings->remove(key);
        return true;
    }
    if (result == 2)
        settings->setValue(key, now.addDays(days));
    return false;
}
