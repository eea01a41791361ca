#include "zomra/framework/StatusBarService.h"

namespace zomra {

StatusBarService::StatusBarService(QObject* parent) : QObject(parent) {}

StatusBarService::~StatusBarService() = default;

void StatusBarService::setMessage(const QString& text) { emit signalSetMessage(text); }

void StatusBarService::busyMessage(const QString& text) { emit signalBusyMessage(text); }

void StatusBarService::flashMessage(const QString& text, float seconds) { emit signalFlashMessage(text, seconds); }

void StatusBarService::setProgress(int value, int minimum, int maximum, const QString& text)
{
    emit signalSetProgress(value, minimum, maximum, text);
}

void StatusBarService::clear() { emit signalClear(); }

} // namespace zomra
