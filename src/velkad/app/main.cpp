// velkad: the main program. With --cmdline it runs as a batch tool; the
// graphical face is not part of this build.

#include "velkad/app/zomra_application.h"
#include "velkad/app/zomra_cmdline_run.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_mixpanel_service.h"

#include <zomra/framework/Init.h>

#include <QTextCodec>

#include <cstdlib>

int main(int argc, char** argv)
{
    zomra::ulventInit();
    const bool gui = std::getenv("DISPLAY") != nullptr;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    int status = 1;
    {
        zomra::ZomraApplication application(argc, argv, gui);
        if (!application.init())
            return application.exitCode;
        status = zomra::runCmdLine(application, application.arguments());
        if (velkad::MixPanelService* usage = velkad::serviceMixPanel())
            usage->postCloseProjectInfo();
    }
    zomra::ulventFinalize();
    return status;
}
