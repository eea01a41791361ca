#include "libzomra/report/zomra_stage_failure.h"

#include "libzomra/report/zomra_failure_message.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/log/Log.h>

namespace zomra {

bool failStageNotBuilt(const char* what)
{
    serviceApplicationState()->setProcFailure(1, QString::fromLatin1(what) + " is not available in this build.",
                                              QString());
    log_error() << failure_message::message();
    return false;
}

} // namespace zomra
